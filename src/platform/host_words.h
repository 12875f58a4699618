// What the host has to say of a drive mapping, in words, for the notes
// above the host layer: the backend says it through these writers, which
// the notes (src/pc/notes.h) give, and knows nothing of how notes are
// kept.
#pragma once

#include <string_view>

#include "platform/host_files.h"

namespace kavel {

// Where the host's words go: one line of a note.
class HostWords {
 public:
  // The program's own words (ASCII), as they stand.
  virtual void Text(std::string_view words) = 0;
  // Bytes that come from the host (a path, an environment value), to be
  // shown so that nothing in them can break the line.
  virtual void HostText(std::string_view bytes) = 0;

 protected:
  ~HostWords() = default;
};

// Lines of their own, each to follow the note that needed it.
class HostLines {
 public:
  // A fresh, empty line to write.
  virtual HostWords& Begin() = 0;
  // Keeps the line begun last.
  virtual void Keep() = 0;

 protected:
  ~HostLines() = default;
};

// When host directory `directory` (a drive's, as the environment names
// it) is no directory the host can reach: writes to `line` the directory
// as the host names it, and why it names none (" names no directory:
// there is no such directory"), and gives true. False, with nothing
// written, when it is a directory.
bool SayDirectoryProblem(const HostPath& directory, HostWords& line);

// Why GetEnv found `variable` empty: it is not set, it is set to "", or
// only a name spelled in another case is set (`*other` is that name, as
// "pelorvan_drive_c" is for PELORVAN_DRIVE_C, which is read in capitals
// only; an environment whose names ignore case has none).
enum class EmptyVariable { kUnset, kEmpty, kOtherCase };
EmptyVariable WhyEmpty(std::string_view variable, std::string_view* other);

}  // namespace kavel
