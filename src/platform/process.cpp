// The run-time error line and its checks, the same on every host; ending
// the process is the backend's (EndProcess).
#include "platform/process.h"

#include "platform/files.h"
#include "platform/notes.h"
#include "platform/screen.h"

namespace kavel {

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

void CheckIo(int code, const DosFile& file) {
  if (code != kDosOk) RunTimeError(code, FileName(file));
}

void CheckIo(int code, std::string_view name) {
  if (code != kDosOk) RunTimeError(code, name);
}

}  // namespace kavel
