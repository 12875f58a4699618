// Host paths for the system calls, with no allocation: the path is built
// in the caller's fixed buffer, and the file system is asked only when a
// name does not exist as spelled (see files.cpp, which tries the exact
// path first).
#include "platform/posix/names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/host_files.h"
#include "platform/host_words.h"

namespace kavel {
namespace {

unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool SameIgnoringCase(const char* a, const char* b, int length) {
  for (int i = 0; i < length; ++i) {
    if (AsciiUpper(static_cast<unsigned char>(a[i])) != AsciiUpper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A path under construction in a fixed buffer. `floor` is the length that
// ".." never cuts below: the end of the root the components hang from.
struct PathBuilder {
  char* out;
  int length;
  int floor;
  bool overflow;
};

void Append(PathBuilder& b, const char* s, int n) {
  if (b.length + n >= kHostPathCapacity) {
    b.overflow = true;
    return;
  }
  std::memcpy(b.out + b.length, s, n);
  b.length += n;
}

void AddComponent(PathBuilder& b, const char* s, int n, bool keepClimb) {
  if (n == 1 && s[0] == '.') return;
  if (n == 2 && s[0] == '.' && s[1] == '.') {
    if (b.length > b.floor) {
      int p = b.length - 1;
      while (p >= b.floor && b.out[p] != '/') --p;
      b.length = p >= b.floor ? p : b.floor;
      return;
    }
    // At the root: a drive's root (and "/") stays; a relative path climbs
    // above the working directory, and what it climbed is root from now on.
    if (!keepClimb) return;
  }
  if (b.length > 0 && b.out[b.length - 1] != '/') Append(b, "/", 1);
  Append(b, s, n);
  if (keepClimb && n == 2 && s[0] == '.' && s[1] == '.') b.floor = b.length;
}

// Adds the components of `s`.
void AddComponents(PathBuilder& b, const char* s, int n, bool dosSeparators, bool keepClimb) {
  int i = 0;
  while (i < n) {
    int start = i;
    while (i < n && s[i] != '/' && !(dosSeparators && s[i] == '\\')) ++i;
    if (i > start) AddComponent(b, s + start, i - start, keepClimb);
    ++i;
  }
}

// Starts `b` at a host path as the host reads it: "/" separates, an
// absolute path hangs from "/", a relative one from the working directory.
void StartHostPath(PathBuilder& b, const char* hostPath, int n) {
  if (n > 0 && hostPath[0] == '/') {
    Append(b, "/", 1);
    b.floor = 1;
    AddComponents(b, hostPath, n, false, false);
  } else {
    AddComponents(b, hostPath, n, false, true);
  }
}

// A host path taken as it stands: nothing mapped, nothing found in another
// case (the walk takes every component as spelled); 3 for an empty path
// or one holding NUL, 5 for one too long for the host.
int TakeHostPath(std::string_view name, PosixPath& path) {
  if (name.empty() || std::memchr(name.data(), '\0', name.size()) != nullptr) return kPathNotFound;
  if (name.size() >= static_cast<size_t>(kHostPathCapacity)) return kAccessDenied;
  std::memcpy(path.text, name.data(), name.size());
  path.text[name.size()] = '\0';
  path.length = static_cast<int>(name.size());
  path.base = path.length;
  int p = path.length;
  while (p > 0 && path.text[p - 1] != '/') --p;
  path.lastStart = p < path.length ? p : -1;
  return kDosOk;
}

// `text` (`n` bytes) NUL-terminated in `out` (kHostPathCapacity bytes);
// false when it does not fit.
bool Terminated(const char* text, size_t n, char* out) {
  if (n >= static_cast<size_t>(kHostPathCapacity)) return false;
  std::memcpy(out, text, n);
  out[n] = '\0';
  return true;
}

// Writes the `n` bytes of `s` at `*at` in `out` (`capacity` bytes), as many
// as fit with the NUL after them.
void Put(const char* s, size_t n, char* out, int capacity, int* at) {
  const size_t room = static_cast<size_t>(capacity - 1 - *at);
  if (n > room) n = room;
  std::memcpy(out + *at, s, n);
  *at += static_cast<int>(n);
  out[*at] = '\0';
}

}  // namespace

int ToPosixPath(const HostPath& hostPath, PosixPath& path) {
  if (hostPath.dosFrom == kAsItStands) return TakeHostPath(hostPath.text, path);
  const char* name = hostPath.text.data() + hostPath.dosFrom;
  const int n = static_cast<int>(hostPath.text.size()) - hostPath.dosFrom;

  PathBuilder b{path.text, 0, 0, false};
  bool keepClimb = false;
  if (hostPath.dosFrom > 0) {
    // The drive's directory: the DOS part never climbs above it.
    StartHostPath(b, hostPath.text.data(), hostPath.dosFrom);
    b.floor = b.length;
  } else if (n >= 1 && (name[0] == '\\' || name[0] == '/')) {
    Append(b, "/", 1);
    b.floor = 1;
  } else {
    keepClimb = true;
  }
  AddComponents(b, name, n, true, keepClimb);
  if (b.overflow) return kAccessDenied;

  if (b.length == 0) {
    path.text[0] = '.';
    b.length = 1;
    b.floor = 1;
  }
  path.text[b.length] = '\0';
  path.length = b.length;
  if (b.length > b.floor) {
    path.base = path.text[b.floor] == '/' ? b.floor + 1 : b.floor;
    int p = b.length - 1;
    while (p >= path.base && path.text[p] != '/') --p;
    path.lastStart = p + 1;
  } else {
    path.base = b.length;
    path.lastStart = -1;
  }
  return kDosOk;
}

int DosCodeFor(int hostErrno, HostStage stage) {
  switch (hostErrno) {
    case 0:
      return kDosOk;
    case ENOENT:
      return stage == HostStage::kFile ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:  // a full quota is a full disk to the user
      return kDiskWriteError;
    case EIO:
      return stage == HostStage::kWrite ? kWriteFault : kReadFault;
    default:
      return kAccessDenied;
  }
}

void CopyDirectoryOf(const PosixPath& path, int componentStart, char* out) {
  if (componentStart == 0) {
    std::memcpy(out, ".", 2);
  } else if (componentStart == 1 && path.text[0] == '/') {
    std::memcpy(out, "/", 2);
  } else {
    std::memcpy(out, path.text, componentStart - 1);
    out[componentStart - 1] = '\0';
  }
}

int FindInDirectoryAt(int dirFd, char* name, int length) {
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return errno;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    const int error = errno;
    close(listFd);
    return error;
  }
  char best[NAME_MAX + 1];
  bool found = false;
  bool exact = false;
  errno = 0;
  while (dirent* entry = readdir(d)) {
    const char* candidate = entry->d_name;
    if (std::strlen(candidate) != static_cast<size_t>(length)) continue;
    if (std::memcmp(candidate, name, static_cast<size_t>(length)) == 0) {
      exact = true;
      break;
    }
    if (SameIgnoringCase(candidate, name, length) && (!found || std::strcmp(candidate, best) < 0)) {
      std::memcpy(best, candidate, static_cast<size_t>(length) + 1);
      found = true;
    }
  }
  const int error = errno;
  closedir(d);
  if (exact) return 0;
  if (error != 0) return error;
  if (!found) return ENOENT;
  std::memcpy(name, best, static_cast<size_t>(length));
  return 0;
}

int FindInDirectory(const char* dir, char* name, int length) {
  const int dirFd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return errno;
  const int error = FindInDirectoryAt(dirFd, name, length);
  close(dirFd);
  return error;
}

int ResolveComponents(PosixPath& path, bool includeLast) {
  char dir[kHostPathCapacity];
  int start = path.base;
  while (start < path.length) {
    int end = start;
    while (end < path.length && path.text[end] != '/') ++end;
    bool last = end == path.length;
    if (last && !includeLast) break;
    char saved = path.text[end];
    path.text[end] = '\0';
    bool present = faccessat(AT_FDCWD, path.text, F_OK, 0) == 0;
    path.text[end] = saved;
    if (!present) {
      CopyDirectoryOf(path, start, dir);
      int error = FindInDirectory(dir, path.text + start, end - start);
      if (error != 0) return DosCodeFor(error, last ? HostStage::kFile : HostStage::kDirectory);
    }
    start = end + 1;
  }
  return kDosOk;
}

bool HasWildcards(std::string_view component) {
  return component.find_first_of("*?") != std::string_view::npos;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t starAt = std::string_view::npos;  // pattern position after the last "*"
  size_t starName = 0;                     // where that "*" began in the name
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = ++p;
      starName = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || AsciiUpper(static_cast<unsigned char>(pattern[p])) ==
                                         AsciiUpper(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// --- What the DOS names ask of the host (host_files.h, host_words.h). ---

namespace {

bool ContainsDirectory(const char* root, int rootLength, const char* dir) {
  if (rootLength == 1 && root[0] == '/') return true;
  return std::strncmp(root, dir, rootLength) == 0 && (dir[rootLength] == '\0' || dir[rootLength] == '/');
}

// The environment entry ("NAME=value") whose name is `variable` spelled in
// another case, or nullptr: PELORVAN_DRIVE_c or pelorvan_drive_c for
// PELORVAN_DRIVE_C, which the mapping never reads.
const char* OtherSpelling(const char* variable) {
  const int length = static_cast<int>(std::strlen(variable));
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* e = *entry;
    if (std::strncmp(e, variable, length) == 0) continue;  // the very name
    if (SameIgnoringCase(e, variable, length) && e[length] == '=') return e;
  }
  return nullptr;
}

void NoteWorkingDirectory(HostWords& line) {
  char cwd[kHostPathCapacity];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    line.Text(".");
    return;
  }
  line.HostText(cwd);
}

}  // namespace

// Compared both as written and with its links resolved, as the working
// directory always is. This and the rest below run once a run, or only for
// a note, and are compiled for size (cold), as the DOS names' are.
[[gnu::cold]] bool HoldsWorkingDirectory(const HostPath& directory, int* length, char* below, int capacity) {
  char cwd[kHostPathCapacity];
  char absolute[kHostPathCapacity];
  char real[kHostPathCapacity];
  if (getcwd(cwd, sizeof cwd) == nullptr || directory.text.empty()) return false;
  const char* value = directory.text.data();
  const int n = static_cast<int>(directory.text.size());
  PathBuilder b{absolute, 0, 0, false};
  if (value[0] == '/') {
    StartHostPath(b, value, n);
  } else {
    StartHostPath(b, cwd, static_cast<int>(std::strlen(cwd)));
    AddComponents(b, value, n, false, false);
  }
  if (b.overflow) return false;
  absolute[b.length] = '\0';
  int best = -1;
  if (ContainsDirectory(absolute, b.length, cwd)) best = b.length;
  if (realpath(absolute, real) != nullptr) {
    const int realLength = static_cast<int>(std::strlen(real));
    if (realLength > best && ContainsDirectory(real, realLength, cwd)) best = realLength;
  }
  if (best < 0) return false;
  *length = best;
  int at = 0;
  if (capacity > 0) Put(cwd + best, std::strlen(cwd + best), below, capacity, &at);
  return true;
}

[[gnu::cold]] int FoundHostPath(const HostPath& hostPath, bool absolute, char* out, int capacity) {
  if (capacity <= 0) return kAccessDenied;
  out[0] = '\0';
  PosixPath path;
  const int code = ToPosixPath(hostPath, path);
  if (code != kDosOk) return code;
  ResolveComponents(path, true);
  int at = 0;
  const bool workingDirectory = path.length == 1 && path.text[0] == '.';
  if (absolute && path.text[0] != '/') {
    char cwd[kHostPathCapacity];
    if (getcwd(cwd, sizeof cwd) == nullptr) std::memcpy(cwd, ".", 2);
    Put(cwd, std::strlen(cwd), out, capacity, &at);
    if (workingDirectory) return kDosOk;
    Put("/", 1, out, capacity, &at);
  }
  Put(path.text, static_cast<size_t>(path.length), out, capacity, &at);
  return kDosOk;
}

[[gnu::cold]] bool SayDirectoryProblem(const HostPath& directory, HostWords& line) {
  char value[kHostPathCapacity];
  if (!Terminated(directory.text.data(), directory.text.size(), value)) value[0] = '\0';
  struct stat st;
  const bool found = stat(value, &st) == 0;
  if (found && S_ISDIR(st.st_mode)) return false;
  const int error = found ? ENOTDIR : errno;
  line.HostText(directory.text);
  if (value[0] != '/') {
    line.Text(" (from ");
    NoteWorkingDirectory(line);
    line.Text(")");
  }
  line.Text(" names no directory: ");
  line.Text(found              ? "it is not a directory"
            : error == ENOENT  ? "there is no such directory"
            : error == ENOTDIR ? "a part of the path is not a directory"
            : error == EACCES  ? "access denied"
                               : "it cannot be reached");
  return true;
}

[[gnu::cold]] EmptyVariable WhyEmpty(std::string_view variable, std::string_view* other) {
  char name[256];
  if (variable.size() >= sizeof name) return EmptyVariable::kUnset;
  std::memcpy(name, variable.data(), variable.size());
  name[variable.size()] = '\0';
  if (const char* entry = OtherSpelling(name)) {
    *other = std::string_view(entry, variable.size());
    return EmptyVariable::kOtherCase;
  }
  return std::getenv(name) != nullptr ? EmptyVariable::kEmpty : EmptyVariable::kUnset;
}

}  // namespace kavel
