// DOS names to host paths, with no allocation: the path is built in the
// caller's fixed buffer, and the file system is asked only when a name does
// not exist as spelled (see files.cpp, which tries the exact path first).
#include "platform/posix/names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/climb.h"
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

// Adds the components of `s`; with a `limit`, only those it keeps.
void AddComponents(PathBuilder& b, const char* s, int n, bool dosSeparators, bool keepClimb,
                   ClimbLimit* limit = nullptr) {
  int i = 0;
  while (i < n) {
    int start = i;
    while (i < n && s[i] != '/' && !(dosSeparators && s[i] == '\\')) ++i;
    if (i > start && (limit == nullptr || limit->Keeps(std::string_view(s + start, i - start)))) {
      AddComponent(b, s + start, i - start, keepClimb);
    }
    ++i;
  }
}

// Starts `b` at a host path as the host reads it: "/" separates, an
// absolute path hangs from "/", a relative one from the working directory.
void StartHostPath(PathBuilder& b, const char* hostPath) {
  int n = static_cast<int>(std::strlen(hostPath));
  if (hostPath[0] == '/') {
    Append(b, "/", 1);
    b.floor = 1;
    AddComponents(b, hostPath, n, false, false);
  } else {
    AddComponents(b, hostPath, n, false, true);
  }
}

// The host directory of drive `letter`, or nullptr when it is not mapped.
const char* DriveDirectory(char letter) {
  char variable[] = "PELORVAN_DRIVE_?";
  variable[sizeof variable - 2] = letter;
  const char* value = std::getenv(variable);
  return value && *value ? value : nullptr;
}

bool ContainsDirectory(const char* root, int rootLength, const char* dir) {
  if (rootLength == 1 && root[0] == '/') return true;
  return std::strncmp(root, dir, rootLength) == 0 && (dir[rootLength] == '\0' || dir[rootLength] == '/');
}

// The mapped drive whose directory holds the working directory, the
// longest such (compared both as written and with its links resolved, as
// the working directory always is); 0 when there is none. `levels` is how
// far below that drive's root the working directory lies.
int FindCurrentDrive(int& levels) {
  char cwd[kHostPathCapacity];
  char absolute[kHostPathCapacity];
  char real[kHostPathCapacity];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 0;
  int best = 0;
  int bestLength = -1;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* value = DriveDirectory(letter);
    if (value == nullptr) continue;
    PathBuilder b{absolute, 0, 0, false};
    StartHostPath(b, value[0] == '/' ? value : cwd);
    if (value[0] != '/') AddComponents(b, value, static_cast<int>(std::strlen(value)), false, false);
    if (b.overflow) continue;
    absolute[b.length] = '\0';
    int length = -1;
    if (ContainsDirectory(absolute, b.length, cwd)) length = b.length;
    if (realpath(absolute, real) != nullptr) {
      int realLength = static_cast<int>(std::strlen(real));
      if (realLength > length && ContainsDirectory(real, realLength, cwd)) length = realLength;
    }
    if (length > bestLength) {
      best = letter;
      bestLength = length;
    }
  }
  levels = best == 0 ? 0 : LevelsIn(cwd + bestLength);
  return best;
}

int CurrentDrive() {
  if (currentDrive == kUnknownDrive) currentDrive = FindCurrentDrive(currentLevels);
  return currentDrive;
}

// How far a relative name may climb above the working directory: to the
// root of the current drive, or without end off every mapped drive.
int RelativeClimb() { return CurrentDrive() == 0 ? kUnlimitedClimb : currentLevels; }

// Starts `b` at the directory of drive `letter`; false when it is unmapped.
bool StartAtDrive(PathBuilder& b, char letter) {
  const char* dir = DriveDirectory(letter);
  if (dir == nullptr) return false;
  StartHostPath(b, dir);
  b.floor = b.length;
  return true;
}

}  // namespace

int MapDosName(std::string_view dosName, HostPath& path) {
  const char* name = dosName.data();
  int n = dosName.size() < static_cast<size_t>(kMaxDosName) ? static_cast<int>(dosName.size()) : kMaxDosName;
  if (const void* nul = std::memchr(name, '\0', n)) n = static_cast<int>(static_cast<const char*>(nul) - name);

  PathBuilder b{path.text, 0, 0, false};
  bool keepClimb = false;
  ClimbLimit limit(kUnlimitedClimb);  // drives and "/" keep their own floor
  if (n >= 2 && name[1] == ':' && IsAsciiLetter(static_cast<unsigned char>(name[0]))) {
    if (!StartAtDrive(b, static_cast<char>(AsciiUpper(static_cast<unsigned char>(name[0]))))) {
      return kPathNotFound;
    }
    name += 2;
    n -= 2;
  } else if (n >= 1 && name[0] == '\\') {
    int drive = CurrentDrive();
    if (drive == 0 || !StartAtDrive(b, static_cast<char>(drive))) {
      Append(b, "/", 1);
      b.floor = 1;
    }
  } else if (n >= 1 && name[0] == '/') {
    Append(b, "/", 1);
    b.floor = 1;
  } else {
    keepClimb = true;
    // The current drive is looked for only when the name climbs at all.
    if (ClimbOf(std::string_view(name, n)) > 0) limit = ClimbLimit(RelativeClimb());
  }
  AddComponents(b, name, n, true, keepClimb, &limit);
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

void CopyDirectoryOf(const HostPath& path, int componentStart, char* out) {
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

int ResolveComponents(HostPath& path, bool includeLast) {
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

void ResetNames() { currentDrive = kUnknownDrive; }

// --- The host side of names, for notes (notes.h). ---

namespace {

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

void DescribeDrive(std::string_view dosName, HostLines& lines) {
  const char* name = dosName.data();
  if (dosName.size() < 2 || name[1] != ':' || !IsAsciiLetter(static_cast<unsigned char>(name[0]))) return;
  const char letter = static_cast<char>(AsciiUpper(static_cast<unsigned char>(name[0])));
  const char drive[2] = {letter, ':'};
  char variable[] = "PELORVAN_DRIVE_?";
  variable[sizeof variable - 2] = letter;
  HostWords& line = lines.Begin();
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    line.Text("drive ");
    line.Text(std::string_view(drive, 2));
    line.Text(" is not mapped: set ");
    line.Text(variable);
    line.Text(" to the directory that stands for ");
    line.Text(std::string_view(drive, 2));
    if (const char* other = OtherSpelling(variable)) {
      line.Text(" (");
      line.HostText(std::string_view(other, std::strlen(variable)));
      line.Text(" is set, but the name is read in capitals only)");
    } else if (value != nullptr) {
      line.Text(" (it is set, but empty)");
    }
    lines.Keep();
    return;
  }
  struct stat st;
  const bool found = stat(value, &st) == 0;
  if (found && S_ISDIR(st.st_mode)) return;
  const int error = found ? ENOTDIR : errno;
  line.Text(variable);
  line.Text("=");
  line.HostText(value);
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
  lines.Keep();
}

void DescribeHostPath(std::string_view dosName, HostWords& line, HostLines& lines) {
  HostPath path;
  const int code = MapDosName(dosName, path);
  if (code == kPathNotFound) {
    const char drive[2] = {static_cast<char>(AsciiUpper(static_cast<unsigned char>(dosName[0]))), ':'};
    line.Text("drive ");
    line.Text(std::string_view(drive, 2));
    line.Text(" is not mapped");
    DescribeDrive(dosName, lines);
    return;
  }
  if (code != kDosOk) {
    line.Text("a host path too long for the host");
    return;
  }
  // As far as it exists, the path as the file system spells it.
  if (faccessat(AT_FDCWD, path.text, F_OK, 0) != 0) ResolveComponents(path, true);
  if (path.text[0] != '/') {
    NoteWorkingDirectory(line);
    if (!(path.length == 1 && path.text[0] == '.')) line.Text("/");
  }
  if (!(path.length == 1 && path.text[0] == '.') || path.text[0] == '/') line.HostText(path.text);
  DescribeDrive(dosName, lines);
}

}  // namespace kavel
