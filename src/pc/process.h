// The process: command line, environment, program path, the end of the run.
#pragma once

#include <string_view>

#include "pc/failure.h"
#include "pc/files.h"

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

// The value of an environment variable; empty when it is not set. On every
// host the view stays valid for the rest of the run, whatever is asked
// after it, unless that variable itself is set again (the programs never
// change their environment): the board search keeps the views of TELEGARD,
// TG and BBS for its notes. (POSIX: the environment's own string. Windows:
// the value in CP437, kept for the run in a store of 1 MiB; a value that
// no longer fits reads as not set.)
std::string_view GetEnv(std::string_view name);

// The real path of the running program's file (empty when unknown).
std::string_view ProgramPath();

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

// Installs the Ctrl-Break (SIGINT) handler: it only raises a flag, which the
// next console write acts on through ActOnBreak. Also settles the other signals of
// a run: SIGPIPE and SIGXFSZ are ignored (a closed pipe under the console
// mirror goes unnoticed; a file-size limit fails the write with 101), and
// SIGTERM, SIGHUP, SIGQUIT and SIGALRM remove every unfinished temporary
// file before they end the process by their default action. A signal the
// process was started with ignored stays ignored.
void InstallBreakHandler();

// The one way Ctrl-Break reaches the run, called by every console write
// before it writes: when Ctrl-Break has been pressed, the keyboard buffer
// is emptied, "^C" and a line end are shown and the run ends with status
// 255, as DOS ends a program at its next write. Otherwise returns at once.
void ActOnBreak();

// Empties the keyboard buffer (pending terminal input), if there is one.
void FlushKeyboard();

// Forgets the command line and any Ctrl-Break not yet acted on.
void ResetProcess();

}  // namespace kavel
