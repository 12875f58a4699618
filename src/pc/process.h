// The process as DOS runs a program: its command line, Ctrl-Break, the end
// of the run; on the host's process (platform/host.h: the environment, the
// program's path, the signals).
#pragma once

#include <string_view>

#include "pc/failure.h"
#include "pc/files.h"
#include "platform/host.h"

namespace kavel {

// Takes the host's arguments (on Windows, when they are the process's own,
// the command line the system holds for it instead: the words as typed,
// before the C runtime takes quotes and backslashes out). The DOS command
// line is the arguments joined with spaces; its words are split again at
// every character of code 32 or less, so quotes mean nothing and
// `pelorvan "a b"` has two arguments, `"A` and `B"` on Windows.
void InitCommandLine(int argc, const char* const* argv);

// Number of words on the command line.
int CommandWordCount();

// Word `index` (1-based), cut to 255 characters; empty when out of range.
std::string_view CommandWord(int index);

// Ends the process with `status`: unfinished files are discarded, the
// console is flushed and its colours reset, and then the notes are written
// to standard error (WriteNotes, notes.h). The one way the run ends.
[[noreturn]] void EndProcess(int status);

// The run-time error line for `code` at `location`, without its line end:
// "Runtime error NNN at <location>.", NNN the code in three digits. Written
// here once, for the screen and for the tools that say what the run would
// show.
struct RunTimeErrorLine {
  char text[14 + 3 + 4 + 255 + 1];  // "Runtime error ", NNN, " at ", the location, "."
  int length;
  std::string_view view() const { return std::string_view(text, static_cast<size_t>(length)); }
};
RunTimeErrorLine RunTimeErrorText(int code, std::string_view location);

// Writes "Runtime error NNN at <location>." and a line end to the console,
// adds its note (NoteRunTimeError, notes.h) and ends the process with
// `code`.
[[noreturn]] void RunTimeError(int code, std::string_view location);

// Ends the run with `failure` (RunTimeError with its code at its
// location): what the top of the program does with a failure that came up
// to it.
[[noreturn]] void EndWithFailure(Failure failure);

// Installs the host's Ctrl-Break and signal handlers (InstallSignalHandlers,
// platform/host.h) and makes a Ctrl-Break the end of the run at the next
// console write: the keyboard buffer is emptied, "^C" and a line end are
// shown and the run ends with status 255.
void InstallBreakHandler();

// --- A tool's scratch directory. ---

// Makes a new directory that only the running user may enter, in the
// host's temporary directory (HostMakeScratchDirectory, platform/host.h),
// and writes its host path NUL-terminated into `out` (`capacity` bytes).
// From then on whatever ends the process removes it and the files in it:
// EndProcess, the ending signals, Ctrl-Break after EndOnBreak. One at a
// time. Returns 0, or the DOS code of what failed, recorded
// (RecordFileFailure, notes.h) as a create of that path. Removing and
// keeping it are the host's: RemoveScratchDirectory, KeepScratchDirectory.
int MakeScratchDirectory(std::string_view prefix, char* out, int capacity);

// Forgets the command line, any Ctrl-Break not yet acted on and what the
// host found out for the run.
void ResetProcess();

}  // namespace kavel
