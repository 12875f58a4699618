// The DOS file services on a POSIX host.
//
// Open files live in a small fixed table of slots; nothing here allocates
// and the main path makes only the system calls it needs: an open tries the
// mapped path exactly (one open) and walks it case-insensitively only when
// that fails with ENOENT or ENOTDIR; a record read is one pread, a record
// count one lseek. Files are opened with O_NONBLOCK so that a FIFO or device
// under a board file's name gives an error instead of hanging a nightly job.
//
// A created file's place is settled once (target_directory.h): its
// directory is walked to an open handle, every link on the way checked,
// and every refusal, the temporary, its link and the final rename are
// decided and made on that handle, never on the path again.
//
// A created file is written to a temporary file in its directory and put
// in place when it is closed, so a run that fails (or is broken off) while
// writing leaves the earlier file exactly as it was. Where the file system
// allows it the temporary is unnamed (O_TMPFILE) while it is written, and
// is linked under a hidden name ".NAME.xxxxxx" only when complete, then at
// once renamed over the target. Elsewhere it is a hidden file of that name
// from the start. Either way, while a temporary has a name, its directory
// handle and name are in the slot table for the ending signals' handler to
// remove. What no process can clean up after is SIGKILL or a power cut in
// the moment between that link and the rename (with the named temporary,
// at any time while the file is written): a complete hidden ".NAME.xxxxxx"
// stays beside the bulletin; it is never read, and may be deleted at will.
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>  // rename, snprintf
#include <cstring>

#include "platform/posix/names.h"
#include "platform/disk.h"
#include "platform/file_slots.h"
#include "platform/notes.h"
#include "platform/posix/target_directory.h"
#include "platform/posix/temporaries.h"
#include "platform/text_reader.h"

namespace kavel {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

struct Slot : SlotCommon {
  int fd;
  bool regularFile;  // a record file that is a regular file: RecordCount uses lseek
  bool unnamed;    // the temporary is an O_TMPFILE, without a name until complete
  bool replaces;   // an existing file is replaced: its mode, owner and group are kept
  mode_t keptMode;
  uid_t keptOwner;
  gid_t keptGroup;
  // A created file's directory, held from the checks to the rename, and
  // its name there; the temporary is made in the same directory.
  int dirFd;
  char finalName[NAME_MAX + 1];
  // 1 while a temporary of ours exists under tempName in dirFd; the ending
  // signals' handler removes it then. Set only once tempName is complete.
  volatile sig_atomic_t tempNamed;
  char tempName[NAME_MAX + 1];
  // A created file's host path, for notes; for a file opened for reading,
  // the host path it was opened at, for the note of a failed read.
  char finalPath[kHostPathCapacity];

  void Clear() {
    fd = -1;
    dirFd = -1;
    regularFile = false;
    unnamed = false;
    replaces = false;
  }
};

SlotTable<Slot> slots;

// Files no created file may be: the file itself while it exists, and its
// name in its directory (compared ignoring case) for one created later.
constexpr int kProtectedCount = 8;
struct ProtectedFile {
  bool present;  // dev and ino are the file's
  dev_t dev;
  ino_t ino;
  dev_t dirDev;
  ino_t dirIno;
  char name[NAME_MAX + 1];
};
ProtectedFile protectedFiles[kProtectedCount];
int protectedCount = 0;

bool unnamedAllowed = true;

// --- The host side of a failure, for its note (notes.h). ---

// Why the failure being returned got its code, where the code alone does
// not say it; taken (and cleared) by Failed.
FailureDetail failureDetail = FailureDetail::kNone;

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
int HostCode(int hostErrno, HostStage stage) {
  failureDetail = DetailOf(hostErrno);
  return DosCodeFor(hostErrno, stage);
}

// A refusal of our own: 5, with its reason.
int Refuse(FailureDetail detail) {
  failureDetail = detail;
  return kAccessDenied;
}

// How a name given to an open or a create is read: a DOS name through the
// drive mapping, or a host path of the sysop's tools as it stands.
enum class NameIs : uint8_t { kDos, kHost };

// A host path taken as it stands: nothing mapped, nothing found in another
// case (the walk takes every component as spelled); 3 for an empty path
// or one holding NUL, 5 for one too long for the host.
int TakeHostPath(std::string_view name, HostPath& path) {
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

// MapDosName (or TakeHostPath); a name that maps to no host path leaves
// `path` empty.
int MapName(std::string_view name, HostPath& path, NameIs kind = NameIs::kDos) {
  int code = kind == NameIs::kHost ? TakeHostPath(name, path) : MapDosName(name, path);
  if (code != kDosOk) {
    path.text[0] = '\0';
    path.length = 0;
    failureDetail = code == kPathNotFound ? FailureDetail::kNoHostPath : FailureDetail::kNameTooLong;
  }
  return code;
}

// Records the failure of `operation` on `name` (at host path `hostPath`,
// empty when there is none) and gives its code back.
// A relative host path is recorded from the working directory on.
int Failed(FileOperation operation, std::string_view name, const char* hostPath, int code) {
  static char absolute[2 * kHostPathCapacity];
  if (hostPath[0] != '\0' && hostPath[0] != '/' && getcwd(absolute, kHostPathCapacity) != nullptr) {
    const size_t length = std::strlen(absolute);
    absolute[length] = '/';
    std::memcpy(absolute + length + 1, hostPath, std::strlen(hostPath) + 1);
    hostPath = absolute;
  }
  RecordFileFailure(operation, name, hostPath, code, failureDetail);
  failureDetail = FailureDetail::kNone;
  return code;
}

// The host paths of the name being opened and of the bulletin being
// created, as far as they were found: the host side of a failed open.
HostPath readPath;
HostPath createPath;
// Why the walk to the bulletin being created failed, when it did: the
// link a refusal is about, for the note.
PlaceFailure placeFailure;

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

void MarkTempNamed(Slot& slot, bool named) {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.tempNamed = named ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

Slot* SlotOf(const DosFile& file) { return slots.Of(file); }

Slot* SlotOf(const DosFile& file, SlotKind kind) { return slots.Of(file, kind); }

void Free(Slot& slot) {
  slot.kind = SlotKind::kFree;
  slot.owner = nullptr;
  slot.fd = -1;
  if (slot.dirFd >= 0) close(slot.dirFd);
  slot.dirFd = -1;
}

// Closes the host file and, for a created file, removes its temporary
// (an unnamed one vanishes with its descriptor).
void Abandon(Slot& slot) {
  if (slot.fd >= 0) close(slot.fd);
  if (slot.kind == SlotKind::kTextWrite && slot.tempNamed) {
    unlinkat(slot.dirFd, slot.tempName, 0);
    MarkTempNamed(slot, false);
  }
  Free(slot);
}

// Records the DOS name in `file` (so errors can name it even when the open
// fails) and gives it a free slot; 4 when all are taken. A file still open
// under this DosFile is abandoned first.
int Prepare(DosFile& file, std::string_view name, SlotKind kind, Slot** out) {
  if (Slot* old = SlotOf(file)) Abandon(*old);
  SetFileName(file, name);
  *out = slots.Take(file, kind);
  return *out != nullptr ? kDosOk : kTooManyOpenFiles;
}

// The slot's open failed: give it back and pass the code on.
int Fail(DosFile& file, Slot& slot, int code) {
  Free(slot);
  file.slot = -1;
  return code;
}

// An opened file's host path, kept in the slot for the note of a later
// failure (a created file's is its final path from the start).
void KeepHostPath(Slot& slot, const HostPath& path) {
  std::memcpy(slot.finalPath, path.text, static_cast<size_t>(path.length) + 1);
}

// A read of `file` failed with `code`: recorded, and the code given back.
int ReadFailed(const DosFile& file, const Slot& slot, int code) {
  return Failed(FileOperation::kRead, FileName(file), slot.finalPath, code);
}

// Opens the DOS name `name` for reading: the exact host path first, then,
// when a component is not there as spelled, the case-insensitive walk.
// The host path is left in readPath.
int OpenForReading(std::string_view name, int* fd, NameIs kind = NameIs::kDos) {
  HostPath& path = readPath;
  int code = MapName(name, path, kind);
  if (code != kDosOk) return code;
  *fd = open(path.text, kReadFlags);
  if (*fd >= 0) return kDosOk;
  if (kind == NameIs::kHost || (errno != ENOENT && errno != ENOTDIR)) return HostCode(errno, HostStage::kFile);
  code = ResolveComponents(path, true);
  if (code != kDosOk) return code;
  *fd = open(path.text, kReadFlags);
  return *fd >= 0 ? kDosOk : HostCode(errno, HostStage::kFile);
}

// The text reader's fill: the next bytes of the slot's file.
int FillFromFile(void* context, unsigned char* bytes, int capacity, int* count) {
  const Slot& slot = *static_cast<const Slot*>(context);
  ssize_t n;
  do {
    n = read(slot.fd, bytes, static_cast<size_t>(capacity));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return HostCode(errno, HostStage::kRead);
  *count = static_cast<int>(n);
  return kDosOk;
}

// Writes all `length` bytes. A short write is followed by another for the
// rest, so a full disk or the file-size limit is told by the host's own
// error (ENOSPC, EFBIG) on the write that cannot go on.
int WriteAll(int fd, const unsigned char* bytes, int length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, static_cast<size_t>(length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return HostCode(errno, HostStage::kWrite);
    if (n == 0) return kDiskWriteError;  // nothing written, and no reason given: a full disk
    bytes += n;
    length -= static_cast<int>(n);
  }
  return kDosOk;
}

int Flush(Slot& slot) {
  if (slot.writeError == kDosOk && slot.writeLength > 0) {
    slot.writeError = WriteAll(slot.fd, slot.writeBuffer, slot.writeLength);
  }
  slot.writeLength = 0;
  return slot.writeError;
}

int Put(Slot& slot, const unsigned char* bytes, int length) { return PutBuffered(slot, bytes, length, Flush); }

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// The owner of a refused link in words: "uid 1001", after the account's
// name from /etc/passwd where it has one ("evil, uid 1001"). The file is
// read directly: a statically linked program has no name service to ask.
void OwnerWords(uid_t owner, char* out, int capacity) {
  int length = std::snprintf(out, static_cast<size_t>(capacity), "uid %lu", static_cast<unsigned long>(owner));
  if (length < 0 || length >= capacity) return;
  const int fd = open("/etc/passwd", kReadFlags);
  if (fd < 0) return;
  static char buffer[8192];
  char id[24];
  const int idLength = std::snprintf(id, sizeof id, "%lu", static_cast<unsigned long>(owner));
  int used = 0;
  bool found = false;
  for (;;) {
    const ssize_t n = read(fd, buffer + used, sizeof buffer - 1 - static_cast<size_t>(used));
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
    if (used == static_cast<int>(sizeof buffer) - 1) used = 0;  // a line longer than the buffer: skipped
  }
  close(fd);
}

// True when writing `name` in directory `dirFd` (the file there in `st`
// when `present`) would write a file given to ProtectFromWriting: the same
// file, or the same name in the same directory.
bool IsProtected(int dirFd, const char* name, bool present, const struct stat& st) {
  if (protectedCount == 0) return false;
  for (int i = 0; i < protectedCount; ++i) {
    const ProtectedFile& p = protectedFiles[i];
    if (present && p.present && p.dev == st.st_dev && p.ino == st.st_ino) return true;
  }
  struct stat dirInfo;
  if (fstat(dirFd, &dirInfo) != 0) return false;  // then nothing can be created there either
  for (int i = 0; i < protectedCount; ++i) {
    const ProtectedFile& p = protectedFiles[i];
    if (p.dirDev == dirInfo.st_dev && p.dirIno == dirInfo.st_ino && SameNameIgnoringCase(p.name, name)) return true;
  }
  return false;
}

// Settles where a created file goes (SettleTargetPlace): its directory
// held in `slot.dirFd`, its name there in `slot.finalName`, its host path
// in `slot.finalPath`. Refused with 5: anything there but an ordinary
// file, a file the running user may not write, a protected file, and what
// the walk refuses (a link of another user's on the way). An existing
// file's mode, owner and group are noted in the slot, to be kept. The host
// path as far as it was found is left in createPath, for the note of a
// failure.
int SettleTarget(std::string_view name, Slot& slot, NameIs kind) {
  HostPath& path = createPath;
  int code = MapName(name, path, kind);
  if (code != kDosOk) return code;
  // The name is a drive's root or "/": a directory.
  if (path.lastStart < 0) return Refuse(FailureDetail::kNotOrdinaryFile);

  static TargetPlace place;
  PlaceFailure& failure = placeFailure;
  const bool settled = SettleTargetPlace(path, place, failure);
  const int shownLength = static_cast<int>(std::strlen(place.shown));
  if (shownLength > 0) {
    std::memcpy(path.text, place.shown, static_cast<size_t>(shownLength) + 1);
    path.length = shownLength;
  }
  if (!settled) {
    return failure.refusal != FailureDetail::kNone ? Refuse(failure.refusal)
                                                   : HostCode(failure.hostErrno, failure.stage);
  }
  slot.dirFd = place.dirFd;
  std::memcpy(slot.finalName, place.name, static_cast<size_t>(place.nameLength) + 1);
  std::memcpy(slot.finalPath, path.text, static_cast<size_t>(path.length) + 1);

  struct stat st;
  bool present = place.present;
  if (present && fstatat(slot.dirFd, slot.finalName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return HostCode(errno, HostStage::kDirectory);
    present = false;
  }
  if (present) {
    // A directory, device, FIFO or socket; or a link put there since the
    // walk followed it.
    if (!S_ISREG(st.st_mode)) return Refuse(FailureDetail::kNotOrdinaryFile);
    if (faccessat(slot.dirFd, slot.finalName, W_OK, AT_EACCESS) != 0) return HostCode(errno, HostStage::kFile);
    slot.replaces = true;
    slot.keptMode = st.st_mode & 0777;
    slot.keptOwner = st.st_uid;
    slot.keptGroup = st.st_gid;
  }
  if (IsProtected(slot.dirFd, slot.finalName, present, st)) return Refuse(FailureDetail::kProtected);
  return kDosOk;
}

// Writes the hidden name beside the target into `slot.tempName`: "." + its
// name + "." + the six characters of `suffix`; 5 when it would not fit.
int HiddenName(Slot& slot, const char* suffix) {
  const int baseLength = static_cast<int>(std::strlen(slot.finalName));
  if (1 + baseLength + 1 + 6 > NAME_MAX) return Refuse(FailureDetail::kNameTooLong);
  char* temp = slot.tempName;
  temp[0] = '.';
  std::memcpy(temp + 1, slot.finalName, static_cast<size_t>(baseLength));
  temp[1 + baseLength] = '.';
  std::memcpy(temp + 2 + baseLength, suffix, 6);
  temp[8 + baseLength] = '\0';
  return kDosOk;
}

// Six characters no other run is likely to pick.
void RandomSuffix(char* out) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20) ^ ++counter;
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005UL + 1442695040888963407UL;
      b ^= static_cast<unsigned char>(mix >> 56);
    }
  }
  for (int i = 0; i < 6; ++i) out[i] = kAlphabet[bytes[i] % 62];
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
int CreateTemporary(Slot& slot) {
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
    int code = HiddenName(slot, suffix);
    if (code != kDosOk) return code;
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
    const uid_t owner = geteuid() == 0 && slot.keptOwner != 0 ? slot.keptOwner : static_cast<uid_t>(-1);
    if (fchown(fd, owner, slot.keptGroup) != 0 && owner != static_cast<uid_t>(-1)) {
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
    int code = HostCode(errno, HostStage::kWrite);
    close(fd);
    slot.fd = -1;
    if (slot.tempNamed) {
      unlinkat(slot.dirFd, slot.tempName, 0);
      MarkTempNamed(slot, false);
    }
    return code;
  }
  return kDosOk;
}

// Gives the complete unnamed temporary its hidden name beside the target.
int LinkUnnamed(Slot& slot) {
  char fdPath[32];
  std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", slot.fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[6];
    RandomSuffix(suffix);
    int code = HiddenName(slot, suffix);
    if (code != kDosOk) return code;
    EndingSignalsHeld held;
    if (linkat(AT_FDCWD, fdPath, slot.dirFd, slot.tempName, AT_SYMLINK_FOLLOW) == 0) {
      MarkTempNamed(slot, true);
      return kDosOk;
    }
    if (errno != EEXIST) return HostCode(errno, HostStage::kWrite);
  }
  return kAccessDenied;
}

// Flushes a created file and puts it in place; on any failure the
// temporary is removed and the earlier file stays, and `*operation` says
// which step failed: writing the rest, or putting the file in place.
int FinishCreated(Slot& slot, FileOperation* operation) {
  *operation = FileOperation::kWrite;
  int code = Flush(slot);
  if (code == kDosOk && slot.unnamed) {
    code = LinkUnnamed(slot);
    if (code != kDosOk) *operation = FileOperation::kReplace;
  }
  if (close(slot.fd) != 0 && errno != EINTR && code == kDosOk) code = HostCode(errno, HostStage::kWrite);
  slot.fd = -1;
  if (code == kDosOk && renameat(slot.dirFd, slot.tempName, slot.dirFd, slot.finalName) != 0) {
    code = HostCode(errno, HostStage::kWrite);
    *operation = FileOperation::kReplace;
  }
  if (code != kDosOk && slot.tempNamed) unlinkat(slot.dirFd, slot.tempName, 0);
  MarkTempNamed(slot, false);
  return code;
}

// The host's file system behind the files.h interface.
class PosixDisk final : public Disk {
 public:
  bool FindFirstFile(std::string_view name) override;
  bool IsOpen(const DosFile& file) override;
  int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) override;
  int SeekRecord(DosFile& file, int32_t record) override;
  int ReadRecord(DosFile& file, unsigned char* record) override;
  int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                      int32_t* recordsRead) override;
  int RecordCount(DosFile& file, int32_t* count) override;
  int OpenTextFile(DosFile& file, std::string_view name) override;
  int ReadTextLine(DosFile& file, unsigned char* line, int* length) override;
  int TextAtEnd(DosFile& file, bool* atEnd) override;
  int CreateTextFile(DosFile& file, std::string_view name) override;
  int OpenHostTextFile(DosFile& file, std::string_view hostPath) override;
  int CreateHostTextFile(DosFile& file, std::string_view hostPath) override;
  void ProtectFromWriting(std::string_view name) override;
  int WriteTextLine(DosFile& file, const unsigned char* text, int length) override;
  int WriteFileBytes(DosFile& file, const unsigned char* bytes, int length) override;

 private:
  int Open(DosFile& file, std::string_view name, NameIs kind);
  int Create(DosFile& file, std::string_view name, NameIs kind);
  int CloseFile(DosFile& file) override;
  void ForgetFile(DosFile& file) override;
  void DiscardUnfinishedFiles() override;
  void ResetFiles() override;
};

PosixDisk hostDisk;

}  // namespace

Disk& HostDisk() { return hostDisk; }

bool PosixDisk::IsOpen(const DosFile& file) { return SlotOf(file) != nullptr; }

bool PosixDisk::FindFirstFile(std::string_view name) {
  static HostPath path;
  static char dir[kHostPathCapacity];
  if (MapDosName(name, path) != kDosOk || path.lastStart < 0) return false;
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

int HostPathOf(std::string_view name, char* out, int capacity) {
  if (capacity <= 0) return kAccessDenied;
  out[0] = '\0';
  static HostPath path;
  int code = MapDosName(name, path);
  if (code != kDosOk) return code;
  // A missing component stops the walk; what was found keeps its spelling.
  ResolveComponents(path, true);
  int length = path.length < capacity - 1 ? path.length : capacity - 1;
  std::memcpy(out, path.text, static_cast<size_t>(length));
  out[length] = '\0';
  return kDosOk;
}

int PosixDisk::OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kRecord, &slot);
  if (code != kDosOk) return Failed(FileOperation::kOpen, name, "", code);
  if (recordSize == 0) return Fail(file, *slot, kAccessDenied);
  code = OpenForReading(name, &slot->fd);
  if (code != kDosOk) return Fail(file, *slot, Failed(FileOperation::kOpen, name, readPath.text, code));
  // DOS refuses to open a directory as a file. Checked here, not at the
  // first read: the user file is opened before the banner is shown and
  // must fail there, like a missing one.
  struct stat info;
  code = fstat(slot->fd, &info) != 0 ? HostCode(errno, HostStage::kRead)
         : S_ISDIR(info.st_mode)     ? Refuse(FailureDetail::kNotOrdinaryFile)
                                     : static_cast<int>(kDosOk);
  if (code != kDosOk) {
    close(slot->fd);
    return Fail(file, *slot, Failed(FileOperation::kOpen, name, readPath.text, code));
  }
  KeepHostPath(*slot, readPath);
  slot->recordSize = recordSize;
  slot->regularFile = S_ISREG(info.st_mode);
  return kDosOk;
}

int PosixDisk::SeekRecord(DosFile& file, int32_t record) {
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  slot->position = static_cast<int64_t>(record < 0 ? 0 : record) * slot->recordSize;
  return kDosOk;
}

int PosixDisk::ReadRecord(DosFile& file, unsigned char* record) {
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  ssize_t n;
  do {
    n = pread(slot->fd, record, slot->recordSize, slot->position);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return ReadFailed(file, *slot, HostCode(errno, HostStage::kRead));
  if (static_cast<size_t>(n) < slot->recordSize) return ReadFailed(file, *slot, kDiskReadError);
  slot->position += slot->recordSize;
  return kDosOk;
}

int PosixDisk::ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                    int32_t* recordsRead) {
  *recordsRead = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  if (maxRecords <= 0) return kDosOk;
  size_t bytes = static_cast<size_t>(maxRecords) * slot->recordSize;
  off_t offset = static_cast<off_t>(first < 0 ? 0 : first) * slot->recordSize;
  ssize_t n;
  do {
    n = pread(slot->fd, buffer, bytes, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return ReadFailed(file, *slot, HostCode(errno, HostStage::kRead));
  *recordsRead = static_cast<int32_t>(static_cast<size_t>(n) / slot->recordSize);
  return kDosOk;
}

// A regular file is measured by lseek to its end: the same length fstat
// reports, through a lighter system call, and ReadUser counts at every
// token of every bulletin. (The type of an open file never changes, so the
// open's fstat settles it once.) The position lseek leaves is of no
// concern: records are read with pread at their own offsets.
int PosixDisk::RecordCount(DosFile& file, int32_t* count) {
  *count = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  int64_t length;
  if (slot->regularFile) {
    const off_t end = lseek(slot->fd, 0, SEEK_END);
    if (end < 0) return ReadFailed(file, *slot, HostCode(errno, HostStage::kRead));
    length = end;
  } else {
    struct stat st;
    if (fstat(slot->fd, &st) != 0) return ReadFailed(file, *slot, HostCode(errno, HostStage::kRead));
    length = st.st_size;
  }
  int64_t records = length / slot->recordSize;
  *count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  return kDosOk;
}

int PosixDisk::OpenTextFile(DosFile& file, std::string_view name) { return Open(file, name, NameIs::kDos); }

int PosixDisk::OpenHostTextFile(DosFile& file, std::string_view hostPath) {
  return Open(file, hostPath, NameIs::kHost);
}

int PosixDisk::Open(DosFile& file, std::string_view name, NameIs kind) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextRead, &slot);
  if (code != kDosOk) return Failed(FileOperation::kOpen, name, "", code);
  code = OpenForReading(name, &slot->fd, kind);
  if (code != kDosOk) return Fail(file, *slot, Failed(FileOperation::kOpen, name, readPath.text, code));
  KeepHostPath(*slot, readPath);
  return kDosOk;
}

int PosixDisk::ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  *length = 0;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  int code = ReadBufferedLine(slot->reader, FillFromFile, slot, line, length);
  return code == kDosOk ? kDosOk : ReadFailed(file, *slot, code);
}

int PosixDisk::TextAtEnd(DosFile& file, bool* atEnd) {
  *atEnd = true;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  int code = BufferedTextAtEnd(slot->reader, FillFromFile, slot, atEnd);
  return code == kDosOk ? kDosOk : ReadFailed(file, *slot, code);
}

int PosixDisk::CreateTextFile(DosFile& file, std::string_view name) { return Create(file, name, NameIs::kDos); }

int PosixDisk::CreateHostTextFile(DosFile& file, std::string_view hostPath) {
  return Create(file, hostPath, NameIs::kHost);
}

int PosixDisk::Create(DosFile& file, std::string_view name, NameIs kind) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextWrite, &slot);
  if (code != kDosOk) return Failed(FileOperation::kCreate, name, "", code);
  placeFailure = PlaceFailure{};
  code = SettleTarget(name, *slot, kind);
  if (code != kDosOk) {
    Failed(FileOperation::kCreate, name, createPath.text, code);
    if (placeFailure.refusal == FailureDetail::kForeignLink) {
      static char owner[128];
      OwnerWords(placeFailure.link.owner, owner, sizeof owner);
      RecordForeignLink(placeFailure.link.path, owner);
    }
    return Fail(file, *slot, code);
  }
  code = CreateTemporary(*slot);
  if (code != kDosOk) return Fail(file, *slot, Failed(FileOperation::kCreate, name, slot->finalPath, code));
  return kDosOk;
}

int PosixDisk::WriteTextLine(DosFile& file, const unsigned char* text, int length) {
  Slot* slot = SlotOf(file, SlotKind::kTextWrite);
  if (slot == nullptr) return kAccessDenied;
  static const unsigned char kLineEnd[2] = {'\r', '\n'};
  Put(*slot, text, length > 0 ? length : 0);
  int code = Put(*slot, kLineEnd, 2);
  return code == kDosOk ? kDosOk : Failed(FileOperation::kWrite, FileName(file), slot->finalPath, code);
}

int PosixDisk::WriteFileBytes(DosFile& file, const unsigned char* bytes, int length) {
  Slot* slot = SlotOf(file, SlotKind::kTextWrite);
  if (slot == nullptr) return kAccessDenied;
  const int code = Put(*slot, bytes, length > 0 ? length : 0);
  return code == kDosOk ? kDosOk : Failed(FileOperation::kWrite, FileName(file), slot->finalPath, code);
}

int PosixDisk::CloseFile(DosFile& file) {
  Slot* slot = SlotOf(file);
  file.slot = -1;
  if (slot == nullptr) return kDosOk;
  int code = kDosOk;
  FileOperation operation = FileOperation::kClose;
  if (slot->kind == SlotKind::kTextWrite) {
    code = FinishCreated(*slot, &operation);
  } else if (close(slot->fd) != 0 && errno != EINTR) {
    code = HostCode(errno, HostStage::kRead);
  }
  if (code != kDosOk) Failed(operation, FileName(file), slot->finalPath, code);
  Free(*slot);
  return code;
}

void PosixDisk::ProtectFromWriting(std::string_view name) {
  if (protectedCount == kProtectedCount) return;
  static HostPath path;
  static char dir[kHostPathCapacity];
  if (MapDosName(name, path) != kDosOk || path.lastStart < 0) return;
  struct stat st;
  bool present = stat(path.text, &st) == 0;
  if (!present) {
    if (errno != ENOENT && errno != ENOTDIR) return;
    int code = ResolveComponents(path, true);
    if (code != kDosOk && code != kFileNotFound) return;
    present = code == kDosOk && stat(path.text, &st) == 0;
  }
  int nameLength = path.length - path.lastStart;
  if (nameLength > NAME_MAX) return;  // no such name can be created
  CopyDirectoryOf(path, path.lastStart, dir);
  struct stat dirInfo;
  if (stat(dir, &dirInfo) != 0) return;
  ProtectedFile& entry = protectedFiles[protectedCount++];
  entry.present = present;
  entry.dev = present ? st.st_dev : 0;
  entry.ino = present ? st.st_ino : 0;
  entry.dirDev = dirInfo.st_dev;
  entry.dirIno = dirInfo.st_ino;
  std::memcpy(entry.name, path.text + path.lastStart, nameLength);
  entry.name[nameLength] = '\0';
}

void PosixDisk::ForgetFile(DosFile& file) {
  if (Slot* slot = SlotOf(file)) Abandon(*slot);
  file.slot = -1;
  file.nameLen = 0;
  std::memset(file.name, 0, sizeof file.name);
}

void RemoveNamedTemporaries() {
  for (Slot& slot : slots) {
    if (slot.tempNamed) unlinkat(slot.dirFd, slot.tempName, 0);
  }
}

void AllowUnnamedTemporaries(bool allowed) { unnamedAllowed = allowed; }

void PosixDisk::DiscardUnfinishedFiles() {
  for (Slot& slot : slots) {
    if (slot.kind == SlotKind::kTextWrite) Abandon(slot);
  }
}

void PosixDisk::ResetFiles() {
  for (Slot& slot : slots) {
    if (slot.kind != SlotKind::kFree) Abandon(slot);
  }
  protectedCount = 0;
  ResetNames();
}

}  // namespace kavel
