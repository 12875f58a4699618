// DOS names to host paths, with no allocation: the path is built in the
// caller's buffer, and the host is asked only for the working directory,
// once, when a name first needs the current drive.
#include "pc/dos_names.h"

#include <cstring>

#include "pc/climb.h"
#include "platform/doserror.h"
#include "platform/host.h"

namespace kavel {
namespace {

// The current drive: 0 none, 'A'..'Z', or kUnknownDrive until first needed;
// and how many levels below its root the working directory lies. Kept for
// the run (the working directory never changes in one) until
// ForgetCurrentDrive.
constexpr int kUnknownDrive = -1;
int currentDrive = kUnknownDrive;
int currentLevels = 0;

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// True when `name` begins with a drive ("C:"), either case.
bool OnDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' && IsAsciiLetter(static_cast<unsigned char>(name[0]));
}
char DriveLetter(std::string_view name) { return static_cast<char>(AsciiUpper(static_cast<unsigned char>(name[0]))); }

// The variable that maps drive `letter`, NUL-terminated.
struct DriveVariable {
  explicit DriveVariable(char letter) { name[sizeof name - 2] = letter; }
  char name[17] = "PELORVAN_DRIVE_?";
  std::string_view View() const { return std::string_view(name, sizeof name - 1); }
};

// The directory drive `letter` is mapped to, in the host's spelling (a
// folder's name may hold letters CP437 lacks); empty when it is not.
std::string_view DriveDirectory(char letter) { return GetEnvHostPath(DriveVariable(letter).View()); }

HostPath DirectoryPath(std::string_view directory) {
  return HostPath{directory, static_cast<int>(directory.size())};
}

// The mapped drive whose directory holds the working directory, the
// longest such; 0 when there is none. `levels` is how far below that
// drive's root the working directory lies. Asked once a run at most, and
// compiled for size (cold), as are the notes' words below: the run's
// resident memory counts every 64 KiB of the program the kernel maps in
// around a page it touches, so its code is kept no larger than it needs.
[[gnu::cold]] int FindCurrentDrive(int& levels) {
  char below[kMappedNameCapacity];
  int best = 0;
  int bestLength = -1;
  levels = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string_view directory = DriveDirectory(letter);
    int length;
    if (directory.empty() || !HoldsWorkingDirectory(DirectoryPath(directory), &length, below, sizeof below)) {
      continue;
    }
    if (length > bestLength) {
      best = letter;
      bestLength = length;
      levels = LevelsIn(below);
    }
  }
  return best;
}

int CurrentDrive() {
  if (currentDrive == kUnknownDrive) currentDrive = FindCurrentDrive(currentLevels);
  return currentDrive;
}

// How far a relative name may climb above the working directory: to the
// root of the current drive, or as the host lets it off every mapped drive.
int RelativeClimb() { return CurrentDrive() == 0 ? kUnlimitedClimb : currentLevels; }

// Appends `n` bytes of `s`; false when they do not fit.
bool Append(MappedName& out, const char* s, int n) {
  if (out.length + n >= kMappedNameCapacity) return false;
  std::memcpy(out.text + out.length, s, static_cast<size_t>(n));
  out.length += n;
  return true;
}

// Appends the name `s` (n bytes) as it stands, less each ".." that `limit`
// drops and the separator after it; false when it does not fit.
bool AppendName(MappedName& out, const char* s, int n, ClimbLimit& limit) {
  int start = 0;
  while (start < n) {
    int end = start;
    while (end < n && !IsSeparator(s[end])) ++end;
    const int next = end < n ? end + 1 : end;
    if (limit.Keeps(std::string_view(s + start, end - start)) && !Append(out, s + start, next - start)) return false;
    start = next;
  }
  return true;
}

// Starts `out` at drive directory `directory`: the DOS part follows it.
bool StartAt(MappedName& out, std::string_view directory) {
  if (!Append(out, directory.data(), static_cast<int>(directory.size()))) return false;
  out.dosFrom = out.length;
  return true;
}

}  // namespace

int MapDosName(std::string_view dosName, const HostFiles& host, MappedName& out) {
  const char* name = dosName.data();
  int n = dosName.size() < static_cast<size_t>(kMaxDosName) ? static_cast<int>(dosName.size()) : kMaxDosName;
  if (const void* nul = std::memchr(name, '\0', static_cast<size_t>(n))) {
    n = static_cast<int>(static_cast<const char*>(nul) - name);
  }
  out.length = 0;
  out.dosFrom = 0;
  ClimbLimit limit(kUnlimitedClimb);
  if (OnDrive(std::string_view(name, static_cast<size_t>(n)))) {
    const std::string_view directory = DriveDirectory(DriveLetter(dosName));
    if (directory.empty()) {
      // The host's own drive of that letter, where it has one, reads the
      // name as it stands.
      if (!host.HasDriveLetters()) return kPathNotFound;
    } else {
      if (!StartAt(out, directory)) return kAccessDenied;
      name += 2;
      n -= 2;
      // "C:TG" on a mapped drive is "C:\TG": a program run by the nightly
      // job has no current directory of its own on the board's drive.
      if (n > 0 && !IsSeparator(name[0]) && !IsSeparator(directory.back()) && !Append(out, "\\", 1)) {
        return kAccessDenied;
      }
      limit = ClimbLimit(0);
    }
  } else if (n >= 1 && name[0] == '\\' && !(host.HasDriveLetters() && n >= 2 && name[1] == '\\')) {
    // ("\\server\share" on a host with drive letters is the host's own.)
    const int drive = CurrentDrive();
    if (drive != 0 && !StartAt(out, DriveDirectory(static_cast<char>(drive)))) return kAccessDenied;
    limit = ClimbLimit(0);
  } else if (n >= 1 && !IsSeparator(name[0])) {
    // A relative name; the current drive is looked for only when it climbs.
    if (ClimbOf(std::string_view(name, static_cast<size_t>(n))) > 0) limit = ClimbLimit(RelativeClimb());
  }
  if (!AppendName(out, name, n, limit)) return kAccessDenied;
  // Nothing left of a relative name ("..", at the drive's root): the
  // working directory itself.
  if (out.length == 0 && n > 0) Append(out, ".", 1);
  out.text[out.length] = '\0';
  return kDosOk;
}

void ForgetCurrentDrive() { currentDrive = kUnknownDrive; }

int HostPathOf(std::string_view name, char* out, int capacity) {
  if (capacity <= 0) return kAccessDenied;
  out[0] = '\0';
  MappedName mapped;
  HostFiles& host = CurrentHostFiles();
  const int code = MapDosName(name, host, mapped);
  if (code != kDosOk) return code;
  // A missing component stops the walk; what was found keeps its spelling.
  return host.SpelledPath(mapped.Path(), false, out, capacity);
}

[[gnu::cold]] void DescribeDrive(std::string_view dosName, HostLines& lines) {
  if (!OnDrive(dosName)) return;
  const char drive[2] = {DriveLetter(dosName), ':'};
  const DriveVariable variable(drive[0]);
  const std::string_view directory = DriveDirectory(drive[0]);
  if (!directory.empty()) {
    HostWords& line = lines.Begin();
    line.Text(variable.View());
    line.Text("=");
    if (SayDirectoryProblem(DirectoryPath(directory), line)) lines.Keep();
    return;
  }
  // No variable on a host with drive letters: its own drive, which needs
  // no note.
  if (CurrentHostFiles().HasDriveLetters()) return;
  HostWords& line = lines.Begin();
  line.Text("drive ");
  line.Text(std::string_view(drive, 2));
  line.Text(" is not mapped: set ");
  line.Text(variable.View());
  line.Text(" to the directory that stands for ");
  line.Text(std::string_view(drive, 2));
  std::string_view other;
  switch (WhyEmpty(variable.View(), &other)) {
    case EmptyVariable::kOtherCase:
      line.Text(" (");
      line.HostText(other);
      line.Text(" is set, but the name is read in capitals only)");
      break;
    case EmptyVariable::kEmpty:
      line.Text(" (it is set, but empty)");
      break;
    case EmptyVariable::kUnset:
      break;
  }
  lines.Keep();
}

[[gnu::cold]] void DescribeHostPath(std::string_view dosName, HostWords& line, HostLines& lines) {
  MappedName mapped;
  HostFiles& host = CurrentHostFiles();
  const int code = MapDosName(dosName, host, mapped);
  if (code == kPathNotFound) {
    const char drive[2] = {DriveLetter(dosName), ':'};
    line.Text("drive ");
    line.Text(std::string_view(drive, 2));
    line.Text(" is not mapped");
    DescribeDrive(dosName, lines);
    return;
  }
  // The path made absolute, as the file system spells it as far as it exists.
  char found[2 * kMappedNameCapacity];
  if (code != kDosOk || host.SpelledPath(mapped.Path(), true, found, sizeof found) != kDosOk) {
    line.Text("a host path too long for the host");
    return;
  }
  line.HostText(found);
  DescribeDrive(dosName, lines);
}

}  // namespace kavel
