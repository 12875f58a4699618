// Ending the run, the same on every host (the host's own exit is the
// backend's: ExitHost), the run-time error line with its checks, the
// command line taken from the host and Ctrl-Break acted on.
#include "pc/process.h"

#include <cstring>

#include "pc/command_line.h"
#include "pc/files.h"
#include "pc/notes.h"
#include "pc/screen.h"
#include "platform/host.h"

namespace kavel {

void InitCommandLine(int argc, const char* const* argv) {
  char tail[kCommandLineCapacity];
  const int length = HostCommandTail(argc, argv, tail, kCommandLineCapacity);
  if (length >= 0)
    SetCommandTail(tail, length);
  else
    SetCommandArguments(argc, argv);
}

namespace {

// Taken at a console write: the break is taken, so the "^C" below is
// written without acting on it again.
[[noreturn]] void EndByBreak() {
  FlushKeyboard();
  WriteChars("^C\r\n");
  EndProcess(255);
}

}  // namespace

void InstallBreakHandler() {
  SetBreakEnding(EndByBreak);
  InstallSignalHandlers();
}

void ResetProcess() {
  ResetCommandLine();
  ResetHostProcess();
}

void EndProcess(int status) {
  DiscardUnfinishedFiles();
  RemoveScratchDirectory();
  FinishScreen();
  // The notes come after the screen's last byte: below the picture on a
  // terminal or console, and on their own in a log of standard error.
  WriteNotes();
  ExitHost(status);
}

RunTimeErrorLine RunTimeErrorText(int code, std::string_view location) {
  RunTimeErrorLine line{};
  auto put = [&line](std::string_view piece) {
    const size_t room = sizeof line.text - static_cast<size_t>(line.length);
    const size_t count = piece.size() < room ? piece.size() : room;
    std::memcpy(line.text + line.length, piece.data(), count);
    line.length += static_cast<int>(count);
  };
  const unsigned value = static_cast<unsigned>(code) % 1000;
  const char digits[3] = {static_cast<char>('0' + value / 100), static_cast<char>('0' + value / 10 % 10),
                          static_cast<char>('0' + value % 10)};
  put("Runtime error ");
  put(std::string_view(digits, 3));
  put(" at ");
  put(location.substr(0, 255));
  put(".");
  return line;
}

void RunTimeError(int code, std::string_view location) {
  WriteChars(RunTimeErrorText(code, location).view());
  WriteChars("\r\n");
  NoteRunTimeError(code, location);
  EndProcess(code);
}

int MakeScratchDirectory(std::string_view prefix, char* out, int capacity) {
  FailureDetail detail = FailureDetail::kNone;
  const int code = HostMakeScratchDirectory(prefix, out, capacity, &detail);
  if (code != kDosOk) RecordFileFailure(FileOperation::kCreate, out, out, code, detail);
  return code;
}

void EndWithFailure(Failure failure) { RunTimeError(failure.code, FailureLocation()); }

}  // namespace kavel
