// The DOS file services on a Windows host, through the W API only.
//
// Open files live in a small fixed table of slots; nothing here allocates.
// Board files are opened for reading only and share reading, writing and
// deleting with everyone, so the running board is never locked out; a
// record read is one ReadFile at its place, a record count one
// GetFileSizeEx. Only files on disk are opened: a device under a board
// file's name (CON, NUL, a COM port) is refused instead of read.
//
// A created file is written to a temporary file in its folder and moved
// over the target with MoveFileExW(REPLACE_EXISTING | WRITE_THROUGH) when it
// is closed, so a run that fails (or is broken off) while writing leaves
// the earlier file exactly as it was. The temporary shares deleting, so
// the console's close and shutdown events can remove it while it is open
// (process.cpp); a process killed outright leaves it behind, hidden by its
// leading "." only from programs that hide such names.
//
// Files are told apart by volume serial number and file index (the
// host's device and inode): that is how a file given to ProtectFromWriting
// is recognised under any spelling, short name, hard link or symbolic link.
#include "platform/files.h"

#include <windows.h>
#undef FindFirstFile  // the DOS search below, not the Windows macro

#include <climits>
#include <cstring>

#include "platform/disk.h"
#include "platform/file_slots.h"
#include "platform/notes.h"
#include "platform/text_reader.h"
#include "platform/win32/names.h"
#include "platform/win32/process_host.h"

namespace kavel {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes the DOS search with mask 20h never finds.
constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct Slot : SlotCommon {
  HANDLE handle;
  DWORD keptAttributes;  // an existing file's attributes the new one takes over; 0: none
  // 1 while a temporary of ours exists under tempPath; the console's ending
  // events remove it then. Set only once tempPath is complete.
  volatile LONG tempNamed;
  wchar_t tempPath[kWidePathCapacity];
  wchar_t finalPath[kWidePathCapacity];  // the full host path (a created file's target)

  void Clear() {
    handle = INVALID_HANDLE_VALUE;
    keptAttributes = 0;
    finalPath[0] = 0;
  }
};

SlotTable<Slot> slots;
unsigned temporaryCounter = 0;

Slot* SlotOf(const DosFile& file) { return slots.Of(file); }

Slot* SlotOf(const DosFile& file, SlotKind kind) { return slots.Of(file, kind); }

void Free(Slot& slot) {
  slot.kind = SlotKind::kFree;
  slot.owner = nullptr;
  slot.handle = INVALID_HANDLE_VALUE;
}

void MarkTempNamed(Slot& slot, bool named) { InterlockedExchange(&slot.tempNamed, named ? 1 : 0); }

// Closes the host file and, for a created file, removes its temporary.
void Abandon(Slot& slot) {
  if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
  slot.handle = INVALID_HANDLE_VALUE;
  if (slot.kind == SlotKind::kTextWrite && slot.tempNamed) {
    DeleteFileW(slot.tempPath);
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
  Abandon(slot);
  file.slot = -1;
  return code;
}

int LastCode() { return DosCodeFor(GetLastError()); }

// Why the failure being settled got its code, where the code alone does not
// say it; handed on (and cleared) by Failed.
FailureDetail failureDetail = FailureDetail::kNone;

int Refused(FailureDetail detail) {
  failureDetail = detail;
  return kAccessDenied;
}

// Records the failure of `operation` on `name` at host path `hostPath`
// (empty when there is none) for the run-time error's note, and gives its
// code back.
int Failed(FileOperation operation, std::string_view name, const wchar_t* hostPath, int code) {
  static char utf8[3 * kWidePathCapacity];
  const int length = WideToUtf8(hostPath, utf8, sizeof utf8);
  RecordFileFailure(operation, name, std::string_view(utf8, length), code, failureDetail);
  failureDetail = FailureDetail::kNone;
  return code;
}

// A read of `file` failed with `code`.
int ReadFailed(const DosFile& file, const Slot& slot, int code) {
  return Failed(FileOperation::kRead, FileName(file), slot.finalPath, code);
}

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
// only the directory search matches patterns. The full host path goes to
// `hostPath` (kWidePathCapacity units; empty when the name maps to none),
// for the notes of this and later failures.
int OpenForReading(std::string_view name, HANDLE* handle, wchar_t* hostPath) {
  static WidePath path;
  hostPath[0] = 0;
  int code = MapDosName(name, path);
  if (code != kDosOk) {
    failureDetail = FailureDetail::kNameTooLong;
    return code;
  }
  const DWORD n = GetFullPathNameW(path.text, kWidePathCapacity, hostPath, nullptr);
  if (n == 0 || n >= static_cast<DWORD>(kWidePathCapacity))
    std::memcpy(hostPath, path.text, (path.length + 1) * sizeof(wchar_t));
  if (HasWildcards(path)) return kFileNotFound;
  if (IsDevice(path.text)) return Refused(FailureDetail::kNotOrdinaryFile);
  *handle = CreateFileW(path.text, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*handle == INVALID_HANDLE_VALUE) return LastCode();
  if (GetFileType(*handle) != FILE_TYPE_DISK) {
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
    return Refused(FailureDetail::kNotOrdinaryFile);
  }
  return kDosOk;
}

// One read of up to `count` bytes at `offset`; `*got` the bytes delivered
// (0 at or past the end). The handle's own file pointer is moved there and
// a plain ReadFile reads: the handle is this run's alone, and what the read
// finds (the bytes, the end of the file) is still settled by that one call.
// A read given an OVERLAPPED position costs a round trip to the server under
// wine (it reports a completion for every such read), a whole bulletin line
// when the bulletin reads its ranked users one by one.
int ReadAt(HANDLE handle, int64_t offset, unsigned char* bytes, DWORD count, DWORD* got) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  *got = 0;
  if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) return LastCode();
  if (ReadFile(handle, bytes, count, got, nullptr)) return kDosOk;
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

int Put(Slot& slot, const unsigned char* bytes, int length) { return PutBuffered(slot, bytes, length, Flush); }

// --- Telling files apart. ---------------------------------------------

// A file on this host: its volume's serial number and its index there.
struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Opens `path` to look at it only (its attributes and security), sharing
// everything; folders too. With `followLinks` false a reparse point is
// opened itself, not what it leads to.
HANDLE OpenToInspect(const wchar_t* path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(path, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The identity of the file or folder at `path` (links followed); false when
// it cannot be opened.
bool IdentityAt(const wchar_t* path, FileIdentity* identity) {
  HANDLE handle = OpenToInspect(path, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (known) *identity = IdentityOf(info);
  return known;
}

// Offset of the last component of the full path `path`: after its last
// "\" or "/". Equal to the length when the path ends in a separator.
int LastComponent(const wchar_t* path) {
  int base = static_cast<int>(wcslen(path));
  while (base > 0 && path[base - 1] != L'\\' && path[base - 1] != L'/') --base;
  return base;
}

// The identity of the folder holding the full path `path`.
bool FolderIdentity(const wchar_t* path, FileIdentity* identity) {
  static wchar_t folder[kWidePathCapacity];
  const int base = LastComponent(path);
  if (base == 0) return false;
  std::memcpy(folder, path, base * sizeof(wchar_t));
  folder[base] = 0;
  return IdentityAt(folder, identity);
}

bool SameNameIgnoringCase(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Files no created file may be: the file itself while it exists, and its
// name in its folder (compared ignoring case) for one created later.
constexpr int kProtectedCount = 8;
constexpr int kMaxComponent = MAX_PATH;
struct ProtectedFile {
  bool present;  // `file` is the file's identity
  FileIdentity file;
  FileIdentity folder;
  wchar_t name[kMaxComponent];
};
ProtectedFile protectedFiles[kProtectedCount];
int protectedCount = 0;

// True when writing the full path `target` (the file `identity` when
// `present`) would write a file given to ProtectFromWriting.
bool IsProtected(const wchar_t* target, bool present, const FileIdentity& identity) {
  if (protectedCount == 0) return false;
  for (int i = 0; i < protectedCount; ++i) {
    if (present && protectedFiles[i].present && protectedFiles[i].file == identity) return true;
  }
  FileIdentity folder;
  if (!FolderIdentity(target, &folder)) return false;  // then nothing can be created there either
  const wchar_t* last = target + LastComponent(target);
  for (int i = 0; i < protectedCount; ++i) {
    const ProtectedFile& p = protectedFiles[i];
    if (p.folder == folder && SameNameIgnoringCase(p.name, last)) return true;
  }
  return false;
}

// `path` made full and normalised as Windows does before it opens a name
// (the working directory, "." and "..", trailing dots and spaces), in
// `full`; 5 when it will not fit.
int FullPath(const wchar_t* path, wchar_t* full) {
  const DWORD n = GetFullPathNameW(path, kWidePathCapacity, full, nullptr);
  if (n == 0) return LastCode();
  return n < static_cast<DWORD>(kWidePathCapacity) ? static_cast<int>(kDosOk) : static_cast<int>(kAccessDenied);
}

// The code for a full path with a ":" past the drive's, which names no
// file: 3 when it is in a folder's name (no such folder can be), 5 when it
// is in the last component (a stream of a file, "NAME:stream"); 0 when
// there is none. `last` is the offset of the last component.
int ColonCode(const wchar_t* full, int last) {
  int start = 0;
  if (full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\') start = 4;
  for (int i = start; full[i] != 0; ++i) {
    if (full[i] != L':' || i == start + 1) continue;
    return i < last ? static_cast<int>(kPathNotFound) : static_cast<int>(kAccessDenied);
  }
  return kDosOk;
}

// True when the owner of the open `handle` is the running user, the
// Administrators group or the system: a reparse point made by whoever
// runs the board, not planted by someone else beside the bulletins.
bool OwnedByUserOrAdministrators(HANDLE handle) {
  alignas(8) static unsigned char descriptor[4096];
  alignas(8) static unsigned char tokenUser[512];
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed))
    return false;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) return false;
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const bool known = GetTokenInformation(token, TokenUser, tokenUser, sizeof tokenUser, &needed) != 0;
    CloseHandle(token);
    if (known && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(tokenUser)->User.Sid)) return true;
  }
  for (WELL_KNOWN_SID_TYPE trusted : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    alignas(8) unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    if (CreateWellKnownSid(trusted, nullptr, sid, &size) && EqualSid(owner, sid)) return true;
  }
  return false;
}

// The attributes a file that replaces another takes over from it. (Its
// permissions are the ones its folder gives a new file, as Windows gives
// every file made there: an ACL set on the bulletin by hand is not kept.)
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Settles the path a created file ends up at, in `slot.finalPath`: the
// mapped name made full. Refused with 5: a device (NUL, CON, a COM port),
// a stream of a file (3 for a ":" in a folder's name), a folder, a read-only file, a reparse point (a
// symbolic link or junction) owned by neither the running user nor the
// Administrators, a file another program holds open without letting it be
// replaced, a protected file. A reparse point allowed is followed: the file
// it leads to is replaced (a dangling one is replaced itself). An existing
// file's attributes are noted in the slot, to be kept. A missing folder is
// left to the temporary's creation (3).
int SettleTarget(std::string_view name, Slot& slot) {
  static WidePath path;
  slot.finalPath[0] = 0;
  int code = MapDosName(name, path);
  if (code != kDosOk) {
    failureDetail = FailureDetail::kNameTooLong;
    return code;
  }
  if (path.length == 0 || IsDevice(path.text)) {
    std::memcpy(slot.finalPath, path.text, (path.length + 1) * sizeof(wchar_t));
    return Refused(FailureDetail::kNotOrdinaryFile);
  }
  code = FullPath(path.text, slot.finalPath);
  if (code != kDosOk) {
    if (code == kAccessDenied) failureDetail = FailureDetail::kNameTooLong;
    return code;
  }
  const int last = LastComponent(slot.finalPath);
  if (slot.finalPath[last] == 0) return Refused(FailureDetail::kNotOrdinaryFile);  // a folder's name
  code = ColonCode(slot.finalPath, last);
  if (code != kDosOk) return code;

  bool present = false;
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE handle = OpenToInspect(slot.finalPath, false);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) return kPathNotFound;
    if (error != ERROR_FILE_NOT_FOUND) return DosCodeFor(error);
  } else {
    present = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
    if (!present) {
      CloseHandle(handle);
      return Refused(FailureDetail::kNotOrdinaryFile);  // a device or pipe under a file's name
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const bool trusted = OwnedByUserOrAdministrators(handle);
      CloseHandle(handle);
      if (!trusted) return Refused(FailureDetail::kForeignLink);
      handle = OpenToInspect(slot.finalPath, true);
      if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return DosCodeFor(error);
        present = false;  // a dangling link: replaced itself
      } else {
        const DWORD n = GetFinalPathNameByHandleW(handle, slot.finalPath, kWidePathCapacity,
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n >= static_cast<DWORD>(kWidePathCapacity) || !GetFileInformationByHandle(handle, &info)) {
          CloseHandle(handle);
          return kAccessDenied;
        }
      }
    }
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  if (present) {
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Refused(FailureDetail::kNotOrdinaryFile);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return kAccessDenied;
    // The move needs the right to delete the earlier file; ask for it now,
    // before anything is written, so a locked bulletin fails at its creation.
    HANDLE probe = CreateFileW(slot.finalPath, DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return LastCode();
    CloseHandle(probe);
    slot.keptAttributes = info.dwFileAttributes & kKeptAttributes;
  }
  if (IsProtected(slot.finalPath, present, IdentityOf(info))) return Refused(FailureDetail::kProtected);
  return kDosOk;
}

// Creates the temporary beside `slot.finalPath`: "." + its name + "." and
// a number unique to this process, made anew.
int CreateTemporary(Slot& slot) {
  const wchar_t* target = slot.finalPath;
  const int length = static_cast<int>(wcslen(target));
  const int base = LastComponent(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    const unsigned value = GetCurrentProcessId() * 131u + ++temporaryCounter;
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
    slot.handle = CreateFileW(temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot.handle != INVALID_HANDLE_VALUE) {
      MarkTempNamed(slot, true);
      return kDosOk;
    }
    const DWORD error = GetLastError();
    // A file made anew cannot be missing itself: its folder (or drive) is.
    if (error == ERROR_FILE_NOT_FOUND) return kPathNotFound;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return DosCodeFor(error);
  }
  return kAccessDenied;
}

// Flushes a created file and puts it in place with the replaced file's
// attributes; on any failure the temporary is removed and the earlier file
// stays.
// The operation is the step that failed (for the note): the last write,
// the close, or the move into place.
int FinishCreated(Slot& slot, std::string_view name) {
  FileOperation operation = FileOperation::kWrite;
  int code = Flush(slot);
  if (!CloseHandle(slot.handle) && code == kDosOk) {
    code = LastCode();
    operation = FileOperation::kClose;
  }
  slot.handle = INVALID_HANDLE_VALUE;
  // Best effort, as a POSIX host keeps a group only where it may.
  if (code == kDosOk && (slot.keptAttributes & ~FILE_ATTRIBUTE_ARCHIVE) != 0)
    SetFileAttributesW(slot.tempPath, slot.keptAttributes);
  if (code == kDosOk &&
      !MoveFileExW(slot.tempPath, slot.finalPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = LastCode();
    operation = FileOperation::kReplace;
  }
  if (code != kDosOk) {
    DeleteFileW(slot.tempPath);
    Failed(operation, name, slot.finalPath, code);
  }
  MarkTempNamed(slot, false);
  return code;
}

// The host's file system behind the files.h interface.
class Win32Disk final : public Disk {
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

Win32Disk hostDisk;

}  // namespace

Disk& HostDisk() { return hostDisk; }

bool Win32Disk::IsOpen(const DosFile& file) { return SlotOf(file) != nullptr; }

bool Win32Disk::FindFirstFile(std::string_view name) {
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

int Win32Disk::OpenRecordFile(DosFile& file, std::string_view name, uint32_t recordSize) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kRecord, &slot);
  if (code != kDosOk) return code;
  if (recordSize == 0) return Fail(file, *slot, kAccessDenied);
  code = OpenForReading(name, &slot->handle, slot->finalPath);
  if (code != kDosOk) return Fail(file, *slot, Failed(FileOperation::kOpen, name, slot->finalPath, code));
  slot->recordSize = recordSize;
  return kDosOk;
}

int Win32Disk::SeekRecord(DosFile& file, int32_t record) {
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  slot->position = static_cast<int64_t>(record < 0 ? 0 : record) * slot->recordSize;
  return kDosOk;
}

int Win32Disk::ReadRecord(DosFile& file, unsigned char* record) {
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  DWORD got;
  int code = ReadAt(slot->handle, slot->position, record, slot->recordSize, &got);
  if (code != kDosOk) return ReadFailed(file, *slot, code);
  if (got < slot->recordSize) return ReadFailed(file, *slot, kDiskReadError);
  slot->position += slot->recordSize;
  return kDosOk;
}

int Win32Disk::ReadRecordBlock(DosFile& file, int32_t first, int32_t maxRecords, unsigned char* buffer,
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
  if (code != kDosOk) return ReadFailed(file, *slot, code);
  *recordsRead = static_cast<int32_t>(got / slot->recordSize);
  return kDosOk;
}

int Win32Disk::RecordCount(DosFile& file, int32_t* count) {
  *count = 0;
  Slot* slot = SlotOf(file, SlotKind::kRecord);
  if (slot == nullptr) return kAccessDenied;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(slot->handle, &size)) return ReadFailed(file, *slot, LastCode());
  int64_t records = size.QuadPart / slot->recordSize;
  *count = records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
  return kDosOk;
}

int Win32Disk::OpenTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextRead, &slot);
  if (code != kDosOk) return code;
  code = OpenForReading(name, &slot->handle, slot->finalPath);
  return code == kDosOk ? kDosOk : Fail(file, *slot, Failed(FileOperation::kOpen, name, slot->finalPath, code));
}

int Win32Disk::ReadTextLine(DosFile& file, unsigned char* line, int* length) {
  *length = 0;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  const int code = ReadBufferedLine(slot->reader, FillText, slot, line, length);
  return code == kDosOk ? kDosOk : ReadFailed(file, *slot, code);
}

int Win32Disk::TextAtEnd(DosFile& file, bool* atEnd) {
  *atEnd = true;
  Slot* slot = SlotOf(file, SlotKind::kTextRead);
  if (slot == nullptr) return kAccessDenied;
  const int code = BufferedTextAtEnd(slot->reader, FillText, slot, atEnd);
  return code == kDosOk ? kDosOk : ReadFailed(file, *slot, code);
}

int Win32Disk::CreateTextFile(DosFile& file, std::string_view name) {
  Slot* slot;
  int code = Prepare(file, name, SlotKind::kTextWrite, &slot);
  if (code != kDosOk) return code;
  code = SettleTarget(name, *slot);
  if (code == kDosOk) code = CreateTemporary(*slot);
  return code == kDosOk ? kDosOk : Fail(file, *slot, Failed(FileOperation::kCreate, name, slot->finalPath, code));
}

int Win32Disk::WriteTextLine(DosFile& file, const unsigned char* text, int length) {
  Slot* slot = SlotOf(file, SlotKind::kTextWrite);
  if (slot == nullptr) return kAccessDenied;
  static const unsigned char kLineEnd[2] = {'\r', '\n'};
  Put(*slot, text, length > 0 ? length : 0);
  const int code = Put(*slot, kLineEnd, 2);
  return code == kDosOk ? kDosOk : Failed(FileOperation::kWrite, FileName(file), slot->finalPath, code);
}

int Win32Disk::CloseFile(DosFile& file) {
  Slot* slot = SlotOf(file);
  file.slot = -1;
  if (slot == nullptr) return kDosOk;
  int code = kDosOk;
  if (slot->kind == SlotKind::kTextWrite) {
    code = FinishCreated(*slot, FileName(file));
  } else if (!CloseHandle(slot->handle)) {
    code = Failed(FileOperation::kClose, FileName(file), slot->finalPath, LastCode());
  }
  slot->handle = INVALID_HANDLE_VALUE;
  Free(*slot);
  return code;
}

void Win32Disk::ProtectFromWriting(std::string_view name) {
  if (protectedCount == kProtectedCount) return;
  static WidePath path;
  static wchar_t full[kWidePathCapacity];
  if (MapDosName(name, path) != kDosOk || path.length == 0 || IsDevice(path.text)) return;
  if (FullPath(path.text, full) != kDosOk) return;
  const wchar_t* last = full + LastComponent(full);
  const size_t nameLength = wcslen(last);
  if (nameLength == 0 || nameLength >= static_cast<size_t>(kMaxComponent)) return;  // no such file can be made
  ProtectedFile& entry = protectedFiles[protectedCount];
  if (!FolderIdentity(full, &entry.folder)) return;
  entry.present = IdentityAt(full, &entry.file);
  std::memcpy(entry.name, last, (nameLength + 1) * sizeof(wchar_t));
  ++protectedCount;
}

void Win32Disk::ForgetFile(DosFile& file) {
  if (Slot* slot = SlotOf(file)) Abandon(*slot);
  file.slot = -1;
  file.nameLen = 0;
  std::memset(file.name, 0, sizeof file.name);
}

void Win32Disk::DiscardUnfinishedFiles() {
  for (Slot& slot : slots) {
    if (slot.kind == SlotKind::kTextWrite) Abandon(slot);
  }
}

void Win32Disk::ResetFiles() {
  for (Slot& slot : slots) {
    if (slot.kind != SlotKind::kFree) Abandon(slot);
  }
  protectedCount = 0;
  ResetNames();
}

void RemoveNamedTemporaries() {
  for (Slot& slot : slots) {
    if (slot.tempNamed) DeleteFileW(slot.tempPath);
  }
}

}  // namespace kavel
