// The DOS file services on a POSIX host.
//
// Open files live in a small fixed table of slots; nothing here allocates
// and the main path makes only the system calls it needs: an open tries the
// mapped path exactly (one open) and walks it case-insensitively only when
// that fails with ENOENT or ENOTDIR; a record read is one pread, a record
// count one lseek. Files are opened with O_NONBLOCK so that a FIFO or device
// under a board file's name gives an error instead of hanging a nightly job.
//
// A created file is written to a temporary file in its directory and put
// in place when it is closed, so a run that fails (or is broken off) while
// writing leaves the earlier file exactly as it was. Where the file system
// allows it the temporary is unnamed (O_TMPFILE): it is linked under a
// hidden name only when complete and at once renamed over the target, so
// not even SIGKILL or a power cut leaves it behind. Elsewhere it is a
// hidden file from the start. Either way, while a temporary has a name its
// path is in the slot table for the ending signals' handler to remove.
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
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
#include "platform/posix/temporaries.h"
#include "platform/text_reader.h"

namespace kavel {
namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

struct Slot : SlotCommon {
  int fd;
  bool regularFile;  // a record file that is a regular file: RecordCount uses lseek
  bool unnamed;    // the temporary is an O_TMPFILE, without a name until complete
  bool replaces;   // an existing file is replaced: its mode and group are kept
  mode_t keptMode;
  gid_t keptGroup;
  // 1 while a temporary of ours exists under tempPath; the ending signals'
  // handler removes it then. Set only once tempPath is complete.
  volatile sig_atomic_t tempNamed;
  char tempPath[kHostPathCapacity];
  // A created file's host path; for a file opened for reading, the host
  // path it was opened at, for the note of a failed read.
  char finalPath[kHostPathCapacity];

  void Clear() {
    fd = -1;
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

FailureDetail DetailOf(int hostErrno) {
  switch (hostErrno) {
    case EROFS: return FailureDetail::kReadOnlyFiles;
    case ENAMETOOLONG: return FailureDetail::kNameTooLong;
    case ELOOP: return FailureDetail::kTooManyLinks;
    case EFBIG: return FailureDetail::kFileSizeLimit;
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

// MapDosName; a name that maps to no host path leaves `path` empty.
int MapName(std::string_view name, HostPath& path) {
  int code = MapDosName(name, path);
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
}

// Closes the host file and, for a created file, removes its temporary
// (an unnamed one vanishes with its descriptor).
void Abandon(Slot& slot) {
  if (slot.fd >= 0) close(slot.fd);
  if (slot.kind == SlotKind::kTextWrite && slot.tempNamed) {
    unlink(slot.tempPath);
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
int OpenForReading(std::string_view name, int* fd) {
  HostPath& path = readPath;
  int code = MapName(name, path);
  if (code != kDosOk) return code;
  *fd = open(path.text, kReadFlags);
  if (*fd >= 0) return kDosOk;
  if (errno != ENOENT && errno != ENOTDIR) return HostCode(errno, HostStage::kFile);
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

int WriteAll(int fd, const unsigned char* bytes, int length) {
  ssize_t n;
  do {
    n = write(fd, bytes, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return HostCode(errno, HostStage::kWrite);
  return n < length ? kDiskWriteError : kDosOk;  // a short write is a full disk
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

// Copies the directory of host path `path` into `out` (kHostPathCapacity
// bytes): "." when it has no "/", "/" for a name at the root. Returns the
// offset of the last component.
int SplitDirectory(const char* path, char* out) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::memcpy(out, ".", 2);
    return 0;
  }
  int length = static_cast<int>(slash - path);
  if (length == 0) {
    std::memcpy(out, "/", 2);
    return 1;
  }
  std::memcpy(out, path, length);
  out[length] = '\0';
  return length + 1;
}

// True when writing `target` (the file there in `st` when `present`) would
// write a file given to ProtectFromWriting: the same file, or the same name
// in the same directory.
bool IsProtected(const char* target, bool present, const struct stat& st) {
  if (protectedCount == 0) return false;
  for (int i = 0; i < protectedCount; ++i) {
    const ProtectedFile& p = protectedFiles[i];
    if (present && p.present && p.dev == st.st_dev && p.ino == st.st_ino) return true;
  }
  static char dir[kHostPathCapacity];
  const char* base = target + SplitDirectory(target, dir);
  struct stat dirInfo;
  if (stat(dir, &dirInfo) != 0) return false;  // then nothing can be created there either
  for (int i = 0; i < protectedCount; ++i) {
    const ProtectedFile& p = protectedFiles[i];
    if (p.dirDev == dirInfo.st_dev && p.dirIno == dirInfo.st_ino && SameNameIgnoringCase(p.name, base)) return true;
  }
  return false;
}

// Follows the symbolic link at `target` (its lstat in `*st`) and every
// link it leads to. Each must belong to the running user or the superuser,
// or the name is refused with 5, as the kernel's protected-symlinks rule
// has it in shared directories: a link someone else planted beside the
// bulletins cannot aim the run at another file. A chain that ends at a
// file puts that file's real path in `target` and its status in `*st`; a
// dangling one leaves `target` as it is and clears `*present` (the link
// itself is replaced).
int FollowLinks(char* target, struct stat* st, bool* present) {
  constexpr int kMaxLinks = 40;  // as the kernel: more is a loop
  static char hop[kHostPathCapacity];
  static char next[kHostPathCapacity];
  std::memcpy(hop, target, std::strlen(target) + 1);
  const uid_t self = geteuid();
  for (int links = 0; S_ISLNK(st->st_mode); ++links) {
    if (st->st_uid != self && st->st_uid != 0) return Refuse(FailureDetail::kForeignLink);
    if (links == kMaxLinks) return Refuse(FailureDetail::kTooManyLinks);
    ssize_t n = readlink(hop, next, sizeof next - 1);
    if (n < 0) return HostCode(errno, HostStage::kDirectory);
    next[n] = '\0';
    if (next[0] != '/') {  // relative to the directory holding the link
      const char* slash = std::strrchr(hop, '/');
      int dirLength = slash ? static_cast<int>(slash - hop) + 1 : 0;
      if (dirLength + n + 1 > kHostPathCapacity) return Refuse(FailureDetail::kNameTooLong);
      std::memmove(next + dirLength, next, n + 1);
      std::memcpy(next, hop, dirLength);
    }
    std::memcpy(hop, next, std::strlen(next) + 1);
    if (lstat(hop, st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) return HostCode(errno, HostStage::kDirectory);
      *present = false;
      return kDosOk;
    }
  }
  if (realpath(hop, target) == nullptr) return HostCode(errno, HostStage::kDirectory);
  return kDosOk;
}

// Settles the host path a created file ends up at, in `slot.finalPath`:
// its directories found case-insensitively (3 when one is missing), an
// existing file matching case-insensitively kept under its own name, a
// symbolic link followed to the file it names (FollowLinks). Refused with
// 5: anything there but an ordinary file, a file the running user may not
// write, a protected file. An existing file's mode and group are noted in
// the slot, to be kept. The name's host path is left in createPath.
int SettleTarget(std::string_view name, Slot& slot) {
  HostPath& path = createPath;
  static char dir[kHostPathCapacity];
  int code = MapName(name, path);
  if (code != kDosOk) return code;
  // The name is a drive's root or "/": a directory.
  if (path.lastStart < 0) return Refuse(FailureDetail::kNotOrdinaryFile);

  CopyDirectoryOf(path, path.lastStart, dir);
  if (access(dir, F_OK) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return HostCode(errno, HostStage::kDirectory);
    code = ResolveComponents(path, false);
    if (code != kDosOk) return code;
    CopyDirectoryOf(path, path.lastStart, dir);
  }

  struct stat st;
  bool present = lstat(path.text, &st) == 0;
  if (!present) {
    if (errno != ENOENT) return HostCode(errno, HostStage::kDirectory);
    int error = FindInDirectory(dir, path.text + path.lastStart, path.length - path.lastStart);
    if (error != 0 && error != ENOENT) return HostCode(error, HostStage::kDirectory);
    present = error == 0 && lstat(path.text, &st) == 0;
  }

  std::memcpy(slot.finalPath, path.text, path.length + 1);
  if (present && S_ISLNK(st.st_mode)) {
    // A bulletin linked elsewhere (into a web directory, say) stays linked:
    // the file the link names is replaced. A dangling link is replaced.
    code = FollowLinks(slot.finalPath, &st, &present);
    if (code != kDosOk) return code;
  }
  if (present) {
    if (!S_ISREG(st.st_mode)) return Refuse(FailureDetail::kNotOrdinaryFile);  // a directory, device, FIFO or socket
    if (faccessat(AT_FDCWD, slot.finalPath, W_OK, AT_EACCESS) != 0) return HostCode(errno, HostStage::kFile);
    slot.replaces = true;
    slot.keptMode = st.st_mode & 0777;
    slot.keptGroup = st.st_gid;
  }
  if (IsProtected(slot.finalPath, present, st)) return Refuse(FailureDetail::kProtected);
  return kDosOk;
}

// Writes the hidden name beside the target into `slot.tempPath`: "." + its
// name + "." + the six characters of `suffix`; 5 when it would not fit.
int HiddenName(Slot& slot, const char* suffix) {
  const char* target = slot.finalPath;
  const char* slash = std::strrchr(target, '/');
  int dirLength = slash ? static_cast<int>(slash - target) + 1 : 0;
  const char* base = target + dirLength;
  int baseLength = static_cast<int>(std::strlen(base));
  if (dirLength + 1 + baseLength + 1 + 6 + 1 > kHostPathCapacity) return Refuse(FailureDetail::kNameTooLong);
  char* temp = slot.tempPath;
  std::memcpy(temp, target, dirLength);
  temp[dirLength] = '.';
  std::memcpy(temp + dirLength + 1, base, baseLength);
  temp[dirLength + 1 + baseLength] = '.';
  std::memcpy(temp + dirLength + 2 + baseLength, suffix, 6);
  temp[dirLength + 8 + baseLength] = '\0';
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

// Creates the temporary for `slot.finalPath`: unnamed in its directory
// where the file system allows it, else the hidden "." + its name + a
// unique suffix, made by mkostemp. It gets the replaced file's mode and
// group, or the mode a plainly created file gets, since the board (often
// another user) reads it.
int CreateTemporary(Slot& slot) {
  static char dir[kHostPathCapacity];
  int fd = -1;
  if (unnamedAllowed && ProcFdAvailable()) {
    SplitDirectory(slot.finalPath, dir);
    fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    // Refused by the file system (or unknown to the kernel): the named temporary.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return HostCode(errno, HostStage::kWrite);
    slot.unnamed = fd >= 0;
  }
  if (fd < 0) {
    int code = HiddenName(slot, "XXXXXX");
    if (code != kDosOk) return code;
    EndingSignalsHeld held;
    fd = mkostemp(slot.tempPath, O_CLOEXEC);
    if (fd < 0) return HostCode(errno, HostStage::kWrite);
    MarkTempNamed(slot, true);
  }
  slot.fd = fd;

  mode_t mode;
  if (slot.replaces) {
    // The group first: changing it may clear mode bits. Where the process
    // may not give the file that group, it keeps the directory's.
    if (fchown(fd, static_cast<uid_t>(-1), slot.keptGroup) != 0) {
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
      unlink(slot.tempPath);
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
    if (linkat(AT_FDCWD, fdPath, AT_FDCWD, slot.tempPath, AT_SYMLINK_FOLLOW) == 0) {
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
  if (code == kDosOk && rename(slot.tempPath, slot.finalPath) != 0) {
    code = HostCode(errno, HostStage::kWrite);
    *operation = FileOperation::kReplace;
  }
  if (code != kDosOk && slot.tempNamed) unlink(slot.tempPath);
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
  void ProtectFromWriting(std::string_view name) override;
  int WriteTextLine(DosFile& file, const unsigned char* text, int length) override;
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

int PosixDisk::OpenTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextRead, &slot);
  if (code != kDosOk) return Failed(FileOperation::kOpen, name, "", code);
  code = OpenForReading(name, &slot->fd);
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

int PosixDisk::CreateTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextWrite, &slot);
  if (code != kDosOk) return Failed(FileOperation::kCreate, name, "", code);
  code = SettleTarget(name, *slot);
  if (code != kDosOk) return Fail(file, *slot, Failed(FileOperation::kCreate, name, createPath.text, code));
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
    if (slot.tempNamed) unlink(slot.tempPath);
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
