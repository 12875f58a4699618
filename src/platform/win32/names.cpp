// Host paths for the W API, with no allocation: the path is built in the
// caller's fixed buffer.
#include "platform/win32/names.h"

#include <cstdint>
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
  const std::string_view drive = path.text.substr(0, static_cast<size_t>(path.dosFrom));
  const std::string_view dos = path.text.substr(drive.size());
  const int n = Utf8ToWide(drive, out.text, kWidePathCapacity);
  if (n < 0 || static_cast<size_t>(n) + dos.size() >= static_cast<size_t>(kWidePathCapacity)) return kAccessDenied;
  out.length = n;
  for (const char c : dos) out.text[out.length++] = Cp437ToWide(static_cast<unsigned char>(c));
  out.text[out.length] = 0;
  return kDosOk;
}

int Utf8ToWide(std::string_view text, wchar_t* out, int capacity) {
  int length = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int more = lead < 0x80 ? 0 : lead >= 0xC2 && lead < 0xE0 ? 1 : lead >= 0xE0 && lead < 0xF0 ? 2
                     : lead >= 0xF0 && lead < 0xF5 ? 3 : -1;
    if (more < 0 || text.size() - i <= static_cast<size_t>(more)) return -1;
    uint32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      c = c << 6 | (next & 0x3F);
    }
    // No longer form than the character needs, and nothing past U+10FFFF.
    if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF))) return -1;
    const int units = c >= 0x10000 ? 2 : 1;
    if (length + units >= capacity) return -1;
    if (units == 2) {
      out[length++] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out[length++] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[length++] = static_cast<wchar_t>(c);
    }
    i += static_cast<size_t>(more) + 1;
  }
  if (capacity > 0) out[length] = 0;
  return length;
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
    char bytes[4];
    int n;
    const unsigned c = static_cast<unsigned>(*p);
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      n = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | c >> 6);
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      n = 2;
    } else if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      // A pair of surrogates is the one character it stands for.
      const unsigned pair = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(p[1]) - 0xDC00);
      bytes[0] = static_cast<char>(0xF0 | pair >> 18);
      bytes[1] = static_cast<char>(0x80 | (pair >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (pair >> 6 & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (pair & 0x3F));
      n = 4;
    } else {
      // A surrogate half on its own (a name Windows allows, no character)
      // stands for itself, as three bytes, which Utf8ToWide reads back.
      bytes[0] = static_cast<char>(0xE0 | c >> 12);
      bytes[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      n = 3;
    }
    if (length + n >= capacity) break;
    std::memcpy(out + length, bytes, n);
    length += n;
    if (n == 4) ++p;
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
