#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kavel::test {
namespace {

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The launcher the program is started through (KAVEL_PELORVAN_LAUNCHER,
// such as wine64 for pelorvan.exe); empty: the program runs itself.
std::string Launcher() {
  const char* launcher = std::getenv("KAVEL_PELORVAN_LAUNCHER");
  return launcher ? launcher : "";
}

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  bool haveTerm = false;
  for (const auto& [name, value] : options.env) {
    env.push_back(name + "=" + value);
    haveTerm = haveTerm || name == "TERM";
  }
  if (!haveTerm) env.push_back(options.terminal ? "TERM=xterm" : "TERM=dumb");
  return env;
}

[[noreturn]] void ExecChild(const std::vector<std::string>& args, const RunOptions& options,
                            const std::vector<std::string>& env) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  // Whatever the test runner was started with, the program starts as from
  // a shell: no signal blocked or ignored, no core file from SIGQUIT.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s : {SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGXFSZ, SIGINT, SIGPIPE}) signal(s, SIG_DFL);
  // Nor any descriptor of the test process beyond the standard three.
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (options.fileSizeLimit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.openFileLimit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.openFileLimit), static_cast<rlim_t>(options.openFileLimit)};
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (options.processLimit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.processLimit), static_cast<rlim_t>(options.processLimit)};
    setrlimit(RLIMIT_NPROC, &limit);
  }
  if (options.addressSpaceLimit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit), static_cast<rlim_t>(options.addressSpaceLimit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  std::string program = options.program.empty() ? PelorvanPath() : options.program;
  // Through a launcher, the program is the launcher's first argument.
  std::string launcher = options.program.empty() ? Launcher() : "";
  std::vector<char*> argv;
  if (!launcher.empty()) argv.push_back(launcher.data());
  argv.push_back(program.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

std::string PelorvanPath() {
  const char* path = std::getenv("KAVEL_PELORVAN");
  return path && *path ? path : KAVEL_PELORVAN;
}

bool UnderLauncher() { return !Launcher().empty(); }
std::string MkboardPath() { return KAVEL_MKBOARD; }

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> env = ChildEnvironment(options);
  int outFd = -1;
  int errFds[2] = {-1, -1};
  if (options.separateStderr && pipe(errFds) != 0) throw std::runtime_error("pipe failed");
  // In the child: standard error to its own pipe, when asked for.
  auto separateError = [&] {
    if (errFds[1] < 0) return;
    dup2(errFds[1], STDERR_FILENO);
    close(errFds[0]);
    close(errFds[1]);
  };
  pid_t pid;
  if (options.terminal) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&outFd, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      separateError();
      ExecChild(args, options, env);
    }
  } else {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      dup2(pipeFds[1], STDERR_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      separateError();
      int devNull = open("/dev/null", O_RDONLY);
      if (devNull >= 0) dup2(devNull, STDIN_FILENO);
      ExecChild(args, options, env);
    }
    close(pipeFds[1]);
    outFd = pipeFds[0];
  }
  int errFd = errFds[0];
  if (errFds[1] >= 0) close(errFds[1]);

  RunResult result;
  long start = NowMs();
  bool interrupted = false;
  bool paused = false;
  bool reaped = false;  // the pause's wait found the program already ended
  int status = 0;
  char buffer[65536];
  for (;;) {
    const bool pauseDue = (!options.pauseOn.empty() && result.output.find(options.pauseOn) != std::string::npos) ||
                          (options.pauseWhen && options.pauseWhen(pid));
    if (!paused && pauseDue) {
      paused = true;
      if (kill(pid, SIGSTOP) == 0 && waitpid(pid, &status, WUNTRACED) == pid) {
        if (WIFSTOPPED(status)) {
          result.paused = true;
          if (options.whilePaused) options.whilePaused();
          kill(pid, SIGCONT);
        } else {
          reaped = true;
        }
      }
    }
    long elapsed = NowMs() - start;
    bool due = (options.interruptAfterMs >= 0 && elapsed >= options.interruptAfterMs) ||
               (!options.interruptOn.empty() && result.output.find(options.interruptOn) != std::string::npos);
    if (!interrupted && due) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (!result.signalled && options.signalWhen && options.signalWhen(pid)) {
      kill(pid, options.signal);
      result.signalled = true;
    }
    if (elapsed > 60000) kill(pid, SIGKILL);
    int timeout = (!interrupted && options.interruptAfterMs >= 0) ? 5 : 200;
    if (!result.signalled && options.signalWhen) timeout = 1;
    if (!paused && options.pauseWhen) timeout = 1;
    if (!interrupted && !options.interruptOn.empty() && result.output.find(options.interruptOn) != std::string::npos)
      timeout = 0;
    if (outFd < 0 && errFd < 0) break;
    pollfd p[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int ready = poll(p, 2, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    if (errFd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = read(errFd, buffer, sizeof buffer);
      if (n > 0) {
        result.errors.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || errno != EINTR) {
        close(errFd);
        errFd = -1;
      }
    }
    if (outFd >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = read(outFd, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EOF, or EIO from a pseudo-terminal whose child has gone
      close(outFd);
      outFd = -1;
    }
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  while (!reaped && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace kavel::test
