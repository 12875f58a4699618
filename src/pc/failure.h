// A failed file operation on its way up to the top of the program.
//
// Nothing below the top of a program ends the run: an operation that fails
// gives its failure back to its caller, which gives it back to its own, up
// to the program's top. There pelorvan ends the run with the run-time
// error line and the code as its status (EndWithFailure, process.h), and
// kavel reports it in its own words and goes on.
//
// The failure that ends a run is the run's own: there is one at a time,
// since the first ends the run. Its location (the DOS name the run-time
// error line names) is kept here until the top asks for it, so a Failure
// passed up is one int, and success costs nothing. The host side of the
// failure (its host path and reason) is in the failure record the notes
// read (RecordFileFailure, notes.h).
#pragma once

#include <string_view>

#include "pc/files.h"
#include "platform/doserror.h"

namespace kavel {

struct [[nodiscard]] Failure {
  int code = kDosOk;  // the DOS error code, or 100 for a record cut short
  explicit operator bool() const { return code != kDosOk; }
};

// No failure for `code` 0; otherwise a failure of `code` at `location`
// (kept as the failure's location, cut to 255 bytes).
Failure FailedAt(int code, std::string_view location);

// The same at `file`, named as the program built its name.
inline Failure FailedAt(int code, const DosFile& file) {
  return code == kDosOk ? Failure{} : FailedAt(code, FileName(file));
}

// The location of the last failure made; valid until the next one.
std::string_view FailureLocation();

}  // namespace kavel
