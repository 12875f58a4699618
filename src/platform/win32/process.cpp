// The process on a Windows host: command line, environment, program path,
// Ctrl-C and Ctrl-Break, and the exit.
#include "platform/host.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/names.h"
#include "platform/win32/process_host.h"

namespace kavel {
namespace {

constexpr int kValueCapacity = 32768;  // the longest value Windows keeps


char programPath[kWidePathCapacity];
bool programPathKnown = false;

wchar_t wideValue[kValueCapacity];

// Room for every value GetEnv gives in a run: a run asks a dozen names, a
// test some hundreds of short values.
constexpr size_t kGivenCapacity = 1 << 20;

volatile LONG breakPressed = 0;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break only raise the flag,
// which the next console write acts on. The console closing, the user
// logging off and the system shutting down end the run: the unfinished
// temporaries go first, then Windows' default handling ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&breakPressed, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RemoveNamedTemporaries();
      return FALSE;
    default:
      return FALSE;
  }
}

// The program's own name at the start of a Windows command line: up to
// the closing quote when it starts with one, else up to a space or tab.
const wchar_t* SkipProgramName(const wchar_t* p) {
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  return p;
}

}  // namespace

int WindowsCommandTail(const wchar_t* line, char* tail, int capacity) {
  int used = 0;
  for (const wchar_t* p = SkipProgramName(line); *p && used < capacity; ++p)
    tail[used++] = static_cast<char>(WideToCp437(*p));
  return used;
}

// The process's own arguments stand for the command line Windows holds,
// which is the truth here: argv has been through the C runtime's quoting
// rules, which DOS never had. The C runtime hands main a copy of its
// arguments, so they are known by their text: the same count and the same
// strings as the runtime's own. Any other arguments (a caller's own words)
// are taken as the POSIX host takes them.
int HostCommandTail(int argc, const char* const* argv, char* tail, int capacity) {
  bool own = argc == __argc && __argv != nullptr;
  for (int i = 0; own && i < argc; ++i) own = std::strcmp(argv[i], __argv[i]) == 0;
  return own ? WindowsCommandTail(GetCommandLineW(), tail, capacity) : -1;
}

namespace {

// The values given so far, in CP437, each kept for the run: a name asked
// again while its value is unchanged gets the view it got before, and a
// changed value is kept beside the earlier one, whose view stays valid.
// Entries are a name, a 0, the value, a 0, one after the other.
char givenValues[kGivenCapacity];
size_t givenUsed = 0;

// The entry of `name` holding exactly `value`, or null.
const char* FindGiven(std::string_view name, std::string_view value) {
  size_t at = 0;
  while (at < givenUsed) {
    const std::string_view entryName(givenValues + at);
    const std::string_view entryValue(givenValues + at + entryName.size() + 1);
    if (entryName == name && entryValue == value) return entryValue.data();
    at += entryName.size() + entryValue.size() + 2;
  }
  return nullptr;
}

}  // namespace

// The value is read anew each time, turned into CP437 at the end of the
// store, and kept there only when it is not there already.
std::string_view GetEnv(std::string_view name) {
  wchar_t key[256];
  if (name.size() >= sizeof key / sizeof key[0]) return {};
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\0') return {};
    key[i] = Cp437ToWide(static_cast<unsigned char>(name[i]));
  }
  key[name.size()] = 0;
  DWORD n = GetEnvironmentVariableW(key, wideValue, kValueCapacity);
  if (n == 0 || n >= kValueCapacity) return {};
  const size_t need = name.size() + 1 + n + 1;
  if (need > kGivenCapacity - givenUsed) return {};
  char* const entry = givenValues + givenUsed;
  std::memcpy(entry, name.data(), name.size());
  entry[name.size()] = '\0';
  char* const value = entry + name.size() + 1;
  for (DWORD i = 0; i < n; ++i) {
    value[i] = static_cast<char>(WideToCp437(wideValue[i]));
    if (value[i] == '\0') return {};  // not a value a name can be made of
  }
  value[n] = '\0';
  if (const char* earlier = FindGiven(name, std::string_view(value, n))) return std::string_view(earlier, n);
  givenUsed += need;
  return std::string_view(value, n);
}

std::string_view ProgramPath() {
  if (!programPathKnown) {
    wchar_t wide[kWidePathCapacity];
    DWORD n = GetModuleFileNameW(nullptr, wide, kWidePathCapacity);
    if (n >= kWidePathCapacity) n = 0;  // cut short: no path is better than a wrong one
    for (DWORD i = 0; i < n; ++i) programPath[i] = static_cast<char>(WideToCp437(wide[i]));
    programPath[n] = '\0';
    programPathKnown = true;
  }
  return std::string_view(programPath);
}

void ExitHost(int status) {
  RestoreConsoleMode();
  ExitProcess(static_cast<UINT>(status));
}

// The Windows forms of what the POSIX host settles by signals: Ctrl-C,
// Ctrl-Break and the console's ending events by the control handler; no
// dialog box may wait for a click in a nightly job (an empty drive, a
// crash), the failure goes to the caller or ends the process instead. A
// closed pipe under the console mirror and a full disk need nothing here:
// the write fails and says so.
void InstallSignalHandlers() {
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool TakeBreak() { return InterlockedExchange(&breakPressed, 0) != 0; }

void FlushKeyboard() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode)) FlushConsoleInputBuffer(input);
}

void ResetHostProcess() {
  InterlockedExchange(&breakPressed, 0);
  programPathKnown = false;
}

}  // namespace kavel
