// The process on a POSIX host: environment, program path, Ctrl-Break and
// the other signals, and the exit.
#include "platform/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/temporaries.h"
#include "platform/side_threads.h"

namespace kavel {
namespace {

char programPath[PATH_MAX];
bool programPathKnown = false;

volatile sig_atomic_t breakPressed = 0;

void OnBreak(int) { breakPressed = 1; }

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGALRM};

// Ctrl-Break is an ending signal too (EndOnBreak).
volatile sig_atomic_t breakEnds = 0;

// The scratch directory (MakeScratchDirectory): its path, complete before
// `scratchHeld` is set, so that the handler reads a whole one.
char scratchPath[PATH_MAX];
volatile sig_atomic_t scratchHeld = 0;

// Removes every entry of the directory `fd` (files only: the scratch
// directory holds nothing else); true when a round removed any. Linux:
// getdents64, a plain system call, so that the ending signals' handler
// may call it; elsewhere the C library's directory reading.
bool RemoveEntries(int fd) {
  bool removed = false;
#ifdef __linux__
  struct Entry {
    uint64_t ino;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->length;
      const char* name = entry->name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (unlinkat(fd, name, 0) == 0) removed = true;
    }
  }
#else
  const int copy = dup(fd);
  DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
  if (dir == nullptr) {
    if (copy >= 0) close(copy);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    if (unlinkat(fd, name, 0) == 0) removed = true;
  }
  closedir(dir);
#endif
  return removed;
}

// A cron or systemd timeout, a hang-up, a quit: the unfinished temporaries
// go, then the signal takes its default course, so the process ends by it
// as the shell or service manager expects. Async-signal-safe throughout.
void OnEndingSignal(int signalNumber) {
  RemoveNamedTemporaries();
  RemoveScratchDirectory();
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

// A path is the environment's bytes, as every other value.
std::string_view GetEnvHostPath(std::string_view name) { return GetEnv(name); }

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

void ExitHost(int status) {
  EndCrew();
  std::_Exit(status);
}

void FillEndingSignals(sigset_t* set) {
  sigemptyset(set);
  for (int signalNumber : kEndingSignals) sigaddset(set, signalNumber);
  if (breakEnds) sigaddset(set, SIGINT);
}

void EndOnBreak() {
  breakEnds = 1;
  struct sigaction current;
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction ending;
  std::memset(&ending, 0, sizeof ending);
  ending.sa_handler = OnEndingSignal;
  FillEndingSignals(&ending.sa_mask);
  sigaction(SIGINT, &ending, nullptr);
  // The ending signals already installed are held off during this one too.
  for (int signalNumber : kEndingSignals) {
    if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == OnEndingSignal) {
      sigaddset(&current.sa_mask, SIGINT);
      sigaction(signalNumber, &current, nullptr);
    }
  }
}

int HostMakeScratchDirectory(std::string_view prefix, char* out, int capacity, FailureDetail* detail) {
  *detail = FailureDetail::kNone;
  RemoveScratchDirectory();
  const char* base = std::getenv("TMPDIR");
  if (base == nullptr || base[0] == '\0') base = "/tmp";
  char path[PATH_MAX];
  const int n = std::snprintf(path, sizeof path, "%s%s%.*s" "XXXXXX", base,
                              base[std::strlen(base) - 1] == '/' ? "" : "/", static_cast<int>(prefix.size()),
                              prefix.data());
  if (capacity > 0) {
    std::strncpy(out, path, static_cast<size_t>(capacity) - 1);  // the name a failure is at
    out[capacity - 1] = '\0';
  }
  if (n < 0 || n >= static_cast<int>(sizeof path) || n >= capacity) {
    *detail = FailureDetail::kNameTooLong;
    return kAccessDenied;
  }
  // Held off while the path and the flag are set together.
  sigset_t set, saved;
  FillEndingSignals(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, &saved);
  const bool made = mkdtemp(path) != nullptr;  // mode 0700
  const int error = errno;
  if (made) {
    std::memcpy(scratchPath, path, static_cast<size_t>(n) + 1);
    scratchHeld = 1;
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  if (!made) {
    const int code = error == ENOENT || error == ENOTDIR ? kPathNotFound
                     : error == ENOSPC || error == EDQUOT ? kDiskWriteError
                                                          : kAccessDenied;
    // `out` keeps the name as it was asked for: mkdtemp leaves its own
    // tries in `path`.
    return code;
  }
  std::memcpy(out, path, static_cast<size_t>(n) + 1);
  return kDosOk;
}

void RemoveScratchDirectory() {
  if (!scratchHeld) return;
  const int fd = open(scratchPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    // Entries removed while the directory is read may hide others from
    // that reading: another round finds them.
    for (int round = 0; round < 4; ++round) {
      lseek(fd, 0, SEEK_SET);
      if (!RemoveEntries(fd)) break;
    }
    close(fd);
  }
  rmdir(scratchPath);
  scratchHeld = 0;
}

void KeepScratchDirectory() { scratchHeld = 0; }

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

int SideBySideWidth() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online > INT_MAX ? INT_MAX : online) : 1;
}

namespace {

void* RunSideThread(void* side) {
  const SideThread& thread = *static_cast<const SideThread*>(side);
  thread.run(thread.argument);
  return nullptr;
}

pthread_mutex_t crewLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t crewCondition = PTHREAD_COND_INITIALIZER;

// A fork (a test's death test, say) is made with the crew's lock taken, so
// that no thread holds it half-way through a change; the child, which has
// only the forking thread, gets a fresh lock and a crew without threads.
void ForkChild() {
  pthread_mutex_init(&crewLock, nullptr);
  pthread_cond_init(&crewCondition, nullptr);
  ForgetCrew();
}

void WatchForks() { pthread_atfork(LockCrew, UnlockCrew, ForkChild); }

// The stack of the side threads started on one SideThread, made the first
// time and kept for the process's life: a guard page below kSideStackBytes.
// A stack of the thread library's own would do, but the library gives it
// back to the system as its thread ends (madvise), which on a virtual
// machine costs each thread about as much again as its end; memory given
// in the attributes it leaves alone. Null when the system gives none, and
// in a build that keeps none.
void* KeptStack(SideThread& thread) {
  if (!kMayKeepSideStacks) return nullptr;
  if (thread.stack == nullptr) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t guard = page > 0 ? static_cast<size_t>(page) : 4096;
    void* made = mmap(nullptr, guard + kSideStackBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (made == MAP_FAILED) return nullptr;
    if (mprotect(made, guard, PROT_NONE) != 0) {
      munmap(made, guard + kSideStackBytes);
      return nullptr;
    }
    thread.stack = static_cast<unsigned char*>(made) + guard;
  }
  return thread.stack;
}

// Starts `thread` on a new thread with every signal blocked, on its kept
// stack when `kept` and one can be had, else on a stack of the library's.
bool StartOn(SideThread& thread, bool kept) {
  pthread_attr_t attributes;
  const bool attributesMade = pthread_attr_init(&attributes) == 0;
  if (attributesMade) {
    void* const stack = kept ? KeptStack(thread) : nullptr;
    if (stack == nullptr || pthread_attr_setstack(&attributes, stack, kSideStackBytes) != 0) {
      pthread_attr_setstacksize(&attributes, kSideStackBytes);
    }
  }
  // Every signal blocked while the thread is made, so that it starts with
  // all of them blocked.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  pthread_t made;
  const bool started = pthread_create(&made, attributesMade ? &attributes : nullptr, RunSideThread, &thread) == 0;
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (attributesMade) pthread_attr_destroy(&attributes);
  if (started) std::memcpy(thread.handle, &made, sizeof made);
  return started;
}

}  // namespace

bool StartSideThread(SideThread& thread) {
  static pthread_once_t watching = PTHREAD_ONCE_INIT;
  pthread_once(&watching, WatchForks);
  // A kept stack too small for what the library puts on it (its threads'
  // static storage) fails the making: then a stack of the library's.
  return StartOn(thread, true) || (thread.stack != nullptr && StartOn(thread, false));
}

static_assert(sizeof(pthread_t) <= sizeof(SideThread::handle), "a pthread_t fits a SideThread");

void JoinSideThread(SideThread& thread) {
  pthread_t made;
  std::memcpy(&made, thread.handle, sizeof made);
  pthread_join(made, nullptr);
}

void LockCrew() { pthread_mutex_lock(&crewLock); }
void UnlockCrew() { pthread_mutex_unlock(&crewLock); }
void WaitCrew() { pthread_cond_wait(&crewCondition, &crewLock); }
void WakeCrew() { pthread_cond_broadcast(&crewCondition); }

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
