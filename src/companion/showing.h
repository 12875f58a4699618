// Showing a bulletin, for kavel show and kavel preview.
#pragma once

#include <string>
#include <string_view>

#include "companion/common.h"
#include "companion/render.h"

namespace kavel::companion {

// Reads the file `name` into `bytes`, at most its first 1 MiB (`whole`
// false when there was more): the host file of that name when there is
// one, otherwise the DOS name as the run maps it; its absolute host path
// into `*hostPath` when given (or, for a DOS name that maps nowhere, why).
// Returns 0, or why not: 2 no such file, 3 a DOS name that maps nowhere, 5
// not a regular file (a directory, device, FIFO), 30 a read fault.
int ReadShown(const std::string& name, std::string& bytes, bool& whole, std::string* hostPath = nullptr);

// Writes `bytes` to the host path `output` as a bulletin is written: the
// same refusals (a directory, device or FIFO, a file the user may not
// write, another user's link on the way) and the file replaced only once
// complete. False, with the run's note on why written to standard error,
// when it cannot be.
bool WriteOutput(const std::string& output, std::string_view bytes);

// `canvas` in `format`: "txt", "ans", "html" (titled `title`), or "" for
// the terminal (colours where `out` writes them) or plain text.
std::string Format(const Canvas& canvas, const std::string& format, const std::string& title, const Out& out);

// The last part of a DOS name or host path.
std::string BaseName(const std::string& name);

}  // namespace kavel::companion
