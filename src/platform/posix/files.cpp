// The DOS file services on a POSIX host.
//
// Open files live in a small fixed table of slots; nothing here allocates
// and the main path makes only the system calls it needs: an open tries the
// mapped path exactly (one open) and walks it case-insensitively only when
// that fails with ENOENT or ENOTDIR; a record read is one pread, a record
// count one lseek. Files are opened with O_NONBLOCK so that a FIFO or device
// under a board file's name gives an error instead of hanging a nightly job.
//
// A created file is written to a hidden temporary file in its directory and
// renamed over the target when it is closed, so a run that fails (or is
// broken off) while writing leaves the earlier file exactly as it was.
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>  // rename
#include <cstring>

#include "platform/posix/names.h"

namespace kavel {
namespace {

constexpr int kSlotCount = 8;
constexpr int kReadBufferSize = 4096;
constexpr int kWriteBufferSize = 4096;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

enum class SlotKind : uint8_t { kFree, kRecord, kTextRead, kTextWrite };

struct Slot {
  SlotKind kind;
  const DosFile* owner;  // the DosFile this slot belongs to (a stale copy is not open)
  int fd;
  uint32_t recordSize;
  int64_t position;  // byte offset of the next record
  bool regularFile;  // a record file that is a regular file: RecordCount uses lseek
  // Text reading: readBuffer[readPos, readLength) not yet taken.
  unsigned char readBuffer[kReadBufferSize];
  int readPos;
  int readLength;
  bool hostEnd;  // the host file has no more bytes
  // Text writing.
  unsigned char writeBuffer[kWriteBufferSize];
  int writeLength;
  int writeError;  // first failure; the file is never put in place after one
  char tempPath[kHostPathCapacity];
  char finalPath[kHostPathCapacity];
};

Slot slots[kSlotCount];

Slot* SlotOf(const DosFile& file) {
  if (file.slot < 0 || file.slot >= kSlotCount) return nullptr;
  Slot& slot = slots[file.slot];
  if (slot.kind == SlotKind::kFree || slot.owner != &file) return nullptr;
  return &slot;
}

Slot* SlotOf(const DosFile& file, SlotKind kind) {
  Slot* slot = SlotOf(file);
  return slot != nullptr && slot->kind == kind ? slot : nullptr;
}

void Free(Slot& slot) {
  slot.kind = SlotKind::kFree;
  slot.owner = nullptr;
  slot.fd = -1;
}

// Closes the host file and, for a created file, removes its temporary.
void Abandon(Slot& slot) {
  if (slot.fd >= 0) close(slot.fd);
  if (slot.kind == SlotKind::kTextWrite) unlink(slot.tempPath);
  Free(slot);
}

// Records the DOS name in `file` (so errors can name it even when the open
// fails) and gives it a free slot; 4 when all are taken. A file still open
// under this DosFile is abandoned first.
int Prepare(DosFile& file, std::string_view name, SlotKind kind, Slot** out) {
  if (Slot* old = SlotOf(file)) Abandon(*old);
  file.slot = -1;
  size_t length = name.size() < sizeof file.name ? name.size() : sizeof file.name;
  std::memcpy(file.name, name.data(), length);
  file.nameLen = static_cast<uint8_t>(length);
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots[i].kind == SlotKind::kFree) {
      Slot& slot = slots[i];
      slot.kind = kind;
      slot.owner = &file;
      slot.fd = -1;
      slot.recordSize = 0;
      slot.position = 0;
      slot.regularFile = false;
      slot.readPos = 0;
      slot.readLength = 0;
      slot.hostEnd = false;
      slot.writeLength = 0;
      slot.writeError = 0;
      file.slot = i;
      *out = &slot;
      return kDosOk;
    }
  }
  return kTooManyOpenFiles;
}

// The slot's open failed: give it back and pass the code on.
int Fail(DosFile& file, Slot& slot, int code) {
  Free(slot);
  file.slot = -1;
  return code;
}

// Opens the DOS name `name` for reading: the exact host path first, then,
// when a component is not there as spelled, the case-insensitive walk.
int OpenForReading(std::string_view name, int* fd) {
  static HostPath path;
  int code = MapDosName(name, path);
  if (code != kDosOk) return code;
  *fd = open(path.text, kReadFlags);
  if (*fd >= 0) return kDosOk;
  if (errno != ENOENT && errno != ENOTDIR) return DosCodeFor(errno, HostStage::kFile);
  code = ResolveComponents(path, true);
  if (code != kDosOk) return code;
  *fd = open(path.text, kReadFlags);
  return *fd >= 0 ? kDosOk : DosCodeFor(errno, HostStage::kFile);
}

// Fills the text buffer when it is empty; a read error gives its code.
int Refill(Slot& slot) {
  if (slot.readPos < slot.readLength || slot.hostEnd) return kDosOk;
  ssize_t n;
  do {
    n = read(slot.fd, slot.readBuffer, sizeof slot.readBuffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosCodeFor(errno, HostStage::kRead);
  slot.readPos = 0;
  slot.readLength = static_cast<int>(n);
  if (n == 0) slot.hostEnd = true;
  return kDosOk;
}

// The next character without taking it, or -1 at the end of the host file.
int Peek(Slot& slot, int* c) {
  int code = Refill(slot);
  if (code != kDosOk) return code;
  *c = slot.readPos < slot.readLength ? slot.readBuffer[slot.readPos] : -1;
  return kDosOk;
}

int WriteAll(int fd, const unsigned char* bytes, int length) {
  ssize_t n;
  do {
    n = write(fd, bytes, length);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosCodeFor(errno, HostStage::kWrite);
  return n < length ? kDiskWriteError : kDosOk;  // a short write is a full disk
}

int Flush(Slot& slot) {
  if (slot.writeError == kDosOk && slot.writeLength > 0) {
    slot.writeError = WriteAll(slot.fd, slot.writeBuffer, slot.writeLength);
  }
  slot.writeLength = 0;
  return slot.writeError;
}

int Put(Slot& slot, const unsigned char* bytes, int length) {
  while (length > 0 && slot.writeError == kDosOk) {
    if (slot.writeLength == kWriteBufferSize && Flush(slot) != kDosOk) break;
    int room = kWriteBufferSize - slot.writeLength;
    int chunk = length < room ? length : room;
    std::memcpy(slot.writeBuffer + slot.writeLength, bytes, chunk);
    slot.writeLength += chunk;
    bytes += chunk;
    length -= chunk;
  }
  return slot.writeError;
}

// Settles the host path a created file ends up at, in `slot.finalPath`:
// its directories found case-insensitively (3 when one is missing), an
// existing file matching case-insensitively kept under its own name, a
// symbolic link followed to the file it names. A directory there, or a
// file the running user may not write, is refused with 5.
int SettleTarget(std::string_view name, Slot& slot) {
  static HostPath path;
  static char dir[kHostPathCapacity];
  int code = MapDosName(name, path);
  if (code != kDosOk) return code;
  if (path.lastStart < 0) return kAccessDenied;  // the name is a drive's root or "/": a directory

  CopyDirectoryOf(path, path.lastStart, dir);
  if (access(dir, F_OK) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return DosCodeFor(errno, HostStage::kDirectory);
    code = ResolveComponents(path, false);
    if (code != kDosOk) return code;
    CopyDirectoryOf(path, path.lastStart, dir);
  }

  struct stat st;
  bool present = lstat(path.text, &st) == 0;
  if (!present) {
    if (errno != ENOENT) return DosCodeFor(errno, HostStage::kDirectory);
    int error = FindInDirectory(dir, path.text + path.lastStart, path.length - path.lastStart);
    if (error != 0 && error != ENOENT) return DosCodeFor(error, HostStage::kDirectory);
    present = error == 0 && lstat(path.text, &st) == 0;
  }

  std::memcpy(slot.finalPath, path.text, path.length + 1);
  if (present && S_ISLNK(st.st_mode)) {
    // A bulletin linked elsewhere (into a web directory, say) stays linked:
    // the file the link names is replaced. A dangling link is replaced.
    if (stat(path.text, &st) == 0) {
      if (realpath(path.text, slot.finalPath) == nullptr) return DosCodeFor(errno, HostStage::kDirectory);
    } else {
      present = false;
    }
  }
  if (present) {
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (faccessat(AT_FDCWD, slot.finalPath, W_OK, AT_EACCESS) != 0) return DosCodeFor(errno, HostStage::kFile);
  }
  return kDosOk;
}

// Creates the hidden temporary beside `slot.finalPath`: "." + its name +
// a unique suffix, made 0600 by mkostemp and then given the permissions a
// plainly created file gets, since the board (often another user) reads it.
int CreateTemporary(Slot& slot) {
  const char* target = slot.finalPath;
  const char* slash = std::strrchr(target, '/');
  int dirLength = slash ? static_cast<int>(slash - target) + 1 : 0;
  const char* base = target + dirLength;
  int baseLength = static_cast<int>(std::strlen(base));
  static const char kSuffix[] = ".XXXXXX";
  if (dirLength + 1 + baseLength + static_cast<int>(sizeof kSuffix) > kHostPathCapacity) return kAccessDenied;
  char* temp = slot.tempPath;
  std::memcpy(temp, target, dirLength);
  temp[dirLength] = '.';
  std::memcpy(temp + dirLength + 1, base, baseLength);
  std::memcpy(temp + dirLength + 1 + baseLength, kSuffix, sizeof kSuffix);

  int fd = mkostemp(temp, O_CLOEXEC);
  if (fd < 0) return DosCodeFor(errno, HostStage::kWrite);
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    int code = DosCodeFor(errno, HostStage::kWrite);
    close(fd);
    unlink(temp);
    return code;
  }
  slot.fd = fd;
  return kDosOk;
}

// Flushes a created file and puts it in place; on any failure the
// temporary is removed and the earlier file stays.
int FinishCreated(Slot& slot) {
  int code = Flush(slot);
  if (close(slot.fd) != 0 && errno != EINTR && code == kDosOk) code = DosCodeFor(errno, HostStage::kWrite);
  slot.fd = -1;
  if (code == kDosOk && rename(slot.tempPath, slot.finalPath) != 0) code = DosCodeFor(errno, HostStage::kWrite);
  if (code != kDosOk) unlink(slot.tempPath);
  return code;
}

}  // namespace

std::string_view FileName(const DosFile& file) {
  return std::string_view(reinterpret_cast<const char*>(file.name), file.nameLen);
}

bool IsOpen(const DosFile& file) { return SlotOf(file) != nullptr; }

bool FindFirstFile(std::string_view name) {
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

int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kRecord, &slot);
  if (code != kDosOk) return code;
  if (recordSize == 0) return Fail(file, *slot, kAccessDenied);
  code = OpenForReading(name, &slot->fd);
  if (code != kDosOk) return Fail(file, *slot, code);
  // DOS refuses to open a directory as a file. Checked here, not at the
  // first read: the user file is opened before the banner is shown and
  // must fail there, like a missing one.
  struct stat info;
  code = fstat(slot->fd, &info) != 0 ? DosCodeFor(errno, HostStage::kRead)
         : S_ISDIR(info.st_mode)     ? static_cast<int>(kAccessDenied)
                                     : static_cast<int>(kDosOk);
  if (code != kDosOk) {
    close(slot->fd);
    return Fail(file, *slot, code);
  }
  slot->recordSize = recordSize;
  slot->regularFile = S_ISREG(info.st_mode);
  return kDosOk;
}

int SeekRecord(DosFile& file, int32_t record) {
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  slot->position = static_cast<int64_t>(record < 0 ? 0 : record) * slot->recordSize;
  return kDosOk;
}

int ReadRecord(DosFile& file, unsigned char* record) {
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  ssize_t n;
  do {
    n = pread(slot->fd, record, slot->recordSize, slot->position);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return DosCodeFor(errno, HostStage::kRead);
  if (static_cast<size_t>(n) < slot->recordSize) return kDiskReadError;
  slot->position += slot->recordSize;
  return kDosOk;
}

int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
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
  if (n < 0) return DosCodeFor(errno, HostStage::kRead);
  *recordsRead = static_cast<int32_t>(static_cast<size_t>(n) / slot->recordSize);
  return kDosOk;
}

// A regular file is measured by lseek to its end: the same length fstat
// reports, through a lighter system call, and ReadUser counts at every
// token of every bulletin. (The type of an open file never changes, so the
// open's fstat settles it once.) The position lseek leaves is of no
// concern: records are read with pread at their own offsets.
int RecordCount(DosFile& file, int32_t* count) {
  *count = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  int64_t length;
  if (slot->regularFile) {
    const off_t end = lseek(slot->fd, 0, SEEK_END);
    if (end < 0) return DosCodeFor(errno, HostStage::kRead);
    length = end;
  } else {
    struct stat st;
    if (fstat(slot->fd, &st) != 0) return DosCodeFor(errno, HostStage::kRead);
    length = st.st_size;
  }
  int64_t records = length / slot->recordSize;
  *count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  return kDosOk;
}

int OpenTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextRead, &slot);
  if (code != kDosOk) return code;
  code = OpenForReading(name, &slot->fd);
  return code == kDosOk ? kDosOk : Fail(file, *slot, code);
}

int ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  *length = 0;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  for (;;) {
    int c;
    int code = Peek(*slot, &c);
    if (code != kDosOk) return code;
    if (c < 0 || c == kCtrlZ) return kDosOk;  // the Ctrl-Z stays: the file remains at its end
    ++slot->readPos;
    if (c == '\n') return kDosOk;
    if (c == '\r') {
      code = Peek(*slot, &c);
      if (code != kDosOk) return code;
      if (c == '\n') ++slot->readPos;
      return kDosOk;
    }
    if (*length < kMaxLineLength) line[(*length)++] = static_cast<unsigned char>(c);
    // The line's further characters already in the buffer, in one sweep
    // (kept in locals: `line` may alias anything the compiler can see).
    const unsigned char* buffered = slot->readBuffer;
    const int end = slot->readLength;
    int pos = slot->readPos;
    int taken = *length;
    for (; pos < end; ++pos) {
      const unsigned char next = buffered[pos];
      if (next == '\r' || next == '\n' || next == kCtrlZ) break;
      if (taken < kMaxLineLength) line[taken++] = next;
    }
    slot->readPos = pos;
    *length = taken;
  }
}

int TextAtEnd(DosFile& file, bool* atEnd) {
  *atEnd = true;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  int c;
  int code = Peek(*slot, &c);
  if (code != kDosOk) return code;
  *atEnd = c < 0 || c == kCtrlZ;
  return kDosOk;
}

int CreateTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextWrite, &slot);
  if (code != kDosOk) return code;
  code = SettleTarget(name, *slot);
  if (code == kDosOk) code = CreateTemporary(*slot);
  return code == kDosOk ? kDosOk : Fail(file, *slot, code);
}

int WriteTextLine(DosFile& file, const unsigned char* text, int length) {
  Slot* slot = SlotOf(file, SlotKind::kTextWrite);
  if (slot == nullptr) return kAccessDenied;
  static const unsigned char kLineEnd[2] = {'\r', '\n'};
  Put(*slot, text, length > 0 ? length : 0);
  return Put(*slot, kLineEnd, 2);
}

int CloseFile(DosFile& file) {
  Slot* slot = SlotOf(file);
  file.slot = -1;
  if (slot == nullptr) return kDosOk;
  int code = kDosOk;
  if (slot->kind == SlotKind::kTextWrite) {
    code = FinishCreated(*slot);
  } else if (close(slot->fd) != 0 && errno != EINTR) {
    code = DosCodeFor(errno, HostStage::kRead);
  }
  Free(*slot);
  return code;
}

void DiscardUnfinishedFiles() {
  for (Slot& slot : slots) {
    if (slot.kind == SlotKind::kTextWrite) Abandon(slot);
  }
}

void ResetFiles() {
  for (Slot& slot : slots) {
    if (slot.kind != SlotKind::kFree) Abandon(slot);
  }
  ResetNames();
}

}  // namespace kavel
