// The host's file primitives (host_files.h) on a POSIX host.
//
// Nothing here allocates and the main path makes only the system calls it
// needs: an open tries the mapped path exactly (one open) and walks it
// case-insensitively only when that fails with ENOENT or ENOTDIR; a read at
// an offset is one pread, a regular file's size one lseek. Files are opened
// with O_NONBLOCK so that a FIFO or device under a board file's name gives
// an error instead of hanging a nightly job.
//
// A created file's place is settled once (target_directory.h): its
// directory is walked to an open handle, every link on the way checked,
// and every refusal, the temporary, its link and the final rename are
// decided and made on that handle, never on the path again.
//
// A created file is written to a temporary file in its directory and put
// in place by Commit, so a run that fails (or is broken off) while
// writing leaves the earlier file exactly as it was. Where the file system
// allows it the temporary is unnamed (O_TMPFILE) while it is written, and
// is linked under a hidden name ".NAME.xxxxxx" only when complete, then at
// once renamed over the target. Elsewhere it is a hidden file of that name
// from the start. Either way, while a temporary has a name, its directory
// handle and name are in the table of host files for the ending signals'
// handler to remove. What no process can clean up after is SIGKILL or a
// power cut in the moment between that link and the rename (with the named
// temporary, at any time while the file is written): a complete hidden
// ".NAME.xxxxxx" stays beside the bulletin; it is never read, and may be
// deleted at will.
#include "platform/host_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>  // snprintf
#include <cstring>

#include "platform/posix/names.h"
#include "platform/posix/target_directory.h"
#include "platform/posix/temporaries.h"
#include "platform/side_threads.h"

namespace kavel {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// What the host holds of one open file. All zero is an id that holds
// nothing (the table stays in zeroed memory, untouched until used);
// `held` says whether the descriptors are to be believed.
struct HostFile {
  bool held;
  int fd;
  bool regularFile;  // a regular file: Size uses lseek
  bool unnamed;      // the temporary is an O_TMPFILE, without a name until complete
  bool replaces;     // an existing file is replaced: its mode, owner and group are kept
  mode_t keptMode;
  uid_t keptOwner;
  gid_t keptGroup;
  bool dirDeviceKnown;  // dirDevice is the file system of dirFd
  dev_t dirDevice;
  // A created file's directory, held from the checks to the rename, and
  // its name there; the temporary is made in the same directory.
  int dirFd;
  char finalName[NAME_MAX + 1];
  // 1 while a temporary of ours exists under tempName in dirFd; the ending
  // signals' handler removes it then. Set only once tempName is complete.
  volatile sig_atomic_t tempNamed;
  char tempName[NAME_MAX + 1];
  // The host path the file was opened at, or a created file's target, for
  // the notes of its failures.
  char finalPath[kHostPathCapacity];
};

HostFile files[kHostFileCount];

bool unnamedAllowed = true;

// The working space of one primitive at a time, and the texts of the
// failure it returns (valid until the next primitive).
struct Scratch {
  PosixPath path;  // the name being opened, created or identified, as far as found
  char directory[kHostPathCapacity];
  char shown[2 * kHostPathCapacity];  // a failure's host path, made absolute
  char link[kHostPathCapacity];       // a refused link
  char owner[128];                    // its owner in words
  char passwd[8192];                  // /etc/passwd, read in pieces
};
Scratch scratch;
// The walk to a bulletin's directory: where it arrived, or why it failed
// (the link a refusal is about, for the note).
TargetPlace targetPlace;
PlaceFailure placeFailure;

// A failure on its way to its result: the DOS code and, where the code
// alone does not say it, why.
struct Fault {
  int code = kDosOk;
  FailureDetail detail = FailureDetail::kNone;
  explicit operator bool() const { return code != kDosOk; }
};

// True when the process runs under a file-size limit (ulimit -f): the
// limit, rather than the file system, is then what a write passed.
bool FileSizeLimitSet() {
  struct rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

FailureDetail DetailOf(int hostErrno) {
  switch (hostErrno) {
    case EROFS: return FailureDetail::kReadOnlyFiles;
    case ENAMETOOLONG: return FailureDetail::kNameTooLong;
    case ELOOP: return FailureDetail::kTooManyLinks;
    case EFBIG: return FileSizeLimitSet() ? FailureDetail::kFileSizeLimit : FailureDetail::kFileSystemSizeLimit;
    case EDQUOT: return FailureDetail::kQuota;
    default: return FailureDetail::kNone;
  }
}

// DosCodeFor, keeping the host's reason where the DOS code loses it.
Fault HostCode(int hostErrno, HostStage stage) { return Fault{DosCodeFor(hostErrno, stage), DetailOf(hostErrno)}; }

// A refusal of our own: 5, with its reason.
Fault Refuse(FailureDetail detail) { return Fault{kAccessDenied, detail}; }

// The path the system calls take for `name`; a name the host cannot take
// leaves `path` empty.
Fault TakePath(const HostPath& name, PosixPath& path) {
  const int code = ToPosixPath(name, path);
  if (code == kDosOk) return Fault{};
  path.text[0] = '\0';
  path.length = 0;
  return Fault{code, code == kPathNotFound ? FailureDetail::kNoHostPath : FailureDetail::kNameTooLong};
}

// `hostPath` as a failure gives it: from the working directory on when
// relative.
std::string_view Shown(const char* hostPath) {
  if (hostPath[0] == '\0' || hostPath[0] == '/' || getcwd(scratch.shown, kHostPathCapacity) == nullptr)
    return hostPath;
  const size_t length = std::strlen(scratch.shown);
  scratch.shown[length] = '/';
  std::memcpy(scratch.shown + length + 1, hostPath, std::strlen(hostPath) + 1);
  return scratch.shown;
}

// The result of `fault` at host path `hostPath`.
HostResult At(Fault fault, const char* hostPath) {
  HostResult result;
  if (!fault) return result;
  result.code = fault.code;
  result.detail = fault.detail;
  result.hostPath = Shown(hostPath);
  return result;
}

// Holds off the ending signals while a temporary's name and the flag that
// tells the handler about it are set together.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    FillEndingSignals(&set);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

void MarkTempNamed(HostFile& slot, bool named) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.tempNamed = named ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Gives a host file's place back (its directory closed); its descriptor
// is closed already.
void Free(HostFile& slot) {
  if (slot.held && slot.dirFd >= 0) close(slot.dirFd);
  slot.held = false;
  slot.fd = -1;
  slot.dirFd = -1;
}

// Takes the id's place for a new file: nothing open yet.
void Take(HostFile& slot) {
  slot.held = true;
  slot.fd = -1;
  slot.dirFd = -1;
  slot.regularFile = false;
  slot.unnamed = false;
  slot.replaces = false;
  slot.dirDeviceKnown = false;
}

// Opens `name` for reading: the exact host path first, then, when a
// component of its DOS part is not there as spelled, the case-insensitive
// walk. The host path is left in `path`. A sysop's host path is opened as
// it stands.
Fault OpenForReading(const HostPath& name, PosixPath& path, int* fd) {
  Fault fault = TakePath(name, path);
  if (fault) return fault;
  *fd = open(path.text, kReadFlags);
  if (*fd >= 0) return Fault{};
  if (name.dosFrom == kAsItStands || (errno != ENOENT && errno != ENOTDIR)) return HostCode(errno, HostStage::kFile);
  const int code = ResolveComponents(path, true);
  if (code != kDosOk) return Fault{code};
  *fd = open(path.text, kReadFlags);
  return *fd >= 0 ? Fault{} : HostCode(errno, HostStage::kFile);
}

// Writes all `length` bytes. A short write is followed by another for the
// rest, so a full disk or the file-size limit is told by the host's own
// error (ENOSPC, EFBIG) on the write that cannot go on.
Fault WriteAll(int fd, const unsigned char* bytes, int length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HostCode(errno, HostStage::kWrite);
    if (n == 0) return Fault{kDiskWriteError};  // nothing written, and no reason given: a full disk
    bytes += n;
    length -= static_cast<int>(n);
  }
  return Fault{};
}

// The key of a name in its directory: its ASCII letters in upper case.
void KeyOf(const char* name, int length, NameKey& key) {
  key.length = length < kNameKeyCapacity ? length : kNameKeyCapacity;
  for (int i = 0; i < key.length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    key.bytes[i] = c;
  }
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The owner of a refused link in words: "uid 1001", after the account's
// name from /etc/passwd where it has one ("evil, uid 1001"). The file is
// read directly: a statically linked program has no name service to ask.
void OwnerWords(uid_t owner, char* out, int capacity) {
  int length = std::snprintf(out, static_cast<size_t>(capacity), "uid %lu", static_cast<unsigned long>(owner));
  if (length < 0 || length >= capacity) return;
  const int fd = open("/etc/passwd", kReadFlags);
  if (fd < 0) return;
  char* buffer = scratch.passwd;
  char id[24];
  const int idLength = std::snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(owner));
  int used = 0;
  bool found = false;
  for (;;) {
    const ssize_t n = read(fd, buffer + used, sizeof scratch.passwd - 1 - static_cast<size_t>(used));
    if (n <= 0) break;
    used += static_cast<int>(n);
    buffer[used] = '\0';
    char* line = buffer;
    char* end;
    while ((end = std::strchr(line, '\n')) != nullptr) {
      *end = '\0';
      // name:password:uid:...
      char* firstColon = std::strchr(line, ':');
      char* secondColon = firstColon ? std::strchr(firstColon + 1, ':') : nullptr;
      if (secondColon != nullptr && std::strncmp(secondColon + 1, id, static_cast<size_t>(idLength)) == 0 &&
          secondColon[1 + idLength] == ':' && firstColon - line > 0) {
        std::snprintf(out, static_cast<size_t>(capacity), "%.*s, uid %lu",
                      static_cast<int>(firstColon - line), line, static_cast<unsigned long>(owner));
        found = true;
        break;
      }
      line = end + 1;
    }
    if (found) break;
    used = static_cast<int>(buffer + used - line);
    std::memmove(buffer, line, static_cast<size_t>(used));
    if (used == static_cast<int>(sizeof scratch.passwd) - 1) used = 0;  // a line longer than the buffer: skipped
  }
  close(fd);
}

// Settles where a created file goes (SettleTargetPlace): its directory
// held in `slot.dirFd`, its name there in `slot.finalName`, its host path
// in `slot.finalPath`. Refused with 5: anything there but an ordinary
// file, a file the running user may not write, and what the walk refuses
// (a link of another user's on the way). An existing file's mode, owner
// and group are noted in `slot`, to be kept, and the file there and its
// directory in `out`. The host path as far as it was found is left in
// `path`, for the note of a failure.
Fault SettleTarget(const HostPath& name, HostFile& slot, PosixPath& path, Placement& out) {
  Fault fault = TakePath(name, path);
  if (fault) return fault;
  // The name is a drive's root or "/": a directory.
  if (path.lastStart < 0) return Refuse(FailureDetail::kNotOrdinaryFile);

  TargetPlace& place = targetPlace;
  PlaceFailure& failure = placeFailure;
  failure = PlaceFailure{};
  const bool settled = SettleTargetPlace(path, place, failure);
  const int shownLength = static_cast<int>(std::strlen(place.shown));
  if (shownLength > 0) {
    std::memcpy(path.text, place.shown, static_cast<size_t>(shownLength) + 1);
    path.length = shownLength;
  }
  if (!settled) {
    if (place.dirFd >= 0) close(place.dirFd);
    return failure.refusal != FailureDetail::kNone ? Refuse(failure.refusal)
                                                   : HostCode(failure.hostErrno, failure.stage);
  }
  slot.dirFd = place.dirFd;
  std::memcpy(slot.finalName, place.name, static_cast<size_t>(place.nameLength) + 1);
  std::memcpy(slot.finalPath, path.text, static_cast<size_t>(path.length) + 1);

  // What is there, as the walk found it a moment ago (a link it followed
  // to the end of its chain). Whatever is put there since is replaced by
  // the rename, never written through.
  const struct stat& st = place.info;
  bool present = place.present;
  struct stat dirInfo;
  out.directoryKnown = fstat(slot.dirFd, &dirInfo) == 0;  // else nothing can be created there either
  slot.dirDeviceKnown = out.directoryKnown;
  slot.dirDevice = out.directoryKnown ? dirInfo.st_dev : 0;
  // A directory, device, FIFO or socket.
  if (present && !S_ISREG(st.st_mode)) return Refuse(FailureDetail::kNotOrdinaryFile);
  if (present && faccessat(slot.dirFd, slot.finalName, W_OK, AT_EACCESS) != 0) {
    if (errno != ENOENT) return HostCode(errno, HostStage::kFile);
    present = false;  // gone since: created anew
  }
  if (present) {
    // The file is replaced by a rename in its directory, which in a sticky
    // directory (mode +t: /tmp, a shared bulletin folder) only the file's
    // owner, the directory's or the superuser may make: refused here, before
    // a byte is written, instead of at the rename.
    const uid_t self = geteuid();
    if (out.directoryKnown && (dirInfo.st_mode & S_ISVTX) != 0 && self != 0 && st.st_uid != self &&
        dirInfo.st_uid != self) {
      return Refuse(FailureDetail::kStickyDirectory);
    }
    slot.replaces = true;
    slot.keptMode = st.st_mode & 0777;
    slot.keptOwner = st.st_uid;
    slot.keptGroup = st.st_gid;
  }
  out.present = present;
  if (present) out.file = IdentityOf(st);
  if (out.directoryKnown) out.directory = IdentityOf(dirInfo);
  KeyOf(slot.finalName, place.nameLength, out.name);
  return Fault{};
}

// Writes the hidden name beside the target into `slot.tempName`: "." + its
// name + "." + the six characters of `suffix`; 5 when it would not fit.
Fault HiddenName(HostFile& slot, const char* suffix) {
  const int baseLength = static_cast<int>(std::strlen(slot.finalName));
  if (1 + baseLength + 1 + 6 > NAME_MAX) return Refuse(FailureDetail::kNameTooLong);
  char* temp = slot.tempName;
  temp[0] = '.';
  std::memcpy(temp + 1, slot.finalName, static_cast<size_t>(baseLength));
  temp[1 + baseLength] = '.';
  std::memcpy(temp + 2 + baseLength, suffix, 6);
  temp[8 + baseLength] = '\0';
  return Fault{};
}

// Six characters no other run is likely to pick: one random-number call
// seeds the run's sequence (the time and the process where the kernel has
// none to give), and each name takes the next value of it.
void RandomSuffix(char* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t state = 0;
  static bool seeded = false;
  if (!seeded) {
    if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
      timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      state = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
              (static_cast<uint64_t>(getpid()) << 20);
    }
    seeded = true;
  }
  // splitmix64: every value of the state gives a well-mixed one.
  state += 0x9E3779B97F4A7C15ULL;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  for (int i = 0; i < 6; ++i) {
    out[i] = kAlphabet[z % 62];
    z /= 62;
  }
}

// An unnamed temporary is linked through /proc/self/fd, so that must be there.
bool ProcFdAvailable() {
  static int available = -1;
  if (available < 0) available = access("/proc/self/fd", X_OK) == 0 ? 1 : 0;
  return available == 1;
}

// Creates the temporary in the target's directory: unnamed where the file
// system allows it, else the hidden "." + its name + "." + six random
// characters, created exclusively. It gets the replaced file's mode and
// group (and, in a run as the superuser, its owner), or the mode a plainly
// created file gets, since the board (often another user) reads it.
Fault MakeTemporary(HostFile& slot) {
  int fd = -1;
  if (unnamedAllowed && ProcFdAvailable()) {
    fd = openat(slot.dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Refused by the file system (or unknown to the kernel): the named temporary.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return HostCode(errno, HostStage::kWrite);
    slot.unnamed = fd >= 0;
  }
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    char suffix[6];
    RandomSuffix(suffix);
    Fault fault = HiddenName(slot, suffix);
    if (fault) return fault;
    EndingSignalsHeld held;
    fd = openat(slot.dirFd, slot.tempName, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd >= 0) {
      MarkTempNamed(slot, true);
    } else if (errno != EEXIST) {
      return HostCode(errno, HostStage::kWrite);
    }
  }
  if (fd < 0) return Refuse(FailureDetail::kNone);  // a hundred names taken: not ours to guess further
  slot.fd = fd;

  mode_t mode;
  if (slot.replaces) {
    // Owner and group first: changing them may clear mode bits. The
    // superuser gives the file its owner back, so a root run leaves the
    // sysop's bulletin the sysop's; anyone else keeps the group where the
    // process may give it, else the directory's.
    // A file of the runner's own, in its group, already has both: no call.
    const uid_t self = geteuid();
    const uid_t owner = self == 0 && slot.keptOwner != 0 ? slot.keptOwner : static_cast<uid_t>(-1);
    const bool needed = owner != static_cast<uid_t>(-1) ? slot.keptOwner != self : slot.keptGroup != getegid();
    if (needed && fchown(fd, owner, slot.keptGroup) != 0 && owner != static_cast<uid_t>(-1)) {
      if (fchown(fd, static_cast<uid_t>(-1), slot.keptGroup) != 0) {
      }
    }
    mode = slot.keptMode;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd, mode) != 0) {
    Fault fault = HostCode(errno, HostStage::kWrite);
    close(fd);
    slot.fd = -1;
    if (slot.tempNamed) {
      unlinkat(slot.dirFd, slot.tempName, 0);
      MarkTempNamed(slot, false);
    }
    return fault;
  }
  return Fault{};
}

// Gives the complete unnamed temporary its hidden name beside the target.
Fault LinkUnnamed(HostFile& slot) {
  char fdPath[32];
  std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", slot.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[6];
    RandomSuffix(suffix);
    Fault fault = HiddenName(slot, suffix);
    if (fault) return fault;
    EndingSignalsHeld held;
    if (linkat(AT_FDCWD, fdPath, slot.dirFd, slot.tempName, AT_SYMLINK_FOLLOW) == 0) {
      MarkTempNamed(slot, true);
      return Fault{};
    }
    if (errno != EEXIST) return HostCode(errno, HostStage::kWrite);
  }
  return Fault{kAccessDenied};
}

}  // namespace

HostResult HostDisk::OpenToRead(int id, const HostPath& name, bool* directory) {
  HostFile& file = files[id];
  Take(file);
  if (directory != nullptr) *directory = false;
  PosixPath& path = scratch.path;
  Fault fault = OpenForReading(name, path, &file.fd);
  if (fault) {
    Free(file);
    return At(fault, path.text);
  }
  std::memcpy(file.finalPath, path.text, static_cast<size_t>(path.length) + 1);
  if (directory == nullptr) return HostResult{};  // Size falls back on fstat
  struct stat info;
  if (fstat(file.fd, &info) != 0) {
    fault = HostCode(errno, HostStage::kRead);
    close(file.fd);
    Free(file);
    return At(fault, path.text);
  }
  file.regularFile = S_ISREG(info.st_mode);
  *directory = S_ISDIR(info.st_mode);
  return HostResult{};
}

HostResult HostDisk::Read(int id, unsigned char* bytes, int capacity, int* got) {
  const HostFile& file = files[id];
  ssize_t n;
  do {
    n = read(file.fd, bytes, static_cast<size_t>(capacity));
  } while (n < 0 && errno == EINTR);
  *got = n > 0 ? static_cast<int>(n) : 0;
  return n < 0 ? At(HostCode(errno, HostStage::kRead), file.finalPath) : HostResult{};
}

HostResult HostDisk::ReadAt(int id, int64_t offset, unsigned char* bytes, int64_t count, int64_t* got) {
  const HostFile& file = files[id];
  ssize_t n;
  do {
    n = pread(file.fd, bytes, static_cast<size_t>(count), static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  *got = n > 0 ? n : 0;
  return n < 0 ? At(HostCode(errno, HostStage::kRead), file.finalPath) : HostResult{};
}

// A regular file is measured by lseek to its end: the same length fstat
// reports, through a lighter system call, and a user's record is counted
// at every token of every bulletin. (The type of an open file never
// changes, so the open's fstat settles it once.) The position lseek leaves
// is of no concern: ReadAt reads at its own offsets, and Read is for text
// files, which are never measured.
HostResult HostDisk::Size(int id, int64_t* bytes) {
  const HostFile& file = files[id];
  *bytes = 0;
  if (file.regularFile) {
    const off_t end = lseek(file.fd, 0, SEEK_END);
    if (end < 0) return At(HostCode(errno, HostStage::kRead), file.finalPath);
    *bytes = end;
    return HostResult{};
  }
  struct stat st;
  if (fstat(file.fd, &st) != 0) return At(HostCode(errno, HostStage::kRead), file.finalPath);
  *bytes = st.st_size;
  return HostResult{};
}

HostResult HostDisk::Close(int id) {
  HostFile& file = files[id];
  Fault fault;
  if (file.held && file.fd >= 0 && close(file.fd) != 0 && errno != EINTR) fault = HostCode(errno, HostStage::kRead);
  Free(file);
  return At(fault, file.finalPath);
}

HostResult HostDisk::PlaceBeside(int id, const HostPath& name, Placement* place) {
  HostFile& file = files[id];
  Take(file);
  PosixPath& path = scratch.path;
  const Fault fault = SettleTarget(name, file, path, *place);
  if (!fault) return HostResult{};
  Free(file);
  HostResult result = At(fault, path.text);
  if (fault.detail == FailureDetail::kForeignLink) {
    std::memcpy(scratch.link, placeFailure.link.path, sizeof scratch.link);
    OwnerWords(placeFailure.link.owner, scratch.owner, sizeof scratch.owner);
    result.linkPath = scratch.link;
    result.linkOwner = scratch.owner;
  }
  return result;
}

HostResult HostDisk::CreateTemporary(int id) {
  HostFile& file = files[id];
  const Fault fault = MakeTemporary(file);
  if (!fault) return HostResult{};
  Free(file);
  return At(fault, file.finalPath);
}

HostResult HostDisk::Write(int id, const unsigned char* bytes, int length) {
  const HostFile& file = files[id];
  return At(WriteAll(file.fd, bytes, length), file.finalPath);
}

// Links an unnamed temporary, closes it and renames it over the target;
// on any failure the temporary is removed and the earlier file stays.
namespace {

// The bulletins a commit replaced, closed behind the run. Renaming a
// finished bulletin over yesterday's drops the last name of yesterday's
// file; when nothing holds it open, the rename itself frees its blocks,
// which on a disk (ext4 with discard, say) costs about 0.2 ms a bulletin.
// Holding yesterday's file across the rename and closing it on a closing
// thread moves that out of the run. Nothing else changes: the rename is
// the same, and the file it replaces has no name any more either way.
//
// The run writes its bulletins faster than one thread frees them (on an
// ext4 disk without a journal each free waits for the disk's discard), so
// a close handed over while every closing thread is busy starts another,
// up to kClosers: three of them free nine bulletins in about two thirds
// of the time one takes, and the run waits for what is left at its end.
// The closing threads are the crew's (side_threads.h), mostly the very
// threads the scan's parts ran on, so none is made for them.
class BehindTheRun {
 public:
  // Whether replacing a file in directory `dirFd`, of the file system
  // `device` when `deviceKnown`, is worth holding it for: not on tmpfs or
  // ramfs, where freeing costs nothing. The answer for the last file system
  // asked about is kept, since a run's bulletins mostly share one.
  bool WorthIt(int dirFd, bool deviceKnown, dev_t device) {
    if (deviceKnown && knownDevice_ && device == device_) return worthIt_;
    struct statfs info;
    if (fstatfs(dirFd, &info) != 0) return false;
    constexpr long kTmpfs = 0x01021994;
    constexpr long kRamfs = 0x858458f6;
    const bool worthIt = info.f_type != kTmpfs && info.f_type != kRamfs;
    knownDevice_ = deviceKnown;
    device_ = device;
    worthIt_ = worthIt;
    return worthIt;
  }

  // Closes `fd` on a closing thread, or here when none can take it.
  void Close(int fd) {
    pthread_mutex_lock(&lock_);
    const bool queued = count_ < kQueued && (idle_ > count_ || StartCloser() || started_ > 0);
    if (queued) {
      fds_[(first_ + count_) % kQueued] = fd;
      ++count_;
      pthread_cond_signal(&wake_);
    }
    pthread_mutex_unlock(&lock_);
    if (!queued) close(fd);
  }

  // Waits until every file handed over is closed, and gives the closing
  // threads back to the crew.
  void Finish() {
    pthread_mutex_lock(&lock_);
    const int started = started_;
    finishing_ = true;
    pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&lock_);
    for (int i = 0; i < started; ++i) WaitSideJob(closers_[i]);
    started_ = 0;
    idle_ = 0;
    finishing_ = false;
  }

 private:
  static constexpr int kQueued = 16;
  static constexpr int kClosers = 3;

  // Starts one more closing thread, with the lock held: false when there
  // are kClosers already or the crew has no thread to give (then the
  // closes go to those there are, or are made inline). A closing thread
  // takes no signal: the run's handlers stay the main thread's.
  bool StartCloser() {
    if (started_ == kClosers || failedToStart_) return false;
    closers_[started_] = StartSideJob(Run, this);
    const bool made = static_cast<bool>(closers_[started_]);
    if (made) ++started_;
    failedToStart_ = !made;
    return made;
  }

  // A closing thread's job: the closes queued, until the run finishes.
  static void Run(void* self) {
    auto& behind = *static_cast<BehindTheRun*>(self);
    pthread_mutex_lock(&behind.lock_);
    for (;;) {
      ++behind.idle_;
      while (behind.count_ == 0 && !behind.finishing_) pthread_cond_wait(&behind.wake_, &behind.lock_);
      --behind.idle_;
      if (behind.count_ == 0) break;  // finishing, and nothing left
      const int fd = behind.fds_[behind.first_];
      behind.first_ = (behind.first_ + 1) % kQueued;
      --behind.count_;
      pthread_mutex_unlock(&behind.lock_);
      close(fd);
      pthread_mutex_lock(&behind.lock_);
    }
    pthread_mutex_unlock(&behind.lock_);
  }

  SideJob closers_[kClosers];
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
  int fds_[kQueued] = {};
  int first_ = 0;
  int count_ = 0;    // closes queued, not yet taken by a thread
  int started_ = 0;  // closing threads running
  int idle_ = 0;     // of them, waiting for a close
  bool failedToStart_ = false;
  bool finishing_ = false;
  bool knownDevice_ = false;  // WorthIt's last answer, for device_
  dev_t device_ = 0;
  bool worthIt_ = false;
};

BehindTheRun behindTheRun;

}  // namespace

void HostDisk::RunEnded() { behindTheRun.Finish(); }

HostResult HostDisk::Commit(int id, CommitStep* step) {
  HostFile& file = files[id];
  *step = CommitStep::kWrite;
  Fault fault;
  if (file.unnamed) {
    fault = LinkUnnamed(file);
    if (fault) *step = CommitStep::kPlace;
  }
  if (close(file.fd) != 0 && errno != EINTR && !fault) fault = HostCode(errno, HostStage::kWrite);
  file.fd = -1;
  // Yesterday's bulletin, held across the rename (see BehindTheRun).
  const int replaced = !fault && file.replaces && behindTheRun.WorthIt(file.dirFd, file.dirDeviceKnown, file.dirDevice)
                           ? openat(file.dirFd, file.finalName, O_PATH | O_NOFOLLOW | O_CLOEXEC)
                           : -1;
  if (!fault && renameat(file.dirFd, file.tempName, file.dirFd, file.finalName) != 0) {
    fault = HostCode(errno, HostStage::kWrite);
    *step = CommitStep::kPlace;
  }
  if (replaced >= 0) behindTheRun.Close(replaced);
  if (fault && file.tempNamed) unlinkat(file.dirFd, file.tempName, 0);
  MarkTempNamed(file, false);
  Free(file);
  return At(fault, file.finalPath);
}

// Closes the host file and removes a created file's temporary (an unnamed
// one vanishes with its descriptor).
void HostDisk::Abandon(int id) {
  HostFile& file = files[id];
  if (!file.held) return;
  if (file.fd >= 0) close(file.fd);
  if (file.tempNamed) {
    unlinkat(file.dirFd, file.tempName, 0);
    MarkTempNamed(file, false);
  }
  Free(file);
}

bool HostDisk::FindOrdinaryFile(const HostPath& name) {
  PosixPath& path = scratch.path;
  char* dir = scratch.directory;
  if (ToPosixPath(name, path) != kDosOk || path.lastStart < 0) return false;
  std::string_view last(path.text + path.lastStart, path.length - path.lastStart);
  struct stat st;

  if (!HasWildcards(last)) {
    if (stat(path.text, &st) != 0) {
      if ((errno != ENOENT && errno != ENOTDIR) || ResolveComponents(path, true) != kDosOk) return false;
      if (stat(path.text, &st) != 0) return false;
    }
    return S_ISREG(st.st_mode) && path.text[path.lastStart] != '.';
  }

  if (ResolveComponents(path, false) != kDosOk) return false;
  CopyDirectoryOf(path, path.lastStart, dir);
  int dirFd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  DIR* d = fdopendir(dirFd);
  if (d == nullptr) {
    close(dirFd);
    return false;
  }
  bool found = false;
  while (dirent* entry = readdir(d)) {
    const char* candidate = entry->d_name;
    if (candidate[0] == '.' || !MatchesPattern(last, candidate)) continue;  // "." names are hidden
    if (fstatat(dirFd, candidate, &st, 0) == 0 && S_ISREG(st.st_mode)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool HostDisk::Identify(const HostPath& name, Placement* place) {
  PosixPath& path = scratch.path;
  if (ToPosixPath(name, path) != kDosOk || path.lastStart < 0) return false;
  struct stat st;
  bool present = stat(path.text, &st) == 0;
  if (!present) {
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const int code = ResolveComponents(path, true);
    if (code != kDosOk && code != kFileNotFound) return false;
    present = code == kDosOk && stat(path.text, &st) == 0;
  }
  const int nameLength = path.length - path.lastStart;
  if (nameLength > NAME_MAX) return false;  // no such name can be created
  CopyDirectoryOf(path, path.lastStart, scratch.directory);
  struct stat dirInfo;
  if (stat(scratch.directory, &dirInfo) != 0) return false;
  place->present = present;
  place->file = present ? IdentityOf(st) : FileIdentity{};
  place->directoryKnown = true;
  place->directory = IdentityOf(dirInfo);
  KeyOf(path.text + path.lastStart, nameLength, place->name);
  return true;
}

// One stat of the mapped path, and the case-insensitive walk only when a
// component is not there as spelled, as an open finds the name. The stamp
// is what stat tells: the inode's change time moves with every change of
// its mode, owner, group, ACL or label, and a rename over the name or its
// directory gives another device and inode.
bool HostDisk::Stamp(const HostPath& name, FileStamp* stamp) {
  PosixPath& path = scratch.path;
  if (ToPosixPath(name, path) != kDosOk) return false;
  struct stat st;
  if (stat(path.text, &st) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || ResolveComponents(path, true) != kDosOk) return false;
    if (stat(path.text, &st) != 0) return false;
  }
  stamp->file = IdentityOf(st);
  stamp->changed = static_cast<uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_ctim.tv_nsec);
  stamp->mode = st.st_mode;
  stamp->owner = st.st_uid;
  stamp->group = st.st_gid;
  return true;
}

// A rename over a name, or an unlink, takes the name from an open file's
// inode without touching the descriptor.
bool HostDisk::OpenFilesCanBeReplaced() { return true; }

std::string_view HostDisk::PathOf(int id) { return Shown(files[id].finalPath); }

void HostDisk::Reset() {}

// A POSIX host has one tree of its own, and no drives.
bool HostDisk::HasDriveLetters() const { return false; }

int HostDisk::SpelledPath(const HostPath& path, bool absolute, char* out, int capacity) const {
  return FoundHostPath(path, absolute, out, capacity);
}

void RemoveNamedTemporaries() {
  for (HostFile& file : files) {
    if (file.tempNamed) unlinkat(file.dirFd, file.tempName, 0);
  }
}

void AllowUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }

}  // namespace kavel
