// Host paths for the W API, with no allocation: the path is built in the
// caller's fixed buffer.
#include "platform/win32/names.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/host_words.h"

namespace kavel {
namespace {

wchar_t WideUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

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

// A host path in the ANSI code page, as the C runtime hands it over, in
// UTF-16 as it stands; 3 for an empty one or one holding NUL, 5 for one
// that does not fit or is not text in that code page.
int TakeHostPath(std::string_view name, WidePath& path) {
  if (name.empty() || std::memchr(name.data(), '\0', name.size()) != nullptr) return kPathNotFound;
  if (name.size() >= static_cast<size_t>(kWidePathCapacity)) return kAccessDenied;
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                    path.text, kWidePathCapacity - 1);
  if (n <= 0) return kAccessDenied;
  path.text[n] = 0;
  path.length = n;
  return kDosOk;
}

// The full path of `path` as Windows spells it, in `full`; `path` itself
// when it has none that fits.
const wchar_t* Shown(const WidePath& path, wchar_t* full) {
  const DWORD n = GetFullPathNameW(path.text, kWidePathCapacity, full, nullptr);
  return n > 0 && n < static_cast<DWORD>(kWidePathCapacity) ? full : path.text;
}

}  // namespace

int ToWidePath(const HostPath& path, WidePath& out) {
  if (path.dosFrom == kAsItStands) return TakeHostPath(path.text, out);
  if (path.text.size() >= static_cast<size_t>(kWidePathCapacity)) return kAccessDenied;
  out.length = 0;
  for (const char c : path.text) out.text[out.length++] = Cp437ToWide(static_cast<unsigned char>(c));
  out.text[out.length] = 0;
  return kDosOk;
}

wchar_t Cp437ToWide(unsigned char c) {
  return c < 0x80 && c >= 0x20 ? static_cast<wchar_t>(c) : static_cast<wchar_t>(Cp437ToUnicode(c));
}

unsigned char WideToCp437(wchar_t w) {
  if (w < 0x80) return static_cast<unsigned char>(w);
  for (int c = 0x80; c < 0x100; ++c)
    if (static_cast<wchar_t>(Cp437ToUnicode(static_cast<unsigned char>(c))) == w) return static_cast<unsigned char>(c);
  return '?';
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

// --- What the DOS names ask of the host (host_files.h, host_words.h). ---

bool HoldsWorkingDirectory(const HostPath& directory, int* length, char* below, int capacity) {
  wchar_t cwd[kWidePathCapacity];
  WidePath folder;
  wchar_t full[kWidePathCapacity];
  const DWORD n = GetCurrentDirectoryW(kWidePathCapacity, cwd);
  if (n == 0 || n >= kWidePathCapacity || ToWidePath(directory, folder) != kDosOk) return false;
  const DWORD fullLength = GetFullPathNameW(folder.text, kWidePathCapacity, full, nullptr);
  if (fullLength == 0 || fullLength >= kWidePathCapacity) return false;
  if (!ContainsDirectory(full, static_cast<int>(fullLength), cwd)) return false;
  *length = static_cast<int>(fullLength);
  WideToUtf8(cwd + fullLength, below, capacity);
  return true;
}

// Windows matches names in any case: the full path as the host spells it
// where it exists, the rest as written, and always absolute.
int FoundHostPath(const HostPath& path, bool, char* out, int capacity) {
  if (capacity <= 0) return kAccessDenied;
  out[0] = '\0';
  WidePath wide;
  wchar_t full[kWidePathCapacity];
  const int code = ToWidePath(path, wide);
  if (code != kDosOk) return code;
  WideToUtf8(Shown(wide, full), out, capacity);
  return kDosOk;
}

bool SayDirectoryProblem(const HostPath& directory, HostWords& line) {
  WidePath folder;
  char value[3 * kWidePathCapacity];
  if (ToWidePath(directory, folder) != kDosOk) return false;
  const DWORD attributes = GetFileAttributesW(folder.text);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
  line.HostText(std::string_view(value, WideToUtf8(folder.text, value, sizeof value)));
  line.Text(" names no folder: ");
  line.Text(error == ERROR_DIRECTORY                                          ? "it is not a folder"
            : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "there is no such folder"
            : error == ERROR_ACCESS_DENIED                                   ? "access denied"
                                                                             : "it cannot be reached");
  return true;
}

// The environment of Windows finds a variable under any case of its name.
EmptyVariable WhyEmpty(std::string_view, std::string_view*) { return EmptyVariable::kUnset; }

}  // namespace kavel
