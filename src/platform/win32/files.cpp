// The host's file primitives (host_files.h) on a Windows host, through the
// W API, and the native API (ntdll) where a name is opened relative to an
// open folder.
//
// Nothing here allocates. Board files are opened for reading only and
// share reading, writing and deleting with everyone, so the running board
// is never locked out; a read at an offset is one ReadFile at its place, a
// size one GetFileSizeEx. Only files on disk are opened: a device under a board
// file's name (CON, NUL, a COM port) is refused instead of read.
//
// A created file's folder is reached once, component by component, every
// symbolic link and junction on the way checked for its owner, and kept
// open until the file is committed or abandoned. The file is written to a temporary
// created in that folder and renamed by its handle over its name in that
// folder by Commit, so a run that fails (or is broken off) while
// writing leaves the earlier file exactly as it was, and a folder renamed
// or replaced along the path meanwhile is never written. The temporary
// shares deleting, so the console's close and shutdown events can remove
// it while it is open (process.cpp); a process killed outright leaves it
// behind, hidden by its leading "." only from programs that hide such
// names.
//
// Files are told apart by volume serial number and file index (the
// host's device and inode): that is how a file given to ProtectFromWriting
// is recognised under any spelling, short name, hard link or symbolic link.
#include "platform/host_files.h"

#include <windows.h>
#include <winternl.h>

#include <climits>
#include <cstring>

#include "platform/win32/names.h"
#include "platform/win32/process_host.h"

namespace kavel {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attributes the DOS search with mask 20h never finds.
constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// What the host holds of one open file.
struct HostFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE folder = INVALID_HANDLE_VALUE;  // a created file's folder, open from its placing to its commit
  DWORD keptAttributes = 0;  // an existing file's attributes the new one takes over; 0: none
  // 1 while a temporary of ours exists under tempPath; the console's ending
  // events remove it then. Set only once tempPath is complete.
  volatile LONG tempNamed = 0;
  wchar_t tempPath[kWidePathCapacity] = {};
  wchar_t finalPath[kWidePathCapacity] = {};  // the full host path (a created file's target)
  wchar_t finalName[MAX_PATH] = {};           // a created file's name in its folder
  int finalNameLength = 0;
  SRWLOCK reading = SRWLOCK_INIT;  // held across ReadAt's seek and read
};

HostFile files[kHostFileCount];
unsigned temporaryCounter = 0;

void MarkTempNamed(HostFile& slot, bool named) { InterlockedExchange(&slot.tempNamed, named ? 1 : 0); }

// Closes what `slot` holds (a temporary is removed first, by DeleteTemporary).
void Free(HostFile& slot) {
  if (slot.handle != INVALID_HANDLE_VALUE) CloseHandle(slot.handle);
  slot.handle = INVALID_HANDLE_VALUE;
  if (slot.folder != INVALID_HANDLE_VALUE) CloseHandle(slot.folder);
  slot.folder = INVALID_HANDLE_VALUE;
  slot.keptAttributes = 0;
  slot.finalNameLength = 0;
}

void DeleteTemporary(HostFile& slot);

// Closes the host file and, for a created file, removes its temporary.
void AbandonFile(HostFile& slot) {
  if (slot.tempNamed && slot.handle != INVALID_HANDLE_VALUE) {
    DeleteTemporary(slot);
    MarkTempNamed(slot, false);
  }
  Free(slot);
}

int LastCode() { return DosCodeFor(GetLastError()); }

// The texts of the failure being returned (HostResult), valid until the
// next primitive: its host path and, for a foreign link refused, the
// link's full path and its owner's name (DOMAIN\name, or the SID's
// number), in UTF-8.
char failurePath[3 * kWidePathCapacity];
char foreignLink[3 * kWidePathCapacity];
int foreignLinkLength = 0;
char foreignOwner[3 * 2 * 256];
int foreignOwnerLength = 0;

int Refused(FailureDetail* detail, FailureDetail why) {
  *detail = why;
  return kAccessDenied;
}

// The result of failure `code` (0: success) with `detail`, at host path
// `hostPath` (empty when there is none).
HostResult At(int code, FailureDetail detail, const wchar_t* hostPath) {
  HostResult result;
  if (code == kDosOk) return result;
  result.code = code;
  result.detail = detail;
  result.hostPath = std::string_view(failurePath, WideToUtf8(hostPath, failurePath, sizeof failurePath));
  if (detail == FailureDetail::kForeignLink && foreignLinkLength > 0) {
    result.linkPath = std::string_view(foreignLink, foreignLinkLength);
    result.linkOwner = std::string_view(foreignOwner, foreignOwnerLength);
  }
  foreignLinkLength = 0;
  return result;
}

// True when `path` names a device (NUL, CON, COM1, ...) rather than a file.
bool IsDevice(const wchar_t* path) {
  wchar_t full[kWidePathCapacity];
  DWORD n = GetFullPathNameW(path, kWidePathCapacity, full, nullptr);
  return n >= 4 && n < kWidePathCapacity && full[0] == L'\\' && full[1] == L'\\' && full[2] == L'.' &&
         full[3] == L'\\';
}

bool HasWildcards(const WidePath& path) {
  for (int i = 0; i < path.length; ++i)
    if (path.text[i] == L'*' || path.text[i] == L'?') return true;
  return false;
}

// Opens `name` for reading, sharing everything; a directory
// or a device is refused with 5. A name with wildcards names no file (2):
// only the directory search matches patterns. The full host path goes to
// `hostPath` (kWidePathCapacity units; empty when the name maps to none),
// for the notes of this and later failures.
int OpenForReading(const HostPath& name, HANDLE* handle, wchar_t* hostPath, FailureDetail* detail) {
  WidePath path;
  hostPath[0] = 0;
  int code = ToWidePath(name, path);
  if (code != kDosOk) {
    *detail = FailureDetail::kNameTooLong;
    return code;
  }
  const DWORD n = GetFullPathNameW(path.text, kWidePathCapacity, hostPath, nullptr);
  if (n == 0 || n >= static_cast<DWORD>(kWidePathCapacity))
    std::memcpy(hostPath, path.text, (path.length + 1) * sizeof(wchar_t));
  if (HasWildcards(path)) return kFileNotFound;
  if (IsDevice(path.text)) return Refused(detail, FailureDetail::kNotOrdinaryFile);
  *handle = CreateFileW(path.text, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (*handle == INVALID_HANDLE_VALUE) return LastCode();
  if (GetFileType(*handle) != FILE_TYPE_DISK) {
    CloseHandle(*handle);
    *handle = INVALID_HANDLE_VALUE;
    return Refused(detail, FailureDetail::kNotOrdinaryFile);
  }
  return kDosOk;
}

// --- Telling files apart. ---------------------------------------------

// A file on this host: its volume's serial number and its index there.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{info.dwVolumeSerialNumber,
                      static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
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
  wchar_t folder[kWidePathCapacity];
  const int base = LastComponent(path);
  if (base == 0) return false;
  std::memcpy(folder, path, base * sizeof(wchar_t));
  folder[base] = 0;
  return IdentityAt(folder, identity);
}

constexpr int kMaxComponent = MAX_PATH;

// ntdll's own upper-casing of one UTF-16 unit (not in the SDK's headers).
extern "C" NTSYSAPI WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR source);

// The key of a name in its folder (`length` units): its UTF-16 units in
// upper case as the file system folds them (the table CompareStringOrdinal
// ignores case by).
void KeyOf(const wchar_t* name, int length, NameKey& key) {
  int at = 0;
  for (int i = 0; i < length && at + 2 <= kNameKeyCapacity; ++i) {
    const wchar_t upper = RtlUpcaseUnicodeChar(name[i]);
    key.bytes[at++] = static_cast<unsigned char>(upper & 0xFF);
    key.bytes[at++] = static_cast<unsigned char>(upper >> 8);
  }
  key.length = at;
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

// --- Names relative to an open folder. --------------------------------
//
// A bulletin's folder is reached once, component by component from the
// root of its volume, each step opened relative to the folder before it
// (the native NtCreateFile with a RootDirectory: the W API opens only whole
// paths). Every check of the bulletin is made on that folder's handle, the
// temporary is created in it and moved over the bulletin's name in it by
// handle, so that whatever is renamed or replaced along the path meanwhile,
// the file replaced is the one that was checked, in the folder that was
// checked.

// The DOS code for NT status `status` of an open of a path's component.
int StatusCode(NTSTATUS status) { return DosCodeFor(RtlNtStatusToDosError(status)); }

constexpr NTSTATUS kNotADirectory = static_cast<NTSTATUS>(0xC0000103);

// Opens `name` (`length` units, one component) in the folder `folder`
// itself, not what a reparse point there leads to. `options` are the
// native create options beyond those.
NTSTATUS OpenIn(HANDLE folder, const wchar_t* name, int length, ACCESS_MASK access, ULONG share, ULONG disposition,
                ULONG options, HANDLE* handle) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name);
  text.Length = static_cast<USHORT>(length * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io;
  *handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                       share, disposition,
                                       options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) *handle = INVALID_HANDLE_VALUE;
  return status;
}

// The length of the root of the full path `path` ("C:\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\", "\\?\Volume{...}\"), its last "\"
// included; 0 when it has none of these forms.
int RootLength(const wchar_t* path) {
  auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
  auto pastComponents = [path](int at, int count) {
    for (; count > 0; --count) {
      while (path[at] != 0 && path[at] != L'\\') ++at;
      if (path[at] != L'\\' || at == 0 || path[at - 1] == L'\\') return 0;
      ++at;
    }
    return at;
  };
  if (letter(path[0]) && path[1] == L':' && path[2] == L'\\') return 3;
  if (path[0] != L'\\' || path[1] != L'\\') return 0;
  if (path[2] == L'?' && path[3] == L'\\') {
    if (letter(path[4]) && path[5] == L':' && path[6] == L'\\') return 7;
    if (CompareStringOrdinal(path + 4, 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL) return pastComponents(8, 2);
    return pastComponents(4, 1);
  }
  return pastComponents(2, 2);
}

// Who owns the open `handle`; false when that cannot be read. `sid` holds
// SECURITY_MAX_SID_SIZE bytes.
bool OwnerOf(HANDLE handle, unsigned char* sid) {
  alignas(8) unsigned char descriptor[4096];
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed))
    return false;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) return false;
  return CopySid(SECURITY_MAX_SID_SIZE, sid, owner) != 0;
}

// True when `owner` is the running user, the Administrators group or the
// system: a reparse point made by whoever runs the board, not planted by
// someone else beside the bulletins.
bool Trusted(PSID owner) {
  alignas(8) unsigned char tokenUser[512];
  DWORD needed = 0;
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

// Appends `value` in decimal to `out` at `*at` (`capacity` bytes).
void AppendNumber(char* out, int* at, int capacity, unsigned long long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0 && *at < capacity) out[(*at)++] = digits[--count];
}

// Notes the link at `path` (`length` units), owned by `owner`, as the
// foreign link refused.
void NoteForeignLink(const wchar_t* path, int length, PSID owner) {
  wchar_t text[kWidePathCapacity];
  const int n = length < kWidePathCapacity ? length : kWidePathCapacity - 1;
  std::memcpy(text, path, n * sizeof(wchar_t));
  text[n] = 0;
  foreignLinkLength = WideToUtf8(text, foreignLink, sizeof foreignLink);
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use)) {
    wchar_t both[2 * 256 + 2];
    int at = 0;
    for (const wchar_t* p = domain; *p != 0; ++p) both[at++] = *p;
    if (at > 0) both[at++] = L'\\';
    for (const wchar_t* p = name; *p != 0; ++p) both[at++] = *p;
    both[at] = 0;
    foreignOwnerLength = WideToUtf8(both, foreignOwner, sizeof foreignOwner);
    return;
  }
  // S-1-<authority>-<sub-authority>...
  const int capacity = static_cast<int>(sizeof foreignOwner);
  int at = 0;
  foreignOwner[at++] = 'S';
  foreignOwner[at++] = '-';
  AppendNumber(foreignOwner, &at, capacity, 1);
  const SID_IDENTIFIER_AUTHORITY* authority = GetSidIdentifierAuthority(owner);
  unsigned long long value = 0;
  for (int i = 0; i < 6; ++i) value = value << 8 | authority->Value[i];
  foreignOwner[at++] = '-';
  AppendNumber(foreignOwner, &at, capacity, value);
  const int count = *GetSidSubAuthorityCount(owner);
  for (int i = 0; i < count && at < capacity - 12; ++i) {
    foreignOwner[at++] = '-';
    AppendNumber(foreignOwner, &at, capacity, *GetSidSubAuthority(owner, i));
  }
  foreignOwnerLength = at;
}

// A symbolic link's or junction's reparse data, as the file system gives it.
struct LinkData {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;  // bytes into the path buffer
  WORD substituteLength;  // bytes
  WORD printOffset;
  WORD printLength;
  // Symbolic links: a DWORD of flags (SYMLINK_FLAG_RELATIVE), then the
  // path buffer; junctions: the path buffer.
};

// Reads where the link open as `link` leads into `target` (NUL-terminated,
// kWidePathCapacity units), as a path of the W API when it is absolute
// ("C:\x", "\\server\share\x", "\\?\Volume{...}\x") and as it stands when it
// is relative to the link's folder (a symbolic link's "..\x" or "\x").
// `*absolute` says which. 5 for a target of another kind.
int LinkTarget(HANDLE link, wchar_t* target, bool* absolute) {
  alignas(8) unsigned char data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof data, &got, nullptr)) return LastCode();
  if (got < sizeof(LinkData)) return kAccessDenied;
  const LinkData* header = reinterpret_cast<const LinkData*>(data);
  DWORD buffer = sizeof(LinkData);
  bool relative = false;
  if (header->tag == IO_REPARSE_TAG_SYMLINK) {
    if (got < sizeof(LinkData) + sizeof(DWORD)) return kAccessDenied;
    DWORD flags;
    std::memcpy(&flags, data + sizeof(LinkData), sizeof flags);
    relative = (flags & SYMLINK_FLAG_RELATIVE) != 0;
    buffer += sizeof(DWORD);
  } else if (header->tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return kAccessDenied;  // a name surrogate of a kind not known here
  }
  const DWORD start = buffer + header->substituteOffset;
  const int length = header->substituteLength / sizeof(wchar_t);
  if (start + header->substituteLength > got || length == 0 || length + 8 >= kWidePathCapacity) return kAccessDenied;
  wchar_t name[kWidePathCapacity];
  std::memcpy(name, data + start, length * sizeof(wchar_t));
  name[length] = 0;
  *absolute = !relative;
  if (relative) {
    std::memcpy(target, name, (length + 1) * sizeof(wchar_t));
    return kDosOk;
  }
  // An NT path in the "\??\" space: "\??\C:\x", "\??\UNC\server\share\x",
  // "\??\Volume{...}\x".
  if (length < 4 || std::wmemcmp(name, L"\\??\\", 4) != 0) return kAccessDenied;
  const wchar_t* rest = name + 4;
  int at = 0;
  if (CompareStringOrdinal(rest, 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL) {
    target[at++] = L'\\';
    rest += 3;  // keeps its "\"
  } else if (!(rest[0] != 0 && rest[1] == L':')) {
    for (const wchar_t* p = L"\\\\?\\"; *p != 0; ++p) target[at++] = *p;
  }
  while (*rest != 0) target[at++] = *rest++;
  target[at] = 0;
  if (RootLength(target) == 0) return kAccessDenied;
  return kDosOk;
}

// Where a bulletin ends up: its folder, open, and its name there.
struct FolderPlace {
  HANDLE folder;
  wchar_t name[kMaxComponent];
  int nameLength;
  wchar_t path[kWidePathCapacity];  // the folder's full path as it was reached, then "\" and the name
};

// The folders from the root of a volume down to the one reached, each open;
// `path` spells them out.
struct FolderChain {
  static constexpr int kMaxDepth = 128;
  HANDLE folders[kMaxDepth];
  int ends[kMaxDepth];  // the end of each one's name in `path`
  int depth = 0;
  wchar_t path[kWidePathCapacity];

  void Close() {
    for (int i = 0; i < depth; ++i) CloseHandle(folders[i]);
    depth = 0;
  }
  HANDLE Top() const { return folders[depth - 1]; }
  int End() const { return ends[depth - 1]; }
  // Starts again at the root of the full path `root`, whose first `length`
  // units are the root.
  int OpenRoot(const wchar_t* root, int length) {
    Close();
    if (length >= kWidePathCapacity) return kAccessDenied;
    std::memcpy(path, root, length * sizeof(wchar_t));
    path[length] = 0;
    HANDLE handle =
        CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND ? static_cast<int>(kPathNotFound) : DosCodeFor(error);
    }
    folders[0] = handle;
    ends[0] = length;
    depth = 1;
    return kDosOk;
  }
  // Goes down into `handle`, the folder `name` (`length` units) of the top one.
  int Push(HANDLE handle, const wchar_t* name, int length) {
    int at = End();
    const bool separator = path[at - 1] != L'\\';
    if (depth == kMaxDepth || at + (separator ? 1 : 0) + length >= kWidePathCapacity) {
      CloseHandle(handle);
      return kAccessDenied;
    }
    if (separator) path[at++] = L'\\';
    std::memcpy(path + at, name, length * sizeof(wchar_t));
    at += length;
    path[at] = 0;
    folders[depth] = handle;
    ends[depth] = at;
    ++depth;
    return kDosOk;
  }
  // Back up to the folder above (".."); a root stays itself.
  void Pop() {
    if (depth <= 1) return;
    CloseHandle(folders[--depth]);
    path[End()] = 0;
  }
};

// Resolves the full path `full` to the folder a file of that name is in and
// its name there, following every symbolic link and junction on the way,
// each checked for its owner, and one that the last component is (a
// dangling one is itself the file). `slot.finalPath`'s note: the path as
// reached. Gives 3 for a missing folder (or a file where a folder must
// be), 5 with kForeignLink for a link someone else owns (its path and
// owner noted), 5 with kTooManyLinks past 63 links.
int Place(const wchar_t* full, FolderPlace& out, FailureDetail* detail) {
  FolderChain chain;
  wchar_t pending[2][kWidePathCapacity];  // what is still to be resolved
  wchar_t target[kWidePathCapacity];
  int current = 0;
  int rootLength = RootLength(full);
  if (rootLength == 0) return kPathNotFound;
  int code = chain.OpenRoot(full, rootLength);
  if (code != kDosOk) return code;
  const int fullLength = static_cast<int>(wcslen(full));
  std::memcpy(pending[0], full + rootLength, (fullLength - rootLength + 1) * sizeof(wchar_t));
  const wchar_t* rest = pending[0];
  int links = 0;
  // The last component's own link, kept: when what it leads to is missing
  // it is the link itself that is replaced.
  HANDLE linkFolder = INVALID_HANDLE_VALUE;
  wchar_t linkPath[kWidePathCapacity];
  int linkName = 0;  // offset of the link's name in linkPath
  auto fail = [&](int failure) {
    chain.Close();
    if (linkFolder != INVALID_HANDLE_VALUE) CloseHandle(linkFolder);
    return failure;
  };
  for (;;) {
    while (*rest == L'\\') ++rest;
    const wchar_t* name = rest;
    while (*rest != 0 && *rest != L'\\') ++rest;
    const int length = static_cast<int>(rest - name);
    while (*rest == L'\\') ++rest;
    const bool last = *rest == 0;
    if (length == 0 && last) {  // a folder's name (a link to "C:\", say)
      *detail = FailureDetail::kNotOrdinaryFile;
      return fail(kAccessDenied);
    }
    if (length == 1 && name[0] == L'.') continue;
    if (length == 2 && name[0] == L'.' && name[1] == L'.') {
      chain.Pop();
      if (last) {
        *detail = FailureDetail::kNotOrdinaryFile;
        return fail(kAccessDenied);
      }
      continue;
    }
    if (length >= kMaxComponent) {
      *detail = FailureDetail::kNameTooLong;
      return fail(kAccessDenied);
    }
    HANDLE handle;
    NTSTATUS status =
        OpenIn(chain.Top(), name, length, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, FILE_OPEN_FOR_BACKUP_INTENT, &handle);
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (status >= 0 && !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
      CloseHandle(handle);
      return fail(LastCode());
    }
    const bool link = status >= 0 && (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      IsReparseTagNameSurrogate(info.ReparseTag);
    if (last && !link) {
      if (status >= 0) CloseHandle(handle);
      const bool missing = status < 0 && RtlNtStatusToDosError(status) == ERROR_FILE_NOT_FOUND;
      if (status < 0 && !missing) {
        const int failure = RtlNtStatusToDosError(status) == ERROR_PATH_NOT_FOUND ? static_cast<int>(kPathNotFound)
                                                                                  : StatusCode(status);
        return fail(failure);
      }
      if (missing && linkFolder != INVALID_HANDLE_VALUE) break;  // a dangling link: the link itself
      const int end = chain.End();
      std::memcpy(out.path, chain.path, end * sizeof(wchar_t));
      out.folder = chain.Top();
      chain.depth--;  // handed over
      chain.Close();
      if (linkFolder != INVALID_HANDLE_VALUE) CloseHandle(linkFolder);
      std::memcpy(out.name, name, length * sizeof(wchar_t));
      out.name[length] = 0;
      out.nameLength = length;
      int at = end;
      if (out.path[at - 1] != L'\\') out.path[at++] = L'\\';
      std::memcpy(out.path + at, name, length * sizeof(wchar_t));
      out.path[at + length] = 0;
      return kDosOk;
    }
    if (status < 0) {
      // A folder on the way is missing or is a file (DOS says "path not
      // found" for both).
      const DWORD error = RtlNtStatusToDosError(status);
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || status == kNotADirectory) {
        if (linkFolder != INVALID_HANDLE_VALUE) break;
        return fail(kPathNotFound);
      }
      return fail(StatusCode(status));
    }
    if (!link) {
      if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(handle);
        if (linkFolder != INVALID_HANDLE_VALUE) break;
        return fail(kPathNotFound);
      }
      code = chain.Push(handle, name, length);
      if (code != kDosOk) return fail(code);
      continue;
    }
    // A symbolic link or junction: its owner first, then where it leads,
    // both read through one handle that may read its owner.
    CloseHandle(handle);
    status = OpenIn(chain.Top(), name, length, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, FILE_OPEN,
                    FILE_OPEN_FOR_BACKUP_INTENT, &handle);
    if (status < 0) return fail(StatusCode(status));
    alignas(8) unsigned char owner[SECURITY_MAX_SID_SIZE];
    wchar_t here[kWidePathCapacity];
    int hereLength = chain.End();
    std::memcpy(here, chain.path, hereLength * sizeof(wchar_t));
    if (here[hereLength - 1] != L'\\') here[hereLength++] = L'\\';
    const int copied = length < kWidePathCapacity - 1 - hereLength ? length : kWidePathCapacity - 1 - hereLength;
    std::memcpy(here + hereLength, name, copied * sizeof(wchar_t));
    here[hereLength + copied] = 0;
    if (!OwnerOf(handle, owner)) {
      CloseHandle(handle);
      return fail(LastCode());
    }
    if (!Trusted(owner)) {
      CloseHandle(handle);
      NoteForeignLink(here, hereLength + copied, owner);
      *detail = FailureDetail::kForeignLink;
      return fail(kAccessDenied);
    }
    if (++links > 63) {
      CloseHandle(handle);
      *detail = FailureDetail::kTooManyLinks;
      return fail(kAccessDenied);
    }
    bool absolute = false;
    code = LinkTarget(handle, target, &absolute);
    CloseHandle(handle);
    if (code != kDosOk) return fail(code);
    if (last && linkFolder == INVALID_HANDLE_VALUE) {
      if (!DuplicateHandle(GetCurrentProcess(), chain.Top(), GetCurrentProcess(), &linkFolder, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return fail(LastCode());
      std::memcpy(linkPath, here, (hereLength + copied + 1) * sizeof(wchar_t));
      linkName = hereLength;
    }
    // What is left: the target, then the rest of this path.
    const int targetLength = static_cast<int>(wcslen(target));
    const int restLength = static_cast<int>(wcslen(rest));
    if (targetLength + 1 + restLength + 1 > kWidePathCapacity) {
      *detail = FailureDetail::kNameTooLong;
      return fail(kAccessDenied);
    }
    wchar_t* next = pending[1 - current];
    int skip = 0;
    if (absolute) {
      skip = RootLength(target);
      code = chain.OpenRoot(target, skip);
      if (code != kDosOk) {
        if (linkFolder != INVALID_HANDLE_VALUE && code == kPathNotFound) break;
        return fail(code);
      }
    } else if (target[0] == L'\\') {
      while (chain.depth > 1) chain.Pop();  // "\x": from the root of the link's volume
    }
    int at = 0;
    std::memcpy(next, target + skip, (targetLength - skip) * sizeof(wchar_t));
    at = targetLength - skip;
    if (restLength > 0) {
      next[at++] = L'\\';
      std::memcpy(next + at, rest, restLength * sizeof(wchar_t));
      at += restLength;
    }
    next[at] = 0;
    current = 1 - current;
    rest = next;
  }
  // What the last component's link leads to is missing: the link itself is
  // the file, in the folder it is in.
  chain.Close();
  out.folder = linkFolder;
  out.nameLength = static_cast<int>(wcslen(linkPath + linkName));
  std::memcpy(out.name, linkPath + linkName, (out.nameLength + 1) * sizeof(wchar_t));
  std::memcpy(out.path, linkPath, (wcslen(linkPath) + 1) * sizeof(wchar_t));
  return kDosOk;
}

// The attributes a file that replaces another takes over from it. (Its
// permissions are the ones its folder gives a new file, as Windows gives
// every file made there: an ACL set on the bulletin by hand is not kept.)
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Settles where a created file ends up: its folder, open in `slot.folder`,
// its name there in `slot.finalName`, its full path in `slot.finalPath`.
// Refused with 5: a device (NUL, CON, a COM port), a stream of a file (3
// for a ":" in a folder's name), a folder, a read-only file, a symbolic
// link or junction anywhere on the way that neither the running user nor
// the Administrators nor the system owns, a file another program holds
// open without letting it be replaced. Links allowed are followed: the
// file the last one leads to is replaced (a dangling one is replaced
// itself). An existing file's attributes are noted in the slot, to be
// kept, and the file there and its folder in `out`. A missing folder is 3.
int SettleTarget(const HostPath& name, HostFile& slot, Placement& out, FailureDetail* detail) {
  WidePath path;
  FolderPlace place;
  slot.finalPath[0] = 0;
  int code = ToWidePath(name, path);
  if (code != kDosOk) {
    *detail = FailureDetail::kNameTooLong;
    return code;
  }
  if (path.length == 0 || IsDevice(path.text)) {
    std::memcpy(slot.finalPath, path.text, (path.length + 1) * sizeof(wchar_t));
    return Refused(detail, FailureDetail::kNotOrdinaryFile);
  }
  code = FullPath(path.text, slot.finalPath);
  if (code != kDosOk) {
    if (code == kAccessDenied) *detail = FailureDetail::kNameTooLong;
    return code;
  }
  const int last = LastComponent(slot.finalPath);
  if (slot.finalPath[last] == 0) return Refused(detail, FailureDetail::kNotOrdinaryFile);  // a folder's name
  code = ColonCode(slot.finalPath, last);
  if (code != kDosOk) return code;

  code = Place(slot.finalPath, place, detail);
  if (code != kDosOk) return code;
  slot.folder = place.folder;
  std::memcpy(slot.finalPath, place.path, (wcslen(place.path) + 1) * sizeof(wchar_t));
  std::memcpy(slot.finalName, place.name, (place.nameLength + 1) * sizeof(wchar_t));
  slot.finalNameLength = place.nameLength;

  // The file under that name now, itself (a dangling link is the file).
  HANDLE handle;
  NTSTATUS status = OpenIn(slot.folder, place.name, place.nameLength, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                           FILE_OPEN_FOR_BACKUP_INTENT, &handle);
  const bool present = status >= 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!present) {
    const DWORD error = RtlNtStatusToDosError(status);
    if (error == ERROR_PATH_NOT_FOUND) return kPathNotFound;
    if (error != ERROR_FILE_NOT_FOUND) return StatusCode(status);
  } else {
    const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!onDisk) return Refused(detail, FailureDetail::kNotOrdinaryFile);  // a device or pipe under a file's name
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Refused(detail, FailureDetail::kNotOrdinaryFile);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return kAccessDenied;
    // The move needs the right to delete the earlier file; ask for it now,
    // before anything is written, so a locked bulletin fails at its creation.
    HANDLE probe;
    status = OpenIn(slot.folder, place.name, place.nameLength, DELETE, kShareAll, FILE_OPEN, 0, &probe);
    if (status < 0) return StatusCode(status);
    CloseHandle(probe);
    slot.keptAttributes = info.dwFileAttributes & kKeptAttributes;
  }
  BY_HANDLE_FILE_INFORMATION folder;
  if (!GetFileInformationByHandle(slot.folder, &folder)) return LastCode();
  out.present = present;
  if (present) out.file = IdentityOf(info);
  out.directoryKnown = true;
  out.directory = IdentityOf(folder);
  KeyOf(place.name, place.nameLength, out.name);
  return kDosOk;
}

// Creates the temporary in the slot's folder: "." + the name + "." and a
// number unique to this process, made anew.
int MakeTemporary(HostFile& slot) {
  const int length = static_cast<int>(wcslen(slot.finalPath));
  const int base = length - slot.finalNameLength;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned value = GetCurrentProcessId() * 131u + ++temporaryCounter;
    if (length + 1 + 9 + 1 > kWidePathCapacity || slot.finalNameLength + 10 >= kMaxComponent) return kAccessDenied;
    wchar_t* temp = slot.tempPath;
    std::memcpy(temp, slot.finalPath, base * sizeof(wchar_t));
    int at = base;
    temp[at++] = L'.';
    std::memcpy(temp + at, slot.finalName, slot.finalNameLength * sizeof(wchar_t));
    at += slot.finalNameLength;
    temp[at++] = L'.';
    for (int shift = 28; shift >= 0; shift -= 4) temp[at++] = L"0123456789abcdef"[(value >> shift) & 0xF];
    temp[at] = 0;
    const NTSTATUS status = OpenIn(slot.folder, temp + base, at - base, GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                                   &slot.handle);
    if (status >= 0) {
      MarkTempNamed(slot, true);
      return kDosOk;
    }
    const DWORD error = RtlNtStatusToDosError(status);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kPathNotFound;
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return DosCodeFor(error);
  }
  return kAccessDenied;
}

// Removes the slot's temporary through its handle (the file itself,
// wherever its name now is) and closes it.
void DeleteTemporary(HostFile& slot) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(slot.handle, FileDispositionInfo, &disposition, sizeof disposition))
    DeleteFileW(slot.tempPath);
  CloseHandle(slot.handle);
  slot.handle = INVALID_HANDLE_VALUE;
}
}  // namespace

HostResult HostDisk::OpenToRead(int id, const HostPath& name, bool* directory) {
  HostFile& file = files[id];
  Free(file);
  if (directory != nullptr) *directory = false;  // a folder is refused by the open itself
  FailureDetail detail = FailureDetail::kNone;
  const int code = OpenForReading(name, &file.handle, file.finalPath, &detail);
  if (code != kDosOk) file.handle = INVALID_HANDLE_VALUE;
  return At(code, detail, file.finalPath);
}

HostResult HostDisk::Read(int id, unsigned char* bytes, int capacity, int* got) {
  HostFile& file = files[id];
  DWORD count = 0;
  *got = 0;
  if (!ReadFile(file.handle, bytes, static_cast<DWORD>(capacity), &count, nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF && error != ERROR_BROKEN_PIPE)
      return At(DosCodeFor(error), FailureDetail::kNone, file.finalPath);
  }
  *got = static_cast<int>(count);
  return HostResult{};
}

// The handle's own file pointer is moved to `offset` and a plain ReadFile
// reads: the handle is this run's alone, and what the read finds (the
// bytes, the end of the file) is still settled by that one call. A read
// given an OVERLAPPED position costs a round trip to the server under wine
// (it reports a completion for every such read), a whole bulletin line
// when the bulletin reads its ranked users one by one.
HostResult HostDisk::ReadAt(int id, int64_t offset, unsigned char* bytes, int64_t count, int64_t* got) {
  HostFile& file = files[id];
  *got = 0;
  if (count > 0x7FFFFFFF) return At(kAccessDenied, FailureDetail::kNone, file.finalPath);
  // The seek and the read are one step to the other threads reading this
  // file (the scan's parts): another thread's seek between the two would
  // have this read another offset's bytes. (A read at an OVERLAPPED
  // position would need no lock, but under wine it costs a round trip to
  // the server each time.)
  LARGE_INTEGER at;
  at.QuadPart = offset;
  DWORD read = 0;
  AcquireSRWLockExclusive(&file.reading);
  const bool placed = SetFilePointerEx(file.handle, at, nullptr, FILE_BEGIN) != 0;
  const bool done = placed && ReadFile(file.handle, bytes, static_cast<DWORD>(count), &read, nullptr) != 0;
  const DWORD error = done ? ERROR_SUCCESS : GetLastError();
  ReleaseSRWLockExclusive(&file.reading);
  if (!placed) return At(DosCodeFor(error), FailureDetail::kNone, file.finalPath);
  if (!done && error != ERROR_HANDLE_EOF) return At(DosCodeFor(error), FailureDetail::kNone, file.finalPath);
  *got = read;
  return HostResult{};
}

HostResult HostDisk::Size(int id, int64_t* bytes) {
  HostFile& file = files[id];
  LARGE_INTEGER size;
  *bytes = 0;
  if (!GetFileSizeEx(file.handle, &size)) return At(LastCode(), FailureDetail::kNone, file.finalPath);
  *bytes = size.QuadPart;
  return HostResult{};
}

HostResult HostDisk::Close(int id) {
  HostFile& file = files[id];
  int code = kDosOk;
  if (file.handle != INVALID_HANDLE_VALUE && !CloseHandle(file.handle)) code = LastCode();
  file.handle = INVALID_HANDLE_VALUE;
  Free(file);
  return At(code, FailureDetail::kNone, file.finalPath);
}

HostResult HostDisk::PlaceBeside(int id, const HostPath& name, Placement* place) {
  HostFile& file = files[id];
  Free(file);
  FailureDetail detail = FailureDetail::kNone;
  const int code = SettleTarget(name, file, *place, &detail);
  if (code != kDosOk) Free(file);
  return At(code, detail, file.finalPath);
}

HostResult HostDisk::CreateTemporary(int id) {
  HostFile& file = files[id];
  const int code = MakeTemporary(file);
  if (code != kDosOk) AbandonFile(file);
  return At(code, FailureDetail::kNone, file.finalPath);
}

HostResult HostDisk::Write(int id, const unsigned char* bytes, int length) {
  HostFile& file = files[id];
  DWORD written = 0;
  int code = kDosOk;
  if (!WriteFile(file.handle, bytes, static_cast<DWORD>(length), &written, nullptr))
    code = LastCode();
  else if (written < static_cast<DWORD>(length))
    code = kDiskWriteError;  // a short write is a full disk
  return At(code, FailureDetail::kNone, file.finalPath);
}

// Moves the temporary, by its handle, over its name in the folder that was
// checked, with the replaced file's attributes; on any failure the
// temporary is removed and the earlier file stays.
HostResult HostDisk::Commit(int id, CommitStep* step) {
  HostFile& file = files[id];
  *step = CommitStep::kWrite;
  int code = kDosOk;
  // Best effort, as a POSIX host keeps a group only where it may.
  if ((file.keptAttributes & ~FILE_ATTRIBUTE_ARCHIVE) != 0) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = file.keptAttributes;
    SetFileInformationByHandle(file.handle, FileBasicInfo, &basic, sizeof basic);
  }
  alignas(8) unsigned char buffer[sizeof(FILE_RENAME_INFORMATION) + kMaxComponent * sizeof(wchar_t)];
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer);
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = file.folder;
  rename->FileNameLength = static_cast<ULONG>(file.finalNameLength * sizeof(wchar_t));
  std::memcpy(rename->FileName, file.finalName, file.finalNameLength * sizeof(wchar_t));
  IO_STATUS_BLOCK io;
  const NTSTATUS status = NtSetInformationFile(file.handle, &io, rename, sizeof buffer, FileRenameInformation);
  if (status < 0) {
    code = StatusCode(status);
    *step = CommitStep::kPlace;
    DeleteTemporary(file);
  } else {
    MarkTempNamed(file, false);  // its name is the bulletin's now
    if (!CloseHandle(file.handle)) {
      code = LastCode();
      *step = CommitStep::kClose;
    }
    file.handle = INVALID_HANDLE_VALUE;
  }
  MarkTempNamed(file, false);
  Free(file);
  return At(code, FailureDetail::kNone, file.finalPath);
}

void HostDisk::Abandon(int id) { AbandonFile(files[id]); }

bool HostDisk::FindOrdinaryFile(const HostPath& name) {
  WidePath path;
  if (ToWidePath(name, path) != kDosOk || path.length == 0) return false;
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

bool HostDisk::Identify(const HostPath& name, Placement* place) {
  WidePath path;
  wchar_t full[kWidePathCapacity];
  if (ToWidePath(name, path) != kDosOk || path.length == 0 || IsDevice(path.text)) return false;
  if (FullPath(path.text, full) != kDosOk) return false;
  const wchar_t* last = full + LastComponent(full);
  const size_t nameLength = wcslen(last);
  if (nameLength == 0 || nameLength >= static_cast<size_t>(kMaxComponent)) return false;  // no such file can be made
  if (!FolderIdentity(full, &place->directory)) return false;
  place->directoryKnown = true;
  place->present = IdentityAt(full, &place->file);
  if (!place->present) place->file = FileIdentity{};
  KeyOf(last, static_cast<int>(nameLength), place->name);
  return true;
}

// The file is opened to look at it only (its attributes), sharing
// everything, as Identify does; its change time moves with every change
// of its attributes and its security, and a rename over the name gives
// another file index.
bool HostDisk::Stamp(const HostPath& name, FileStamp* stamp) {
  WidePath path;
  if (ToWidePath(name, path) != kDosOk || path.length == 0 || HasWildcards(path) || IsDevice(path.text)) return false;
  HANDLE handle = OpenToInspect(path.text, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  const bool known = GetFileInformationByHandle(handle, &info) != 0 &&
                     GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(handle);
  if (!known) return false;
  stamp->file = IdentityOf(info);
  stamp->changed = static_cast<uint64_t>(basic.ChangeTime.QuadPart);
  stamp->mode = info.dwFileAttributes;
  stamp->owner = 0;
  stamp->group = 0;
  return true;
}

// MoveFileEx over a file with an open handle fails (access denied) even
// when the handle shares deletion, and a deleted open file keeps its name
// until the last handle closes on file systems without POSIX deletes.
bool HostDisk::OpenFilesCanBeReplaced() { return false; }

std::string_view HostDisk::PathOf(int id) {
  return std::string_view(failurePath, WideToUtf8(files[id].finalPath, failurePath, sizeof failurePath));
}

void HostDisk::Reset() {}

// Windows names its files by drive letters: a drive the environment does
// not map is the host's own drive of that letter.
bool HostDisk::HasDriveLetters() const { return true; }

int HostDisk::SpelledPath(const HostPath& path, bool absolute, char* out, int capacity) const {
  return FoundHostPath(path, absolute, out, capacity);
}

void RemoveNamedTemporaries() {
  for (HostFile& file : files) {
    if (file.tempNamed) DeleteFileW(file.tempPath);
  }
}

// Nothing runs behind a run on Windows.
void HostDisk::RunEnded() {}

}  // namespace kavel
