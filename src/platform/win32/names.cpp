// DOS names to Windows paths, with no allocation: the path is built in the
// caller's fixed buffer.
#include "platform/win32/names.h"

#include <cstring>

#include "platform/climb.h"
#include "platform/cp437.h"
#include "platform/host_files.h"
#include "platform/host_words.h"

namespace kavel {
namespace {

// The current drive: 0 none, 'A'..'Z', or kUnknownDrive until first needed;
// and how many levels below its root the working directory lies.
constexpr int kUnknownDrive = -1;
int currentDrive = kUnknownDrive;
int currentLevels = 0;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
wchar_t WideUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// The folder PELORVAN_DRIVE_X names, in `out`; false when unset or empty.
bool DriveFolder(char letter, wchar_t* out, int capacity, int* length) {
  wchar_t variable[] = L"PELORVAN_DRIVE_?";
  variable[sizeof variable / sizeof variable[0] - 2] = static_cast<wchar_t>(letter);
  DWORD n = GetEnvironmentVariableW(variable, out, static_cast<DWORD>(capacity));
  if (n == 0 || n >= static_cast<DWORD>(capacity)) return false;
  *length = static_cast<int>(n);
  return true;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// True when `dir` (a full path) is `root` or lies under it, ignoring case.
bool ContainsDirectory(const wchar_t* root, int rootLength, const wchar_t* dir) {
  while (rootLength > 0 && IsSeparator(root[rootLength - 1])) --rootLength;
  for (int i = 0; i < rootLength; ++i) {
    if (dir[i] == 0) return false;
    wchar_t a = root[i], b = dir[i];
    if (IsSeparator(a) && IsSeparator(b)) continue;
    if (WideUpper(a) != WideUpper(b)) return false;
  }
  return dir[rootLength] == 0 || IsSeparator(dir[rootLength]);
}

// The mapped drive whose folder holds the working directory, the longest
// such; 0 when there is none. `levels` is how far below that drive's root
// the working directory lies.
int FindCurrentDrive(int& levels) {
  wchar_t cwd[kWidePathCapacity];
  wchar_t folder[kWidePathCapacity];
  wchar_t full[kWidePathCapacity];
  DWORD n = GetCurrentDirectoryW(kWidePathCapacity, cwd);
  if (n == 0 || n >= kWidePathCapacity) return 0;
  int best = 0;
  int bestLength = -1;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    int length;
    if (!DriveFolder(letter, folder, kWidePathCapacity, &length)) continue;
    DWORD fullLength = GetFullPathNameW(folder, kWidePathCapacity, full, nullptr);
    if (fullLength == 0 || fullLength >= kWidePathCapacity) continue;
    if (ContainsDirectory(full, static_cast<int>(fullLength), cwd) && static_cast<int>(fullLength) > bestLength) {
      best = letter;
      bestLength = static_cast<int>(fullLength);
    }
  }
  levels = best == 0 ? 0 : LevelsIn(std::wstring_view(cwd + bestLength));
  return best;
}

int CurrentDrive() {
  if (currentDrive == kUnknownDrive) currentDrive = FindCurrentDrive(currentLevels);
  return currentDrive;
}

// How far a relative name may climb above the working directory: to the
// root of the current drive, or as Windows lets it off every mapped drive.
int RelativeClimb() { return CurrentDrive() == 0 ? kUnlimitedClimb : currentLevels; }

// Appends the CP437 bytes `s` (n of them) as UTF-16; false when they do not fit.
bool AppendBytes(WidePath& path, const char* s, int n) {
  if (path.length + n >= kWidePathCapacity) return false;
  for (int i = 0; i < n; ++i) path.text[path.length++] = Cp437ToWide(static_cast<unsigned char>(s[i]));
  return true;
}

// Appends the name `s` (n bytes) as it stands, less each ".." that `limit`
// drops and the separator after it; false when it does not fit.
bool AppendName(WidePath& path, const char* s, int n, ClimbLimit& limit) {
  int start = 0;
  while (start < n) {
    int end = start;
    while (end < n && s[end] != '\\' && s[end] != '/') ++end;
    const int next = end < n ? end + 1 : end;
    if (limit.Keeps(std::string_view(s + start, end - start)) && !AppendBytes(path, s + start, next - start)) {
      return false;
    }
    start = next;
  }
  return true;
}

// Starts `path` at the folder of drive `letter`; false when it is unmapped.
bool StartAtDrive(WidePath& path, char letter) {
  int length;
  if (!DriveFolder(letter, path.text, kWidePathCapacity, &length)) return false;
  path.length = length;
  return true;
}

}  // namespace

wchar_t Cp437ToWide(unsigned char c) {
  return c < 0x80 && c >= 0x20 ? static_cast<wchar_t>(c) : static_cast<wchar_t>(Cp437ToUnicode(c));
}

unsigned char WideToCp437(wchar_t w) {
  if (w < 0x80) return static_cast<unsigned char>(w);
  for (int c = 0x80; c < 0x100; ++c)
    if (static_cast<wchar_t>(Cp437ToUnicode(static_cast<unsigned char>(c))) == w) return static_cast<unsigned char>(c);
  return '?';
}

int MapDosName(std::string_view dosName, WidePath& path) {
  const char* name = dosName.data();
  int n = dosName.size() < static_cast<size_t>(kMaxDosName) ? static_cast<int>(dosName.size()) : kMaxDosName;
  if (const void* nul = std::memchr(name, '\0', n)) n = static_cast<int>(static_cast<const char*>(nul) - name);

  path.length = 0;
  ClimbLimit limit(kUnlimitedClimb);
  if (n >= 2 && name[1] == ':' && IsAsciiLetter(static_cast<unsigned char>(name[0]))) {
    const char letter = static_cast<char>(AsciiUpper(static_cast<unsigned char>(name[0])));
    if (StartAtDrive(path, letter)) {
      name += 2;
      n -= 2;
      // "C:TG" on a mapped drive is "C:\TG": a program run by the nightly
      // job has no current folder of its own on the board's drive.
      if (n > 0 && name[0] != '\\' && name[0] != '/' && !IsSeparator(path.text[path.length - 1])) {
        if (path.length + 1 >= kWidePathCapacity) return kAccessDenied;
        path.text[path.length++] = L'\\';
      }
    }
  } else if (n >= 1 && name[0] == '\\' && !(n >= 2 && name[1] == '\\')) {
    int drive = CurrentDrive();
    if (drive != 0) StartAtDrive(path, static_cast<char>(drive));
  } else if (n >= 1 && name[0] != '/' && name[0] != '\\') {
    // A relative name; the current drive is looked for only when it climbs.
    if (ClimbOf(std::string_view(name, n)) > 0) limit = ClimbLimit(RelativeClimb());
  }
  if (!AppendName(path, name, n, limit)) return kAccessDenied;
  // Nothing left of a relative name ("..", at the drive's root): the
  // working folder itself.
  if (path.length == 0 && n > 0) path.text[path.length++] = L'.';
  path.text[path.length] = 0;
  return kDosOk;
}

int DosCodeFor(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return kDosOk;
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskWriteError;
    case ERROR_READ_FAULT:
      return kReadFault;
    case ERROR_WRITE_FAULT:
      return kWriteFault;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    default:
      return kAccessDenied;
  }
}

int WideToUtf8(const wchar_t* text, char* out, int capacity) {
  int length = 0;
  for (const wchar_t* p = text; *p != 0; ++p) {
    char bytes[3];
    int n;
    const unsigned c = static_cast<unsigned>(*p);
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | c >> 6);
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else {
      // A surrogate half stands for itself, as three bytes; the names the
      // program builds are CP437 and never hold one.
      bytes[0] = static_cast<char>(0xE0 | c >> 12);
      bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    }
    if (length + n >= capacity) break;
    std::memcpy(out + length, bytes, n);
    length += n;
  }
  if (capacity > 0) out[length] = '\0';
  return length;
}

void DescribeDrive(std::string_view dosName, HostLines& lines) {
  const char* name = dosName.data();
  if (dosName.size() < 2 || name[1] != ':' || !IsAsciiLetter(static_cast<unsigned char>(name[0]))) return;
  const char letter = static_cast<char>(AsciiUpper(static_cast<unsigned char>(name[0])));
  wchar_t folder[kWidePathCapacity];
  char value[3 * kWidePathCapacity];
  int length;
  // No variable: the PC's own drive, which needs no note.
  if (!DriveFolder(letter, folder, kWidePathCapacity, &length)) return;
  const DWORD attributes = GetFileAttributesW(folder);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
  char variable[] = "PELORVAN_DRIVE_?";
  variable[sizeof variable - 2] = letter;
  HostWords& line = lines.Begin();
  line.Text(variable);
  line.Text("=");
  line.HostText(std::string_view(value, WideToUtf8(folder, value, sizeof value)));
  line.Text(" names no folder: ");
  line.Text(error == ERROR_DIRECTORY                                          ? "it is not a folder"
            : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "there is no such folder"
            : error == ERROR_ACCESS_DENIED                                   ? "access denied"
                                                                             : "it cannot be reached");
  lines.Keep();
}

void DescribeHostPath(std::string_view dosName, HostWords& line, HostLines& lines) {
  WidePath path;
  wchar_t full[kWidePathCapacity];
  char utf8[3 * kWidePathCapacity];
  if (MapDosName(dosName, path) != kDosOk) {
    line.Text("a host path too long for the host");
    return;
  }
  const DWORD n = GetFullPathNameW(path.text, kWidePathCapacity, full, nullptr);
  const wchar_t* shown = n > 0 && n < static_cast<DWORD>(kWidePathCapacity) ? full : path.text;
  line.HostText(std::string_view(utf8, WideToUtf8(shown, utf8, sizeof utf8)));
  DescribeDrive(dosName, lines);
}

int HostPathOf(std::string_view name, char* out, int capacity) {
  if (capacity <= 0) return kAccessDenied;
  out[0] = '\0';
  WidePath path;
  wchar_t full[kWidePathCapacity];
  const int code = MapDosName(name, path);
  if (code != kDosOk) return code;
  // The full path as the host spells it where it exists (Windows matches
  // names in any case), the rest as written.
  const DWORD n = GetFullPathNameW(path.text, kWidePathCapacity, full, nullptr);
  const wchar_t* shown = n > 0 && n < static_cast<DWORD>(kWidePathCapacity) ? full : path.text;
  WideToUtf8(shown, out, capacity);
  return kDosOk;
}

void ResetNames() { currentDrive = kUnknownDrive; }

}  // namespace kavel
