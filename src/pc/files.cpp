// The DOS file services on any host: the slot table of open files, record
// positions, text lines, the CR LF writer and its buffer, the files no
// bulletin may be, and the failure record the notes read, all decided
// here once, on the host's file primitives (host_files.h).
//
// Slot i of the table is host file i. A slot binds to the address of the
// DosFile it was given to, so a stale copy of a DosFile is never open.
// Nothing here allocates; a record read is one host read, a record count
// one host size.
#include "pc/files.h"

#include <cstring>

#include "pc/dos_names.h"
#include "pc/notes.h"
#include "pc/text_reader.h"
#include "platform/host_files.h"

namespace kavel {
namespace {

// The host files chosen by UseHostFiles; null is the host's own.
HostFiles* chosen = nullptr;

enum class SlotKind : uint8_t { kFree, kRecord, kTextRead, kTextWrite };

// Room for a whole ordinary bulletin (fifty places of a line each are
// about 4.5 KB), which then reaches the host in one write.
constexpr int kWriteBufferSize = 8192;

// A slot's buffers are in arrays of their own (readers, writeBuffers),
// so that the table is a few hundred bytes: a page of memory is touched
// only for a buffer that a text file uses, never for a record file's slot.
struct Slot {
  SlotKind kind = SlotKind::kFree;
  const DosFile* owner = nullptr;  // the DosFile this slot belongs to
  uint32_t recordSize = 0;
  int64_t position = 0;  // byte offset of the next record
  // Text writing: the number of bytes in writeBuffers[slot] not yet handed
  // to the host, and the first failure (the file is never put in place
  // after one).
  int writeLength = 0;
  int writeError = kDosOk;
  // A record file opened by RefreshRecordFile: its name's stamp as taken
  // just before the open, when the host could take one.
  bool stamped = false;
  FileStamp stamp{};
};

Slot slots[kHostFileCount];
TextReader readers[kHostFileCount];                            // text reading
unsigned char writeBuffers[kHostFileCount][kWriteBufferSize];  // text writing

// Files no created file may be: the file itself while it exists, and its
// name in its directory (as the host compares names) for one created later.
constexpr int kProtectedCount = 8;
Placement protectedFiles[kProtectedCount];
int protectedCount = 0;

// Records `name` (cut to the DosFile's capacity) as the name `file` was
// opened or created under, the location its errors report.
void SetFileName(DosFile& file, std::string_view name) {
  const size_t length = name.size() < sizeof file.name ? name.size() : sizeof file.name;
  std::memcpy(file.name, name.data(), length);
  file.nameLen = static_cast<uint8_t>(length);
}

int IdOf(const Slot& slot) { return static_cast<int>(&slot - slots); }

TextReader& ReaderOf(const Slot& slot) { return readers[IdOf(slot)]; }

unsigned char* WriteBufferOf(const Slot& slot) { return writeBuffers[IdOf(slot)]; }

// The slot `file` is open in, or nullptr (never opened, closed, or a slot
// since given to another DosFile).
Slot* SlotOf(const DosFile& file) {
  if (file.slot < 0 || file.slot >= kHostFileCount) return nullptr;
  Slot& slot = slots[file.slot];
  if (slot.kind == SlotKind::kFree || slot.owner != &file) return nullptr;
  return &slot;
}

// The same, only when it is open as `kind`.
Slot* SlotOf(const DosFile& file, SlotKind kind) {
  Slot* slot = SlotOf(file);
  return slot != nullptr && slot->kind == kind ? slot : nullptr;
}

// Records the failure of `operation` on `name` for the note of the
// run-time error, and gives its code back.
int Failed(FileOperation operation, std::string_view name, const HostResult& failure) {
  RecordFileFailure(operation, name, failure.hostPath, failure.code, failure.detail);
  if (failure.detail == FailureDetail::kForeignLink && !failure.linkPath.empty())
    RecordForeignLink(failure.linkPath, failure.linkOwner);
  return failure.code;
}

// Maps DOS name `name` into `mapped` for `host`; a name that becomes no
// host path fails as the host's open would, with no host path.
HostResult Map(std::string_view name, const HostFiles& host, MappedName& mapped) {
  HostResult result;
  const int code = MapDosName(name, host, mapped);
  if (code == kDosOk) return result;
  result.code = code;
  result.detail = code == kPathNotFound ? FailureDetail::kNoHostPath : FailureDetail::kNameTooLong;
  return result;
}

// A failure of the run's own about the host file of `slot`: `code` with
// `detail`, at the host path it was opened or settled at.
HostResult OwnFailure(const Slot& slot, int code, FailureDetail detail = FailureDetail::kNone) {
  HostResult failure;
  failure.code = code;
  failure.detail = detail;
  failure.hostPath = CurrentHostFiles().PathOf(IdOf(slot));
  return failure;
}

void Release(Slot& slot) {
  slot.kind = SlotKind::kFree;
  slot.owner = nullptr;
}

// Closes the host file (a created one's temporary removed) and frees the slot.
void Abandon(Slot& slot) {
  CurrentHostFiles().Abandon(IdOf(slot));
  Release(slot);
}

// Records the DOS name in `file` (so errors can name it even when the open
// fails) and gives it a free slot as `kind`; 4, recorded as a failure of
// `operation`, when all are taken. A file still open under this DosFile is
// abandoned first.
int Prepare(DosFile& file, std::string_view name, SlotKind kind, FileOperation operation, Slot** out) {
  if (Slot* old = SlotOf(file)) Abandon(*old);
  SetFileName(file, name);
  file.slot = -1;
  for (Slot& slot : slots) {
    if (slot.kind != SlotKind::kFree) continue;
    slot.kind = kind;
    slot.owner = &file;
    slot.recordSize = 0;
    slot.position = 0;
    ResetTextReader(ReaderOf(slot));
    slot.writeLength = 0;
    slot.writeError = kDosOk;
    slot.stamped = false;
    file.slot = IdOf(slot);
    *out = &slot;
    return kDosOk;
  }
  HostResult none;
  none.code = kTooManyOpenFiles;
  return Failed(operation, name, none);
}

// The slot's open failed (its host file is closed): give it back and pass
// the code on.
int Fail(DosFile& file, Slot& slot, int code) {
  Release(slot);
  file.slot = -1;
  return code;
}

// The text reader's fill: the next bytes of a slot's host file, and the
// host's failure kept for its note.
struct Fill {
  int id;
  HostResult failure;

  static int Next(void* context, unsigned char* bytes, int capacity, int* count) {
    Fill& fill = *static_cast<Fill*>(context);
    *count = 0;
    HostResult result = CurrentHostFiles().Read(fill.id, bytes, capacity, count);
    if (!result) return kDosOk;
    fill.failure = result;
    *count = 0;
    return result.code;
  }
};

// Hands the buffered bytes of `slot` to the host. The first failure stays
// the slot's writeError; a failure of this call is kept in `*failure`.
int Flush(Slot& slot, HostResult* failure) {
  if (slot.writeError == kDosOk && slot.writeLength > 0) {
    HostResult result = CurrentHostFiles().Write(IdOf(slot), WriteBufferOf(slot), slot.writeLength);
    if (result) {
      slot.writeError = result.code;
      *failure = result;
    }
  }
  slot.writeLength = 0;
  return slot.writeError;
}

// Appends `length` bytes to the slot's write buffer, handing each full
// buffer to the host. Gives the slot's writeError.
int Put(Slot& slot, const unsigned char* bytes, int length, HostResult* failure) {
  while (length > 0 && slot.writeError == kDosOk) {
    if (slot.writeLength == kWriteBufferSize && Flush(slot, failure) != kDosOk) break;
    const int room = kWriteBufferSize - slot.writeLength;
    const int chunk = length < room ? length : room;
    std::memcpy(WriteBufferOf(slot) + slot.writeLength, bytes, static_cast<size_t>(chunk));
    slot.writeLength += chunk;
    bytes += chunk;
    length -= chunk;
  }
  return slot.writeError;
}

// A write failure of `slot` as recorded: this call's host failure when it
// had one, else the slot's first code alone.
int WriteFailed(const DosFile& file, const Slot& slot, int code, const HostResult& failure) {
  return Failed(FileOperation::kWrite, FileName(file), OwnFailure(slot, code, failure.detail));
}

// True when creating at `place` would write a file given to
// ProtectFromWriting: the same file, or the same name in the same directory.
bool IsProtected(const Placement& place) {
  for (int i = 0; i < protectedCount; ++i) {
    const Placement& p = protectedFiles[i];
    if (place.present && p.present && p.file == place.file) return true;
  }
  if (!place.directoryKnown) return false;
  for (int i = 0; i < protectedCount; ++i) {
    const Placement& p = protectedFiles[i];
    if (p.directoryKnown && p.directory == place.directory && p.name == place.name) return true;
  }
  return false;
}

}  // namespace

HostFiles& HostFileSystem() {
  static HostDisk disk;
  return disk;
}

HostFiles& CurrentHostFiles() { return chosen != nullptr ? *chosen : HostFileSystem(); }

void UseHostFiles(HostFiles* files) { chosen = files; }

std::string_view FileName(const DosFile& file) {
  return std::string_view(reinterpret_cast<const char*>(file.name), file.nameLen);
}

bool IsOpen(const DosFile& file) { return SlotOf(file) != nullptr; }

bool FindFirstFile(std::string_view name) {
  HostFiles& host = CurrentHostFiles();
  MappedName mapped;
  return MapDosName(name, host, mapped) == kDosOk && host.FindOrdinaryFile(mapped.Path());
}

int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kRecord, FileOperation::kOpen, &slot);
  if (code != kDosOk) return code;
  if (recordSize == 0) return Fail(file, *slot, kAccessDenied);
  HostFiles& host = CurrentHostFiles();
  MappedName mapped;
  HostResult result = Map(name, host, mapped);
  if (result) return Fail(file, *slot, Failed(FileOperation::kOpen, name, result));
  bool directory = false;
  result = host.OpenToRead(IdOf(*slot), mapped.Path(), &directory);
  if (result) return Fail(file, *slot, Failed(FileOperation::kOpen, name, result));
  // DOS refuses to open a directory as a file. Checked here, not at the
  // first read: the user file is opened before the banner is shown and
  // must fail there, like a missing one.
  if (directory) {
    code = Failed(FileOperation::kOpen, name, OwnFailure(*slot, kAccessDenied, FailureDetail::kNotOrdinaryFile));
    host.Abandon(IdOf(*slot));
    return Fail(file, *slot, code);
  }
  slot->recordSize = recordSize;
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
  int64_t got = 0;
  HostResult result = CurrentHostFiles().ReadAt(IdOf(*slot), slot->position, record, slot->recordSize, &got);
  if (result) return Failed(FileOperation::kRead, FileName(file), result);
  if (got < slot->recordSize) return Failed(FileOperation::kRead, FileName(file), OwnFailure(*slot, kDiskReadError));
  slot->position += slot->recordSize;
  return kDosOk;
}

int ReadRecordBlockAside(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                         int32_t* recordsRead, HostResult* failure) {
  *recordsRead = 0;
  *failure = HostResult{};
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  if (maxRecords <= 0) return kDosOk;
  const int64_t bytes = static_cast<int64_t>(maxRecords) * slot->recordSize;
  const int64_t offset = static_cast<int64_t>(first < 0 ? 0 : first) * slot->recordSize;
  int64_t got = 0;
  *failure = CurrentHostFiles().ReadAt(IdOf(*slot), offset, buffer, bytes, &got);
  if (*failure) return failure->code;
  *recordsRead = static_cast<int32_t>(got / slot->recordSize);
  return kDosOk;
}

int RecordReadFailure(const DosFile& file, const HostResult& failure) {
  return Failed(FileOperation::kRead, FileName(file), failure);
}

int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                    int32_t* recordsRead) {
  HostResult failure;
  const int code = ReadRecordBlockAside(file, first, maxRecords, buffer, recordsRead, &failure);
  return failure ? RecordReadFailure(file, failure) : code;
}

int RecordCount(DosFile& file, int32_t* count) {
  *count = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  int64_t length = 0;
  HostResult result = CurrentHostFiles().Size(IdOf(*slot), &length);
  if (result) return Failed(FileOperation::kRead, FileName(file), result);
  const int64_t records = length / slot->recordSize;
  *count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  return kDosOk;
}

// The stamp is taken before the open, so a file replaced between the two
// is seen as changed at the next call, never missed; an unchanged stamp
// leaves nothing that a new open could find different, and the reads on
// the open file see every change made to it in place.
int RefreshRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  HostFiles& host = CurrentHostFiles();
  FileStamp now;
  MappedName mapped;
  const bool stamped = host.OpenFilesCanBeReplaced() && !Map(name, host, mapped) && host.Stamp(mapped.Path(), &now);
  if (Slot* slot = SlotOf(file, SlotKind::kRecord)) {
    if (stamped && slot->stamped && slot->stamp == now && slot->recordSize == recordSize && FileName(file) == name)
      return kDosOk;
    if (int code = CloseFile(file)) return code;
  }
  if (int code = OpenRecordFile(file, name, recordSize)) return code;
  Slot& slot = slots[file.slot];
  slot.stamped = stamped;
  slot.stamp = now;
  return kDosOk;
}

bool MayKeepFilesOpen() { return CurrentHostFiles().OpenFilesCanBeReplaced(); }

namespace {

// The host path of `name` in `mapped`: a DOS name mapped, or a sysop's
// host path (`asItStands`) as it stands.
HostResult HostPathFor(std::string_view name, bool asItStands, const HostFiles& host, MappedName& mapped,
                       HostPath* path) {
  *path = HostPath{name, kAsItStands};
  if (asItStands) return HostResult{};
  HostResult result = Map(name, host, mapped);
  *path = mapped.Path();
  return result;
}

// OpenTextFile of `name`, or of a host path `asItStands`.
int OpenText(DosFile& file, std::string_view name, bool asItStands) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextRead, FileOperation::kOpen, &slot);
  if (code != kDosOk) return code;
  HostFiles& host = CurrentHostFiles();
  MappedName mapped;
  HostPath path;
  HostResult result = HostPathFor(name, asItStands, host, mapped, &path);
  // A directory is refused by its first read.
  if (!result) result = host.OpenToRead(IdOf(*slot), path, nullptr);
  return result ? Fail(file, *slot, Failed(FileOperation::kOpen, name, result)) : kDosOk;
}

// CreateTextFile of `name`, or of a host path `asItStands`.
int CreateText(DosFile& file, std::string_view name, bool asItStands) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextWrite, FileOperation::kCreate, &slot);
  if (code != kDosOk) return code;
  HostFiles& host = CurrentHostFiles();
  const int id = IdOf(*slot);
  MappedName mapped;
  HostPath path;
  Placement place;
  HostResult result = HostPathFor(name, asItStands, host, mapped, &path);
  if (!result) result = host.PlaceBeside(id, path, &place);
  if (result) return Fail(file, *slot, Failed(FileOperation::kCreate, name, result));
  if (protectedCount > 0 && IsProtected(place)) {
    code = Failed(FileOperation::kCreate, name, OwnFailure(*slot, kAccessDenied, FailureDetail::kProtected));
    host.Abandon(id);
    return Fail(file, *slot, code);
  }
  result = host.CreateTemporary(id);
  return result ? Fail(file, *slot, Failed(FileOperation::kCreate, name, result)) : kDosOk;
}

}  // namespace

int OpenTextFile(DosFile& file, std::string_view name) { return OpenText(file, name, false); }

int OpenHostTextFile(DosFile& file, std::string_view hostPath) { return OpenText(file, hostPath, true); }

int ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  *length = 0;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  Fill fill{IdOf(*slot), {}};
  const int code = ReadBufferedLine(ReaderOf(*slot), Fill::Next, &fill, line, length);
  return code == kDosOk ? kDosOk : Failed(FileOperation::kRead, FileName(file), fill.failure);
}

int TextAtEnd(DosFile& file, bool* atEnd) {
  *atEnd = true;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  Fill fill{IdOf(*slot), {}};
  const int code = BufferedTextAtEnd(ReaderOf(*slot), Fill::Next, &fill, atEnd);
  return code == kDosOk ? kDosOk : Failed(FileOperation::kRead, FileName(file), fill.failure);
}

int CreateTextFile(DosFile& file, std::string_view name) { return CreateText(file, name, false); }

int CreateHostTextFile(DosFile& file, std::string_view hostPath) { return CreateText(file, hostPath, true); }

void ProtectFromWriting(std::string_view name) {
  if (protectedCount == kProtectedCount) return;
  HostFiles& host = CurrentHostFiles();
  MappedName mapped;
  if (MapDosName(name, host, mapped) == kDosOk && host.Identify(mapped.Path(), &protectedFiles[protectedCount])) {
    ++protectedCount;
  }
}

int WriteTextLine(DosFile& file, const unsigned char* text, int length) {
  Slot* slot = SlotOf(file, SlotKind::kTextWrite);
  if (slot == nullptr) return kAccessDenied;
  static const unsigned char kLineEnd[2] = {'\r', '\n'};
  HostResult failure;
  Put(*slot, text, length > 0 ? length : 0, &failure);
  const int code = Put(*slot, kLineEnd, 2, &failure);
  return code == kDosOk ? kDosOk : WriteFailed(file, *slot, code, failure);
}

int WriteFileBytes(DosFile& file, const unsigned char* bytes, int length) {
  Slot* slot = SlotOf(file, SlotKind::kTextWrite);
  if (slot == nullptr) return kAccessDenied;
  HostResult failure;
  const int code = Put(*slot, bytes, length > 0 ? length : 0, &failure);
  return code == kDosOk ? kDosOk : WriteFailed(file, *slot, code, failure);
}

int CloseFile(DosFile& file) {
  Slot* slot = SlotOf(file);
  file.slot = -1;
  if (slot == nullptr) return kDosOk;
  HostFiles& host = CurrentHostFiles();
  const int id = IdOf(*slot);
  int code = kDosOk;
  if (slot->kind == SlotKind::kTextWrite) {
    HostResult failure;
    code = Flush(*slot, &failure);
    if (code != kDosOk) {
      WriteFailed(file, *slot, code, failure);
      host.Abandon(id);
    } else {
      CommitStep step = CommitStep::kWrite;
      HostResult result = host.Commit(id, &step);
      if (result) {
        const FileOperation operation = step == CommitStep::kPlace   ? FileOperation::kReplace
                                        : step == CommitStep::kClose ? FileOperation::kClose
                                                                     : FileOperation::kWrite;
        code = Failed(operation, FileName(file), result);
      }
    }
  } else {
    HostResult result = host.Close(id);
    if (result) code = Failed(FileOperation::kClose, FileName(file), result);
  }
  Release(*slot);
  return code;
}

void ForgetFile(DosFile& file) {
  if (Slot* slot = SlotOf(file)) Abandon(*slot);
  file.slot = -1;
  file.nameLen = 0;
  std::memset(file.name, 0, sizeof file.name);
}

void DiscardUnfinishedFiles() {
  for (Slot& slot : slots) {
    if (slot.kind == SlotKind::kTextWrite) Abandon(slot);
  }
  CurrentHostFiles().RunEnded();
}

void ResetFiles() {
  for (Slot& slot : slots) {
    if (slot.kind != SlotKind::kFree) Abandon(slot);
  }
  protectedCount = 0;
  CurrentHostFiles().Reset();
  ForgetCurrentDrive();
}

}  // namespace kavel
