// The DOS file services on a Windows host, through the W API only.
//
// Open files live in a small fixed table of slots; nothing here allocates.
// Board files are opened for reading only and share reading, writing and
// deleting with everyone, so the running board is never locked out; a
// record read is one positioned ReadFile, a record count one
// GetFileSizeEx. Only files on disk are opened: a device under a board
// file's name (CON, NUL, a COM port) is refused instead of read.
//
// A created file is written to a temporary file in its folder and moved
// over the target with MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH) when it
// is closed, so a run that fails (or is broken off) while writing leaves
// the earlier file exactly as it was.
#include "platform/files.h"

#include <windows.h>
#undef FindFirstFile  // the DOS search below, not the Windows macro

#include <climits>
#include <cstring>

#include "platform/text_reader.h"
#include "platform/win32/names.h"

namespace kavel {
namespace {

constexpr int kSlotCount = 8;
constexpr int kWriteBufferSize = 4096;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes the DOS search with mask 20h never finds.
constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

enum class SlotKind : uint8_t { kFree, kRecord, kTextRead, kTextWrite };

struct Slot {
  SlotKind kind;
  const DosFile* owner;  // the DosFile this slot belongs to (a stale copy is not open)
  HANDLE handle;
  uint32_t recordSize;
  int64_t position;  // byte offset of the next record
  TextReader reader;
  unsigned char writeBuffer[kWriteBufferSize];
  int writeLength;
  int writeError;  // first failure; the file is never put in place after one
  wchar_t tempPath[kWidePathCapacity];
  wchar_t finalPath[kWidePathCapacity];
};

Slot slots[kSlotCount];
unsigned temporaryCounter = 0;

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
  slot.handle = INVALID_HANDLE_VALUE;
}

// Closes the host file and, for a created file, removes its temporary.
void Abandon(Slot& slot) {
  if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
  if (slot.kind == SlotKind::kTextWrite) DeleteFileW(slot.tempPath);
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
      slot.handle = INVALID_HANDLE_VALUE;
      slot.recordSize = 0;
      slot.position = 0;
      ResetTextReader(slot.reader);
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
  if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
  Free(slot);
  file.slot = -1;
  return code;
}

int LastCode() { return DosCodeFor(GetLastError()); }

// True when `path` names a device (NUL, CON, COM1, ...) rather than a file.
bool IsDevice(const wchar_t* path) {
  static wchar_t full[kWidePathCapacity];
  DWORD n = GetFullPathNameW(path, kWidePathCapacity, full, nullptr);
  return n >= 4 && n < kWidePathCapacity && full[0] == L'\\' && full[1] == L'\\' && full[2] == L'.' &&
         full[3] == L'\\';
}

bool HasWildcards(const WidePath& path) {
  for (int i = 0; i < path.length; ++i)
    if (path.text[i] == L'*' || path.text[i] == L'?') return true;
  return false;
}

// Opens the DOS name `name` for reading, sharing everything; a directory
// or a device is refused with 5. A name with wildcards names no file (2):
// only the directory search matches patterns.
int OpenForReading(std::string_view name, HANDLE* handle) {
  static WidePath path;
  int code = MapDosName(name, path);
  if (code != kDosOk) return code;
  if (HasWildcards(path)) return kFileNotFound;
  if (IsDevice(path.text)) return kAccessDenied;
  *handle = CreateFileW(path.text, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*handle == INVALID_HANDLE_VALUE) return LastCode();
  if (GetFileType(*handle) != FILE_TYPE_DISK) {
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
    return kAccessDenied;
  }
  return kDosOk;
}

// One positioned read of up to `count` bytes at `offset`; `*got` the bytes
// delivered (0 at or past the end).
int ReadAt(HANDLE handle, int64_t offset, unsigned char* bytes, DWORD count, DWORD* got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  *got = 0;
  if (ReadFile(handle, bytes, count, got, &at)) return kDosOk;
  DWORD error = GetLastError();
  return error == ERROR_HANDLE_EOF ? static_cast<int>(kDosOk) : DosCodeFor(error);
}

int FillText(void* context, unsigned char* bytes, int capacity, int* count) {
  DWORD got = 0;
  *count = 0;
  if (!ReadFile(static_cast<Slot*>(context)->handle, bytes, static_cast<DWORD>(capacity), &got, nullptr)) {
    DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE) return DosCodeFor(error);
  }
  *count = static_cast<int>(got);
  return kDosOk;
}

int Flush(Slot& slot) {
  if (slot.writeError == kDosOk && slot.writeLength > 0) {
    DWORD written = 0;
    if (!WriteFile(slot.handle, slot.writeBuffer, static_cast<DWORD>(slot.writeLength), &written, nullptr))
      slot.writeError = LastCode();
    else if (written < static_cast<DWORD>(slot.writeLength))
      slot.writeError = kDiskWriteError;  // a short write is a full disk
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

// Settles the path a created file ends up at, in `slot.finalPath`. Refused
// with 5: a device (NUL, CON, ...), a folder, a reparse point (a symbolic
// link or junction: the bulletin goes where its name says, nowhere else), a
// read-only file, and a file another program holds open without letting
// it be replaced. A missing folder is left to the temporary's creation
// (3).
int SettleTarget(std::string_view name, Slot& slot) {
  static WidePath path;
  int code = MapDosName(name, path);
  if (code != kDosOk) return code;
  if (path.length == 0 || IsDevice(path.text)) return kAccessDenied;
  const wchar_t last = path.text[path.length - 1];
  if (last == L'\\' || last == L'/' || last == L':') return kAccessDenied;  // a folder's name
  std::memcpy(slot.finalPath, path.text, (path.length + 1) * sizeof(wchar_t));

  DWORD attributes = GetFileAttributesW(path.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? static_cast<int>(kDosOk) : DosCodeFor(error);
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY))
    return kAccessDenied;
  // The move needs the right to delete the earlier file; ask for it now,
  // before anything is written, so a locked bulletin fails at its creation.
  HANDLE probe = CreateFileW(path.text, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return LastCode();
  CloseHandle(probe);
  return kDosOk;
}

// Creates the temporary beside `slot.finalPath`: "." + its name + "." and
// a number unique to this process, made anew.
int CreateTemporary(Slot& slot) {
  const wchar_t* target = slot.finalPath;
  int length = static_cast<int>(wcslen(target));
  int base = length;
  while (base > 0 && target[base - 1] != L'\\' && target[base - 1] != L'/' && target[base - 1] != L':') --base;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[32];
    unsigned value = GetCurrentProcessId() * 131u + ++temporaryCounter;
    int s = 0;
    suffix[s++] = L'.';
    for (int shift = 28; shift >= 0; shift -= 4) suffix[s++] = L"0123456789abcdef"[(value >> shift) & 0xF];
    suffix[s] = 0;
    if (length + 1 + s + 1 > kWidePathCapacity) return kAccessDenied;
    wchar_t* temp = slot.tempPath;
    std::memcpy(temp, target, base * sizeof(wchar_t));
    temp[base] = L'.';
    std::memcpy(temp + base + 1, target + base, (length - base) * sizeof(wchar_t));
    std::memcpy(temp + length + 1, suffix, (s + 1) * sizeof(wchar_t));
    slot.handle = CreateFileW(temp, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (slot.handle != INVALID_HANDLE_VALUE) return kDosOk;
    const DWORD error = GetLastError();
    // A file made anew cannot be missing itself: its folder (or drive) is.
    if (error == ERROR_FILE_NOT_FOUND) return kPathNotFound;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return DosCodeFor(error);
  }
  return kAccessDenied;
}

// Flushes a created file and puts it in place; on any failure the
// temporary is removed and the earlier file stays.
int FinishCreated(Slot& slot) {
  int code = Flush(slot);
  if (!CloseHandle(slot.handle) && code == kDosOk) code = LastCode();
  slot.handle = INVALID_HANDLE_VALUE;
  if (code == kDosOk &&
      !MoveFileExW(slot.tempPath, slot.finalPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    code = LastCode();
  if (code != kDosOk) DeleteFileW(slot.tempPath);
  return code;
}

}  // namespace

std::string_view FileName(const DosFile& file) {
  return std::string_view(reinterpret_cast<const char*>(file.name), file.nameLen);
}

bool IsOpen(const DosFile& file) { return SlotOf(file) != nullptr; }

bool FindFirstFile(std::string_view name) {
  static WidePath path;
  if (MapDosName(name, path) != kDosOk || path.length == 0) return false;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(path.text, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    found = (entry.dwFileAttributes & kNotOrdinary) == 0;
  } while (!found && FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

int OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kRecord, &slot);
  if (code != kDosOk) return code;
  if (recordSize == 0) return Fail(file, *slot, kAccessDenied);
  code = OpenForReading(name, &slot->handle);
  if (code != kDosOk) return Fail(file, *slot, code);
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
  DWORD got;
  int code = ReadAt(slot->handle, slot->position, record, slot->recordSize, &got);
  if (code != kDosOk) return code;
  if (got < slot->recordSize) return kDiskReadError;
  slot->position += slot->recordSize;
  return kDosOk;
}

int ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
                    int32_t* recordsRead) {
  *recordsRead = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  if (maxRecords <= 0) return kDosOk;
  const uint64_t bytes = static_cast<uint64_t>(maxRecords) * slot->recordSize;
  if (bytes > 0x7FFFFFFF) return kAccessDenied;
  DWORD got;
  int code = ReadAt(slot->handle, static_cast<int64_t>(first < 0 ? 0 : first) * slot->recordSize, buffer,
                    static_cast<DWORD>(bytes), &got);
  if (code != kDosOk) return code;
  *recordsRead = static_cast<int32_t>(got / slot->recordSize);
  return kDosOk;
}

int RecordCount(DosFile& file, int32_t* count) {
  *count = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(slot->handle, &size)) return LastCode();
  int64_t records = size.QuadPart / slot->recordSize;
  *count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  return kDosOk;
}

int OpenTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextRead, &slot);
  if (code != kDosOk) return code;
  code = OpenForReading(name, &slot->handle);
  return code == kDosOk ? kDosOk : Fail(file, *slot, code);
}

int ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  *length = 0;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  return ReadBufferedLine(slot->reader, FillText, slot, line, length);
}

int TextAtEnd(DosFile& file, bool* atEnd) {
  *atEnd = true;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  return BufferedTextAtEnd(slot->reader, FillText, slot, atEnd);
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
  } else if (!CloseHandle(slot->handle)) {
    code = LastCode();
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
