// Running the real program, as a sysop's shell or cron would.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kavel::test {

// Whether these programs were built with the sanitizers, whose runtime
// needs descriptors and address space of its own to check a call: a run
// under a low openFileLimit or addressSpaceLimit tests the runtime, not
// the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct RunOptions {
  std::string cwd;  // working directory; empty: the test's own
  // Environment of the run: PATH and HOME of the test, TERM=dumb, and these.
  // TELEGARD, TG, BBS and PELORVAN_DRIVE_* are never inherited.
  std::vector<std::pair<std::string, std::string>> env;
  bool terminal = false;      // run under a pseudo-terminal instead of a pipe
  // Standard error to a pipe of its own, read into RunResult::errors;
  // otherwise it goes where standard output goes (the pipe or the
  // terminal) and is part of `output`.
  bool separateStderr = false;
  int interruptAfterMs = -1;  // send SIGINT this long after the start
  std::string interruptOn;    // send SIGINT once the output holds this
  // Send `signal` once this returns true for the running child's pid;
  // asked every millisecond or so until then.
  std::function<bool(int pid)> signalWhen;
  int signal = 0;
  // RLIMIT_FSIZE in bytes. The program starts with SIGXFSZ (and every
  // signal) at its default action, as from a shell.
  long fileSizeLimit = -1;
  // RLIMIT_NOFILE: the most file descriptors the program may have open.
  long openFileLimit = -1;
  // RLIMIT_AS in bytes: the most memory the program may map (ulimit -v).
  long addressSpaceLimit = -1;
  // RLIMIT_NPROC: the most processes and threads the program's user may
  // have (ulimit -u); the superuser is not held to it.
  long processLimit = -1;
  std::string program;  // empty: build/pelorvan
  // Once the output holds `pauseOn`, the program is stopped (SIGSTOP, and
  // seen stopped), `whilePaused` runs, and the program goes on (SIGCONT).
  std::string pauseOn;
  // The same once this returns true for the running child's pid, asked
  // every millisecond or so.
  std::function<bool(int pid)> pauseWhen;
  std::function<void()> whilePaused;
};

struct RunResult {
  int status = -1;     // exit status, or 128 + signal number
  bool signalled = false;  // signalWhen came true and its signal was sent
  bool paused = false;     // the program was stopped for whilePaused
  std::string output;  // standard output (and error, unless separateStderr), as bytes
  std::string errors;  // standard error, with separateStderr
};

// Runs the program with `args` and waits for it (killed after 60 s).
RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// Path of the program under test (KAVEL_PELORVAN when set, else the build's
// pelorvan) and of the board writer.
std::string PelorvanPath();
std::string MkboardPath();

// True when the program is started through KAVEL_PELORVAN_LAUNCHER, a
// command that takes the program and its arguments (scripts/test-windows
// runs pelorvan.exe so, through wine).
bool UnderLauncher();

}  // namespace kavel::test
