// The host's file primitives: what the DOS file services (files.h) need of
// a host's file system, and nothing of the DOS rules. The POSIX backend
// (posix/files.cpp) and the Windows backend (win32/files.cpp) implement it
// on the real file system; tests put an in-memory disk with injected
// faults in its place (tests/support/fake_disk.h). One contract suite
// (tests/platform/host_files_test.cpp) holds every implementation to the
// promises below.
//
// A host file is named by an id, 0 to kHostFileCount - 1, that its caller
// (the slot table of files.cpp) hands out: the host keeps what it holds of
// that file (a descriptor or handle, a created file's directory and
// temporary, its host path) under the id, from the open to Close, Commit
// or Abandon. A file is named by a HostPath: a DOS name already mapped to
// the host's path above the host (src/pc/dos_names.h), whose DOS part the
// host finds regardless of case, or a sysop's host path taken as it
// stands; everything after is decided on host paths and handles.
//
// Every primitive that can fail returns a HostResult: the DOS code the
// failure stands for, why (where the code alone does not say it) and the
// host path it happened at, so that the caller records the note of the
// failure from the value it was given. Nothing here keeps a failure for
// later, and nothing allocates.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/doserror.h"

namespace kavel {

// Why a failure got its code, where the code alone does not say it.
enum class FailureDetail : uint8_t {
  kNone,
  kProtected,         // a bulletin name that is the control file or a board file
  kNotOrdinaryFile,   // a bulletin name that is a directory, device, FIFO or socket
  kForeignLink,       // a bulletin name reached through another user's symbolic link
  kStickyDirectory,   // another user's file in a sticky directory, which only its owner may replace
  kReadOnlyFiles,     // the host's file system is mounted read-only
  kNameTooLong,       // the host path, or a name in it, is too long for the host
  kTooManyLinks,      // a loop of symbolic links
  kFileSizeLimit,     // the process's file-size limit (ulimit -f) was reached
  kFileSystemSizeLimit,  // the file would pass the largest the file system holds
  kQuota,             // the user's disk quota is used up
  kNoHostPath,        // the DOS name became no host path (a drive with no mapping)
};

// How many host files may be open at once; ids run from 0 to one less.
constexpr int kHostFileCount = 8;

// What a primitive gives back. `code` 0 is success, and then nothing else
// is set. Otherwise the DOS code, the reason where there is one, and the
// host path the failure is at (UTF-8; made absolute; "" when the name
// became none); for a kForeignLink refusal, the link refused and its
// owner in words. The texts stay valid until the next call of any
// primitive: the caller records them at once.
struct HostResult {
  int code = kDosOk;
  FailureDetail detail = FailureDetail::kNone;
  std::string_view hostPath = "";
  std::string_view linkPath = "";
  std::string_view linkOwner = "";
  // True for a failure.
  explicit operator bool() const { return code != kDosOk; }
};

// A file as the host tells files apart under any spelling, link or short
// name: device and inode on POSIX, volume serial number and file index on
// Windows.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What an open of a name depends on, as far as the host tells: the file
// the name leads to, and that file's own state that decides whether an
// open is allowed (POSIX: its mode, owner and group, and the time its
// inode last changed, which any change of its permissions or labels
// sets; Windows: its attributes and its change time). A name stamped the
// same at two moments opened the same file, and would have been opened
// or refused alike, at both.
struct FileStamp {
  FileIdentity file;
  uint64_t changed = 0;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A name within its directory in the form the host compares names in: the
// same key for every spelling the host takes for one name (on POSIX its
// ASCII letters in upper case, on Windows its UTF-16 units in upper case
// as the file system folds them).
constexpr int kNameKeyCapacity = 520;
struct NameKey {
  int length = 0;
  unsigned char bytes[kNameKeyCapacity];
  friend bool operator==(const NameKey& a, const NameKey& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, static_cast<size_t>(a.length)) == 0;
  }
};

// Where a name stands: the file under it (when `present`), the directory
// it is in (when `directoryKnown`) and its key there.
struct Placement {
  bool present = false;
  FileIdentity file;
  bool directoryKnown = false;
  FileIdentity directory;
  NameKey name;
};

// The step of Commit that failed: the last of the write (the host's own
// flush or close), putting the file in place, or closing it once in place.
enum class CommitStep : uint8_t { kWrite, kPlace, kClose };

// A path on the host, as the primitives take it. A DOS name the program
// built arrives mapped (src/pc/dos_names.h): `text` is the drive's
// directory first, in the host's spelling of a path (GetEnvHostPath:
// POSIX its bytes, Windows UTF-8), then from byte `dosFrom` on the part
// that came from the DOS name, its CP437 bytes, whose components "\" and
// "/" both separate; the host
// resolves "." and ".." in that part by the name alone, as DOS does, and
// finds each of its components regardless of case. A host path of the
// sysop's tools (a scratch directory, an output the sysop names) has
// `dosFrom` kAsItStands: nothing found in another case, spelled as the
// host's narrow calls spell it (POSIX: the bytes; Windows: the ANSI code
// page, as the C runtime hands over arguments). Everything after the path
// is read is the same for both.
constexpr int kAsItStands = -1;
struct HostPath {
  std::string_view text;
  int dosFrom = kAsItStands;
};

// The primitives. Each host has one object (HostFileSystem). Read, ReadAt,
// Size and Close are called only on an id open for reading; Write and
// Commit only on one whose temporary was created.
class HostFiles {
 public:
  // --- Reading. ---

  // Opens `path` under `id` for reading only, never locking out another
  // program that reads or writes it, and never hanging on a FIFO or device.
  // An exact host path is tried first and the case-insensitive walk only
  // when a component is not there as spelled. `*directory` is set when
  // what was opened is a directory (a host may refuse one at the open
  // instead); with `directory` null the caller need not know, and the
  // host may spare itself the look (a text file, read to its end). A
  // failure leaves `id` closed.
  virtual HostResult OpenToRead(int id, const HostPath& path, bool* directory) = 0;

  // Reads up to `capacity` bytes from where the last Read of `id` ended
  // (the start of the file first) and sets `*got`; 0 at the end of the
  // file, which is no failure.
  virtual HostResult Read(int id, unsigned char* bytes, int capacity, int* got) = 0;

  // Reads up to `count` bytes at byte `offset` in one host read and sets
  // `*got`; fewer at the end of the file, which is no failure. Several
  // threads may read the same id at once, each at its own offset (the
  // scan's parts do).
  virtual HostResult ReadAt(int id, int64_t offset, unsigned char* bytes, int64_t count, int64_t* got) = 0;

  // Sets `*bytes` to the length of `id` as it is now.
  virtual HostResult Size(int id, int64_t* bytes) = 0;

  // Closes `id`, opened for reading.
  virtual HostResult Close(int id) = 0;

  // --- Creating. ---

  // Settles where `path` is created under `id`: its directory found once
  // and held until Commit or Abandon, and every host refusal decided on it
  // (an existing file that is no ordinary file, one the user may not
  // write, a link of another user's on the way), as files.h's
  // CreateTextFile says. On success `*place` tells the file under the name
  // now and its directory, for the caller's own refusals; nothing is
  // created yet. A failure leaves `id` closed.
  virtual HostResult PlaceBeside(int id, const HostPath& path, Placement* place) = 0;

  // Creates the temporary that will become the file PlaceBeside settled,
  // in the same directory, empty. A failure leaves `id` closed.
  virtual HostResult CreateTemporary(int id) = 0;

  // Appends all `length` bytes to the temporary of `id`.
  virtual HostResult Write(int id, const unsigned char* bytes, int length) = 0;

  // Puts the complete temporary of `id` in place of its name, in the
  // directory that was settled, with what it keeps of a replaced file, and
  // closes `id`. On a failure the temporary is removed, the earlier file
  // stays, `id` is closed and `*step` says which step failed.
  virtual HostResult Commit(int id, CommitStep* step) = 0;

  // Closes `id` whatever it holds, removing a created file's temporary
  // (the earlier file stays). An id that holds nothing is left so.
  virtual void Abandon(int id) = 0;

  // --- Names. ---

  // Find-first with attribute mask 20h: true when an ordinary, non-hidden
  // file matches `path` (a DOS name's), found regardless of case; "*" and
  // "?" in the last component are wildcards.
  virtual bool FindOrdinaryFile(const HostPath& path) = 0;

  // Sets `*place` to where `path` (a DOS name's) stands now (links
  // followed, components found regardless of case); false when its
  // directory cannot be found or no file of that name could be made there.
  virtual bool Identify(const HostPath& path, Placement* place) = 0;

  // Sets `*stamp` to the stamp of what `path` (a DOS name's) leads to now,
  // found as OpenToRead finds it (the exact host path first, then the
  // components regardless of case); false when nothing is there or the
  // host cannot look (an open would tell why). One look at the name: no
  // file is opened where the host can avoid it.
  virtual bool Stamp(const HostPath& path, FileStamp* stamp) = 0;

  // Whether a file this process holds open for reading leaves other
  // programs free to rename another file over its name or delete it, as
  // if it were not open. Where it does not (Windows refuses to replace a
  // file any handle is open on, even one that shares deletion), a file
  // read again and again is closed after each read, as a file not held.
  virtual bool OpenFilesCanBeReplaced() { return true; }

  // The host path `id` was opened or settled at, as a failure gives it.
  virtual std::string_view PathOf(int id) = 0;

  // Forgets what the host holds of every id. Open ids are the caller's to
  // abandon first.
  virtual void Reset() = 0;

  // The host path `path` names on this file system, as the file system
  // spells it: each existing component of its DOS part found as the opens
  // find it (any case), those
  // that do not exist left as spelled; made absolute (from the working
  // directory) when `absolute`, else as the host reads it (a host with drive
  // letters always makes it absolute). Written NUL-terminated into `out`
  // (`capacity` bytes, cut to fit) as UTF-8 where the host's paths are
  // text. Returns 0, or 5 when the path does not fit the host.
  virtual int SpelledPath(const HostPath& path, bool absolute, char* out, int capacity) const = 0;

  // True when the host names its files by drive letters of its own
  // (Windows; the test's disk): a DOS name on a drive no variable maps is
  // then on the host's drive of that letter, and a "\\server" name is the
  // host's network name. A POSIX host has none: such a drive becomes no
  // host path, and "\\" is a root like "\".
  virtual bool HasDriveLetters() const = 0;

  // Called once every unfinished created file of a run has been abandoned,
  // as the run ends: a host finishes what it left running behind the run
  // (POSIX: the closing of the bulletins the run replaced); a test's disk
  // may look at what the run left.
  virtual void RunEnded() {}

 protected:
  ~HostFiles() = default;
};

// The host's own file system: one implementation a host, its members
// defined by the host's backend (posix/files.cpp, win32/files.cpp), each
// doing what HostFiles says of it.
class HostDisk final : public HostFiles {
 public:
  HostResult OpenToRead(int id, const HostPath& path, bool* directory) override;
  HostResult Read(int id, unsigned char* bytes, int capacity, int* got) override;
  HostResult ReadAt(int id, int64_t offset, unsigned char* bytes, int64_t count, int64_t* got) override;
  HostResult Size(int id, int64_t* bytes) override;
  HostResult Close(int id) override;
  HostResult PlaceBeside(int id, const HostPath& path, Placement* place) override;
  HostResult CreateTemporary(int id) override;
  HostResult Write(int id, const unsigned char* bytes, int length) override;
  HostResult Commit(int id, CommitStep* step) override;
  void Abandon(int id) override;
  bool FindOrdinaryFile(const HostPath& path) override;
  bool Identify(const HostPath& path, Placement* place) override;
  bool Stamp(const HostPath& path, FileStamp* stamp) override;
  bool OpenFilesCanBeReplaced() override;
  std::string_view PathOf(int id) override;
  void Reset() override;
  void RunEnded() override;
  bool HasDriveLetters() const override;
  int SpelledPath(const HostPath& path, bool absolute, char* out, int capacity) const override;
};

// The host's own file system. Always the same object.
HostFiles& HostFileSystem();

// The host files the DOS file services use: the host's unless
// UseHostFiles chose others.
HostFiles& CurrentHostFiles();

// Tests: routes every DOS file service to `files` from now on; nullptr goes
// back to the host's. The caller keeps `files` alive while it is in use
// and switches only while no file is open. ResetPlatform keeps the choice
// (a whole run may start on a chosen disk).
void UseHostFiles(HostFiles* files);

// --- What the DOS names ask of the host beyond the files. ---

// When host directory `directory` (a drive's, as the environment names
// it: `dosFrom` at its end) is the working directory or holds it: true,
// `*length` set to how long the directory is made absolute, as the host
// compares it (of several, the longest is the current drive), and the
// rest of the working directory, below it, written NUL-terminated into
// `below` (`capacity` bytes, cut to fit). False when it does not hold the
// working directory, or the working directory is unknown.
bool HoldsWorkingDirectory(const HostPath& directory, int* length, char* below, int capacity);

// The host's own SpelledPath (HostDisk's), for its backend's callers.
int FoundHostPath(const HostPath& path, bool absolute, char* out, int capacity);

}  // namespace kavel
