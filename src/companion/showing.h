// Showing a bulletin, for kavel show and kavel preview.
#pragma once

#include <string>

#include "companion/common.h"
#include "companion/render.h"

namespace kavel::companion {

// Reads the file `name` whole into `bytes`: a DOS name as the run maps it,
// or, when that is no file, a host path as it stands (a Windows path with
// its drive letter, which as a DOS name would be mapped again). False when
// neither can be read.
bool ReadWhole(const std::string& name, std::string& bytes);

// `canvas` in `format`: "txt", "ans", "html" (titled `title`), or "" for
// the terminal (colours where `out` writes them) or plain text.
std::string Format(const Canvas& canvas, const std::string& format, const std::string& title, const Out& out);

// The last part of a DOS name or host path.
std::string BaseName(const std::string& name);

}  // namespace kavel::companion
