// The process on a POSIX host: command line, environment, program path,
// Ctrl-Break and the end of the run.
#include "platform/process.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/notes.h"
#include "platform/posix/temporaries.h"
#include "platform/screen.h"

namespace kavel {
namespace {

// The DOS command line is at most 127 bytes; the host's may be longer, so
// this holds a generous fixed amount and cuts the rest.
constexpr int kCommandLineCapacity = 4096;
constexpr int kMaxWords = 256;
constexpr int kMaxWordLength = 255;

char commandLine[kCommandLineCapacity];
int wordStart[kMaxWords];
int wordLength[kMaxWords];
int wordCount = 0;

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

void InitCommandLine(int argc, const char* const* argv) {
  // Join the arguments with spaces, as DOS hands the program its tail.
  int used = 0;
  for (int i = 1; i < argc && used < kCommandLineCapacity; ++i) {
    if (i > 1) commandLine[used++] = ' ';
    for (const char* p = argv[i]; *p && used < kCommandLineCapacity; ++p) commandLine[used++] = *p;
  }
  // Split again at every character of code 32 or less.
  wordCount = 0;
  int i = 0;
  while (i < used && wordCount < kMaxWords) {
    while (i < used && static_cast<unsigned char>(commandLine[i]) <= 32) ++i;
    if (i == used) break;
    int start = i;
    while (i < used && static_cast<unsigned char>(commandLine[i]) > 32) ++i;
    wordStart[wordCount] = start;
    wordLength[wordCount] = i - start;
    ++wordCount;
  }
}

int ParamCount() { return wordCount; }

std::string_view ParamStr(int index) {
  if (index < 1 || index > wordCount) return {};
  int length = wordLength[index - 1];
  if (length > kMaxWordLength) length = kMaxWordLength;
  return std::string_view(commandLine + wordStart[index - 1], length);
}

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

void EndProcess(int status) {
  DiscardUnfinishedFiles();
  FinishScreen();
  // The notes come after the screen's last byte: below the picture on a
  // terminal, and on their own in a log of standard error.
  WriteNotes();
  std::_Exit(status);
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

void CheckIo(int code, const DosFile& file) {
  if (code != kDosOk) RunTimeError(code, FileName(file));
}

void CheckIo(int code, std::string_view name) {
  if (code != kDosOk) RunTimeError(code, name);
}

void FillEndingSignals(sigset_t* set) {
  sigemptyset(set);
  for (int signalNumber : kEndingSignals) sigaddset(set, signalNumber);
}

void InstallBreakHandler() {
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

void ActOnBreak() {
  if (breakPressed == 0) return;
  breakPressed = 0;  // the "^C" below is written without acting again
  FlushKeyboard();
  WriteChars("^C\r\n");
  EndProcess(255);
}

void FlushKeyboard() {
  if (isatty(STDIN_FILENO)) tcflush(STDIN_FILENO, TCIFLUSH);
}

void ResetProcess() {
  wordCount = 0;
  breakPressed = 0;
}

}  // namespace kavel
