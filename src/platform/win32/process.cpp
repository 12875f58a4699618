// The process on a Windows host: command line, environment, program path,
// Ctrl-C and Ctrl-Break, and the exit.
#include "platform/host.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/win32/names.h"
#include "platform/side_threads.h"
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

// Ctrl-C and Ctrl-Break end the process (EndOnBreak).
volatile LONG breakEnds = 0;

// The scratch directory (MakeScratchDirectory), while one is held.
wchar_t scratchPath[kWidePathCapacity];
volatile LONG scratchHeld = 0;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break only raise the flag,
// which the next console write acts on. The console closing, the user
// logging off and the system shutting down end the run: the unfinished
// temporaries go first, then Windows' default handling ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (InterlockedCompareExchange(&breakEnds, 0, 0) != 0) {
        RemoveNamedTemporaries();
        RemoveScratchDirectory();
        return FALSE;
      }
      InterlockedExchange(&breakPressed, 1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RemoveNamedTemporaries();
      RemoveScratchDirectory();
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

// The values given so far, in CP437 (GetEnv) or UTF-8 (GetEnvHostPath), each kept for the run: a name asked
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

// Keeps `value` (`n` bytes) for the run as the value of `name`, unless it
// is kept already, and gives the kept view; empty when the store is full.
std::string_view Keep(std::string_view name, const char* value, size_t n) {
  const std::string_view given(value, n);
  if (const char* earlier = FindGiven(name, given)) return std::string_view(earlier, n);
  const size_t need = name.size() + 1 + n + 1;
  if (need > kGivenCapacity - givenUsed) return {};
  char* const entry = givenValues + givenUsed;
  std::memcpy(entry, name.data(), name.size());
  entry[name.size()] = '\0';
  std::memcpy(entry + name.size() + 1, value, n);
  entry[name.size() + 1 + n] = '\0';
  givenUsed += need;
  return std::string_view(entry + name.size() + 1, n);
}

// Reads the value of `name` anew into wideValue; its length, 0 when it is
// not set, cannot be read, or `name` is no variable's name.
DWORD ReadWideValue(std::string_view name) {
  wchar_t key[256];
  if (name.size() >= sizeof key / sizeof key[0]) return 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\0') return 0;
    key[i] = Cp437ToWide(static_cast<unsigned char>(name[i]));
  }
  key[name.size()] = 0;
  const DWORD n = GetEnvironmentVariableW(key, wideValue, kValueCapacity);
  return n >= kValueCapacity ? 0 : n;
}

char valueBytes[3 * kValueCapacity];

}  // namespace

// The value is read anew each time, turned into CP437, and kept only when
// it is not kept already.
std::string_view GetEnv(std::string_view name) {
  const DWORD n = ReadWideValue(name);
  if (n == 0) return {};
  for (DWORD i = 0; i < n; ++i) {
    valueBytes[i] = static_cast<char>(WideToCp437(wideValue[i]));
    if (valueBytes[i] == '\0') return {};  // not a value a name can be made of
  }
  return Keep(name, valueBytes, n);
}

// As GetEnv, in UTF-8: every letter of a folder's name kept.
std::string_view GetEnvHostPath(std::string_view name) {
  if (ReadWideValue(name) == 0) return {};
  const int n = WideToUtf8(wideValue, valueBytes, sizeof valueBytes);
  return Keep(name, valueBytes, static_cast<size_t>(n));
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
  EndCrew();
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

void EndOnBreak() { InterlockedExchange(&breakEnds, 1); }

int HostMakeScratchDirectory(std::string_view prefix, char* out, int capacity, FailureDetail* detail) {
  *detail = FailureDetail::kNone;
  RemoveScratchDirectory();
  wchar_t path[kWidePathCapacity];
  const DWORD base = GetTempPathW(kWidePathCapacity, path);
  if (capacity > 0) out[0] = '\0';
  if (base == 0 || base + prefix.size() + 7 >= static_cast<DWORD>(kWidePathCapacity)) return kPathNotFound;
  for (size_t i = 0; i < prefix.size(); ++i) path[base + i] = static_cast<wchar_t>(prefix[i]);
  wchar_t* const suffix = path + base + prefix.size();
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    uint64_t seed = static_cast<uint64_t>(counter.QuadPart) * 6364136223846793005ull + GetCurrentProcessId() + attempt;
    for (int i = 0; i < 6; ++i) {
      suffix[i] = kLetters[seed % 36];
      seed /= 36;
    }
    suffix[6] = 0;
    error = CreateDirectoryW(path, nullptr) ? ERROR_SUCCESS : GetLastError();
  }
  char shown[kWidePathCapacity * 3];
  const int n = WideCharToMultiByte(CP_ACP, 0, path, -1, shown, sizeof shown, nullptr, nullptr);
  if (error != ERROR_SUCCESS) {
    const int code = DosCodeFor(error);
    if (n > 0 && n <= capacity) std::memcpy(out, shown, static_cast<size_t>(n));  // the name a failure is at
    return code;
  }
  if (n <= 0 || n > capacity) {
    RemoveDirectoryW(path);
    return kAccessDenied;
  }
  std::memcpy(scratchPath, path, sizeof path);
  InterlockedExchange(&scratchHeld, 1);
  std::memcpy(out, shown, static_cast<size_t>(n));
  return kDosOk;
}

void RemoveScratchDirectory() {
  if (InterlockedExchange(&scratchHeld, 0) == 0) return;
  static wchar_t pattern[kWidePathCapacity + 2];
  static wchar_t file[kWidePathCapacity + MAX_PATH + 2];
  const size_t length = wcslen(scratchPath);
  std::memcpy(pattern, scratchPath, length * sizeof(wchar_t));
  std::memcpy(pattern + length, L"\\*", 3 * sizeof(wchar_t));
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(pattern, &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::memcpy(file, scratchPath, length * sizeof(wchar_t));
      file[length] = L'\\';
      const size_t nameLength = wcslen(entry.cFileName);
      std::memcpy(file + length + 1, entry.cFileName, (nameLength + 1) * sizeof(wchar_t));
      SetFileAttributesW(file, FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(file);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(scratchPath);
}

void KeepScratchDirectory() { InterlockedExchange(&scratchHeld, 0); }

int SideBySideWidth() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return count > 0 ? static_cast<int>(count) : 1;
}

namespace {

DWORD WINAPI RunSideThread(LPVOID side) {
  const SideThread& thread = *static_cast<const SideThread*>(side);
  thread.run(thread.argument);
  return 0;
}

SRWLOCK crewLock = SRWLOCK_INIT;
CONDITION_VARIABLE crewCondition = CONDITION_VARIABLE_INIT;

}  // namespace

static_assert(sizeof(HANDLE) <= sizeof(SideThread::handle), "a HANDLE fits a SideThread");

// Console control events come on a thread of the system's own, so a side
// thread needs nothing blocked.
bool StartSideThread(SideThread& thread) {
  HANDLE made = CreateThread(nullptr, kSideStackBytes, RunSideThread, &thread, STACK_SIZE_PARAM_IS_A_RESERVATION,
                             nullptr);
  if (made == nullptr) return false;
  std::memcpy(thread.handle, &made, sizeof made);
  return true;
}

void JoinSideThread(SideThread& thread) {
  HANDLE made;
  std::memcpy(&made, thread.handle, sizeof made);
  WaitForSingleObject(made, INFINITE);
  CloseHandle(made);
}

void LockCrew() { AcquireSRWLockExclusive(&crewLock); }
void UnlockCrew() { ReleaseSRWLockExclusive(&crewLock); }
void WaitCrew() { SleepConditionVariableSRW(&crewCondition, &crewLock, INFINITE, 0); }
void WakeCrew() { WakeAllConditionVariable(&crewCondition); }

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
