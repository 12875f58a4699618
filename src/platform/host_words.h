// What a DOS name became on the host, in words, for the notes above the
// host layer: the backend says it through these writers, which the notes
// (src/pc/notes.h) give, and knows nothing of how notes are kept.
#pragma once

#include <string_view>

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

// Writes to `line` the host path DOS name `dosName` becomes, found
// regardless of case as far as it exists, and made absolute; or, when it
// becomes none, why ("drive C: is not mapped"). Writes to `lines` what the
// drive mapping the name shows up (as DescribeDrive).
void DescribeHostPath(std::string_view dosName, HostWords& line, HostLines& lines);

// Writes to `lines` the drive-mapping problems of `dosName`: a drive with
// no variable, a variable set in lower case, a variable naming no
// directory. Nothing when the name is on no drive or its drive is mapped.
void DescribeDrive(std::string_view dosName, HostLines& lines);

}  // namespace kavel
