// An in-memory disk for the callers of the file services: it stands in for
// the host's file primitives (host_files.h), so every DOS file rule above
// them (slots, records, text lines, protected files) and the drive
// mapping are the run's own. It is a host with drive letters of its own:
// with no drive mapped, a DOS name reaches it as it stands. Files are
// byte strings under those names (compared ignoring case: the name in
// upper case is the file's host path; a directory is there while a file
// is in it, a drive's root always), and any
// call can be made to fail with the DOS code a host fault gives (30 for
// EIO on a read, 29 on a write, 101 for a full disk, 5 for EACCES), or to
// change a file between two calls. Reads may come from several threads at
// once (a scan side by side): they take turns. Install it with UseHostFiles for the
// length of a test (FakeDiskInUse does both ends).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace kavel::test {

class FakeDisk final : public HostFiles {
 public:
  // The calls a fault can be attached to.
  enum class Op { kOpen, kRead, kWrite, kClose };

  // Puts the file `name` with `bytes`, replacing any before in place (the
  // same file, written anew: files open on it read the new bytes).
  void Put(std::string_view name, std::string bytes);
  // Puts a new file with `bytes` under `name`, as a rename over it does:
  // files open on the earlier one go on reading its bytes.
  void Replace(std::string_view name, std::string bytes);
  // Removes `name`; files open on it go on reading its bytes.
  void Remove(std::string_view name);
  // Opens of `name` are refused with 5 from now on, as after a change of
  // its permissions (which changes its stamp); files open on it read on.
  void Deny(std::string_view name);
  // Whether `name` exists, and its bytes ("" when it does not).
  bool Has(std::string_view name) const;
  std::string Get(std::string_view name) const;
  // The names of every file, in upper case, sorted.
  std::vector<std::string> Names() const;

  // The `nth` (1-based) call of `op` on `name` from now on fails with
  // `code`, and leaves the file as it was. An open counts the opens to
  // read and the creations; a read counts every host read (a record, a
  // block, a text buffer's fill); a write counts every line, and fails the
  // host write that holds the nth; a close counts the closes of files read
  // and the commits of created ones.
  void FailAt(Op op, std::string_view name, int nth, int code);
  // `change` runs after each read of `name` completes, with the count of
  // reads so far (1-based): it may Put, shrink or Remove files.
  void AfterRead(std::string_view name, std::function<void(int reads)> change);
  // Only `bytes` more may be written to created files in all; a host write
  // that does not fit fails with 101 (nothing of it is written).
  void SetFreeSpace(long bytes) { freeSpace_ = bytes; }
  // Makes the disk one where a file held open cannot be replaced (as on
  // Windows), or one where it can (the default).
  void SetOpenFilesCanBeReplaced(bool can) { openFilesCanBeReplaced_ = can; }
  // `show` runs when the run ends (EndProcess discards the unfinished
  // files): a death test's way to see the disk the run left.
  void WhenRunEnds(std::function<void(const FakeDisk&)> show) { whenRunEnds_ = std::move(show); }

  // The primitives, as HostFiles says, on the files above (a file's host
  // path is its upper-case name).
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
  bool OpenFilesCanBeReplaced() override { return openFilesCanBeReplaced_; }
  std::string_view PathOf(int id) override;
  void Reset() override;
  void RunEnded() override;
  bool HasDriveLetters() const override;
  // A path is spelled as its file's host path: in upper case.
  int SpelledPath(const HostPath& path, bool absolute, char* out, int capacity) const override;

 private:
  struct Handle {
    std::string key;      // the file's upper-case name; "" when the id holds nothing
    bool created = false;
    long position = 0;    // the next sequential read's offset
    std::string written;  // a created file's bytes, put in place by Commit
    long lines = 0;       // the lines written so far
    // A file read after its name was given another file or removed: the
    // bytes it had then.
    bool orphaned = false;
    std::string orphan;
  };
  struct Fault {
    Op op;
    std::string key;
    int remaining;  // calls still to pass
    int code;
  };

  // The key of `name`: upper case, a DOS name (the tests') cut to 79
  // characters as the run cuts it; a host path as it stands.
  static std::string Key(std::string_view name, bool dosName = true);
  // The failure `code` at `key`; 0 gives success.
  HostResult Failure(int code, const std::string& key);
  // The code of a fault due at this call of `op` on `key`, or 0.
  int FaultFor(Op op, const std::string& key);
  void ReadDone(const std::string& key);
  // The directory of `key`: everything up to its last "\", that included.
  static std::string DirectoryOf(const std::string& key);
  // Whether `directory` (a DirectoryOf) is there.
  bool HasDirectory(const std::string& directory) const;
  // Where `key` stands.
  void PlaceOf(const std::string& key, Placement* place);
  // The bytes the file open under `handle` has now.
  const std::string& BytesOf(const Handle& handle) const;
  // Files open on `key` keep its bytes as they are now: it is to be
  // replaced or removed.
  void Orphan(const std::string& key);

  std::map<std::string, std::string> files_;
  std::map<std::string, uint64_t> identities_;  // every file ever put, numbered
  uint64_t lastIdentity_ = 0;
  std::map<std::string, uint64_t> changes_;  // a file's changes: its change time
  std::map<std::string, bool> denied_;       // names Deny refused
  std::vector<Fault> faults_;
  std::map<std::string, std::function<void(int)>> afterRead_;
  std::map<std::string, int> reads_;
  Handle handles_[kHostFileCount];
  std::string failedAt_;  // the host path of the last failure returned
  long freeSpace_ = -1;   // -1: unlimited
  bool openFilesCanBeReplaced_ = true;
  std::function<void(const FakeDisk&)> whenRunEnds_;
  // A scan run side by side reads on several threads at once; its reads
  // (and what runs after each) take their turns.
  std::mutex readLock_;
};

// Installs `disk` for the lifetime of this object, and the host's again after.
class FakeDiskInUse {
 public:
  explicit FakeDiskInUse(FakeDisk& disk) { UseHostFiles(&disk); }
  ~FakeDiskInUse() { UseHostFiles(nullptr); }
  FakeDiskInUse(const FakeDiskInUse&) = delete;
  FakeDiskInUse& operator=(const FakeDiskInUse&) = delete;
};

}  // namespace kavel::test
