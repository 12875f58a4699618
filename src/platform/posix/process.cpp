// The process on a POSIX host: environment, program path, Ctrl-Break and
// the other signals, and the exit.
#include "platform/host.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/temporaries.h"

namespace kavel {
namespace {

char programPath[PATH_MAX];
bool programPathKnown = false;

volatile sig_atomic_t breakPressed = 0;

void OnBreak(int) { breakPressed = 1; }

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGALRM};

// A cron or systemd timeout, a hang-up, a quit: the unfinished temporaries
// go, then the signal takes its default course, so the process ends by it
// as the shell or service manager expects. Async-signal-safe throughout.
void OnEndingSignal(int signalNumber) {
  RemoveNamedTemporaries();
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signalNumber, &fallback, nullptr);
  // Delivered as this handler returns and the signal is no longer blocked.
  raise(signalNumber);
}

}  // namespace

// The arguments are all a POSIX host holds of its command line.
int HostCommandTail(int, const char* const*, char*, int) { return -1; }

std::string_view GetEnv(std::string_view name) {
  char key[256];
  if (name.size() >= sizeof key) return {};
  std::memcpy(key, name.data(), name.size());
  key[name.size()] = '\0';
  const char* value = std::getenv(key);
  return value ? std::string_view(value) : std::string_view();
}

std::string_view ProgramPath() {
  if (!programPathKnown) {
    char link[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    programPath[0] = '\0';
    if (n > 0) {
      link[n] = '\0';
      if (realpath(link, programPath) == nullptr) std::memcpy(programPath, link, n + 1);
    }
    programPathKnown = true;
  }
  return std::string_view(programPath);
}

void ExitHost(int status) { std::_Exit(status); }

void FillEndingSignals(sigset_t* set) {
  sigemptyset(set);
  for (int signalNumber : kEndingSignals) sigaddset(set, signalNumber);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // The console mirror is best effort: a reader that went away (a closed
  // pipe) must not kill a run in the middle of a bulletin.
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit is a full disk: the write fails with EFBIG (101)
  // instead of the signal killing the run with its temporary left behind.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction ending;
  std::memset(&ending, 0, sizeof ending);
  ending.sa_handler = OnEndingSignal;
  FillEndingSignals(&ending.sa_mask);  // one handler at a time
  for (int signalNumber : kEndingSignals) {
    // A signal the run was started with ignored (SIGHUP under nohup) stays ignored.
    struct sigaction current;
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signalNumber, &ending, nullptr);
  }
}

bool TakeBreak() {
  if (breakPressed == 0) return false;
  breakPressed = 0;
  return true;
}

void FlushKeyboard() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void ResetHostProcess() { breakPressed = 0; }

}  // namespace kavel
