// Ending the run, the same on every host (the host's own exit is the
// backend's: ExitHost), and the run-time error line with its checks.
#include "platform/process.h"

#include "platform/exit_host.h"
#include "platform/files.h"
#include "platform/notes.h"
#include "platform/screen.h"

namespace kavel {

void EndProcess(int status) {
  DiscardUnfinishedFiles();
  FinishScreen();
  // The notes come after the screen's last byte: below the picture on a
  // terminal or console, and on their own in a log of standard error.
  WriteNotes();
  ExitHost(status);
}

void RunTimeError(int code, std::string_view location) {
  char digits[4];
  unsigned value = static_cast<unsigned>(code) % 1000;
  digits[0] = static_cast<char>('0' + value / 100);
  digits[1] = static_cast<char>('0' + value / 10 % 10);
  digits[2] = static_cast<char>('0' + value % 10);
  digits[3] = '\0';
  WriteChars("Runtime error ");
  WriteChars(digits);
  WriteChars(" at ");
  WriteChars(location);
  WriteChars(".\r\n");
  NoteRunTimeError(code, location);
  EndProcess(code);
}

void EndWithFailure(Failure failure) { RunTimeError(failure.code, FailureLocation()); }

}  // namespace kavel
