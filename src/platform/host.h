// The host's process, as the layers above it ask for it: the environment,
// the program's path, the arguments as the host holds them, Ctrl-Break and
// the other signals, the standard streams and the exit. Each backend
// (posix/, win32/) implements all of it; nothing here knows the PC.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/host_files.h"

namespace kavel {

// The value of an environment variable; empty when it is not set. On every
// host the view stays valid for the rest of the run, whatever is asked
// after it, unless that variable itself is set again (the programs never
// change their environment): the board search keeps the views of TELEGARD,
// TG and BBS for its notes. (POSIX: the environment's own string. Windows:
// the value in CP437, kept for the run in a store of 1 MiB; a value that
// no longer fits reads as not set.)
std::string_view GetEnv(std::string_view name);

// The value of an environment variable that names a host directory (a
// drive's), as a host path spells the part before its DOS name
// (host_files.h's HostPath), every character kept; empty when it is not
// set. Valid as GetEnv's. (POSIX: GetEnv's bytes. Windows: the value in
// UTF-8, kept in GetEnv's store.)
std::string_view GetEnvHostPath(std::string_view name);

// The real path of the running program's file (empty when unknown).
std::string_view ProgramPath();

// The command line as the host itself holds it for arguments `argv` (the
// program's name first): on Windows, when they are the process's own, the
// words as typed after the program's name, in CP437, before the C runtime
// took quotes and backslashes out; written to `tail` (at most `capacity`
// bytes) and its length returned. -1 when the host holds no line of its
// own for them (POSIX always): the arguments are all there is.
int HostCommandTail(int argc, const char* const* argv, char* tail, int capacity);

// Installs the Ctrl-Break (SIGINT) handler: it only raises a flag, which
// TakeBreak reads. Also settles the other signals of a run: SIGPIPE and
// SIGXFSZ are ignored (a closed pipe under the console mirror goes
// unnoticed; a file-size limit fails the write with 101), and SIGTERM,
// SIGHUP, SIGQUIT and SIGALRM remove every unfinished temporary file before
// they end the process by their default action. A signal the process was
// started with ignored stays ignored.
void InstallSignalHandlers();

// True when Ctrl-Break has been pressed since it was last taken; taking it
// lowers the flag.
bool TakeBreak();

// Empties the keyboard buffer (pending terminal input), if there is one.
void FlushKeyboard();

// For a tool that writes nothing to the console (the sysop's companion):
// Ctrl-Break (SIGINT, Ctrl-C on Windows) then ends the process at once as
// the ending signals do, after removing every unfinished temporary and the
// scratch directory. Called after InstallSignalHandlers.
void EndOnBreak();

// Makes a tool's scratch directory: a new directory that only the running
// user may enter, in the host's temporary directory (POSIX: TMPDIR, else
// /tmp; Windows: what GetTempPath names), named `prefix` and six random
// characters; its host path NUL-terminated into `out` (`capacity` bytes).
// From then on whatever ends the process removes it and the files in it.
// Returns 0, or the DOS code of what failed with its reason in `*detail`
// and, in `out`, the name that was asked for (the caller records it).
int HostMakeScratchDirectory(std::string_view prefix, char* out, int capacity, FailureDetail* detail);

// Removes the scratch directory and the files in it now, and forgets it.
// Nothing to do when there is none. Async-signal-safe where the host has
// the calls for it (the ending signals' handler calls it).
void RemoveScratchDirectory();

// Forgets the scratch directory without removing it: it stays, whatever
// ends the process.
void KeepScratchDirectory();

// Forgets a Ctrl-Break not yet taken and what the host found out for the
// run (the program's path).
void ResetHostProcess();

// How many parts of one piece of work RunSideBySide can run at once here:
// the processors the process may run on, at least 1.
int SideBySideWidth();

// Runs task(context, part) for each part 0 .. parts - 1 and returns when
// every one has returned. Part 0 runs on the calling thread; each other
// part on a side thread of its own, which takes no signal, where the host
// gives one: a part whose thread cannot be had runs on the calling thread
// after part 0, so every part runs whatever the host's limits. The side
// threads are made at the first call and kept for the next ones.
// The parts run side by side, so a task touches only what is its part's
// and what no part changes while they run; it must not end the process,
// write the console or the notes, or open or close a file.
void RunSideBySide(int parts, void (*task)(void* context, int part), void* context);

// True when standard output is a terminal (or a console).
bool StandardOutputIsTerminal();

// Writes `count` bytes to standard output, best effort: an interrupted
// write is retried, any other failure drops the rest.
void WriteStandardOutput(const char* bytes, size_t count);

// Writes `count` bytes to standard error, best effort.
void WriteStandardError(const char* bytes, size_t count);

// Gives the host back what the run changed of it (the console's mode) and
// ends the process with `status` at once, without running exit handlers.
[[noreturn]] void ExitHost(int status);

}  // namespace kavel
