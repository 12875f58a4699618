// An in-memory disk for the callers of the file services: files are byte
// strings under their DOS names (compared ignoring case, no drive mapping),
// and any call can be made to fail with the DOS code a host fault gives
// (30 for EIO on a read, 29 on a write, 101 for a full disk, 5 for EACCES),
// or to change a file between two calls. Install it with UseDisk for the
// length of a test (FakeDiskInUse does both ends).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "platform/text_reader.h"

namespace kavel::test {

class FakeDisk final : public Disk {
 public:
  // The calls a fault can be attached to.
  enum class Op { kOpen, kRead, kWrite, kClose };

  // Puts the file `name` with `bytes`, replacing any before.
  void Put(std::string_view name, std::string bytes);
  // Removes `name`.
  void Remove(std::string_view name);
  // Whether `name` exists, and its bytes ("" when it does not).
  bool Has(std::string_view name) const;
  std::string Get(std::string_view name) const;
  // The names of every file, in upper case, sorted.
  std::vector<std::string> Names() const;

  // The `nth` (1-based) call of `op` on `name` from now on fails with
  // `code`, and leaves the file as it was. Reads count every record read,
  // block read and text buffer fill; writes count every line.
  void FailAt(Op op, std::string_view name, int nth, int code);
  // `change` runs after each read of `name` completes, with the count of
  // reads so far (1-based): it may Put, shrink or Remove files.
  void AfterRead(std::string_view name, std::function<void(int reads)> change);
  // Only `bytes` more may be written to created files in all; a line that
  // does not fit fails with 101 (nothing of it is written).
  void SetFreeSpace(long bytes) { freeSpace_ = bytes; }
  // `show` runs when the run ends (EndProcess discards the unfinished
  // files): a death test's way to see the disk the run left.
  void WhenRunEnds(std::function<void(const FakeDisk&)> show) { whenRunEnds_ = std::move(show); }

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
  // A host path is a name like any other here.
  int OpenHostTextFile(DosFile& file, std::string_view hostPath) override { return OpenTextFile(file, hostPath); }
  int CreateHostTextFile(DosFile& file, std::string_view hostPath) override {
    return CreateTextFile(file, hostPath);
  }
  void ProtectFromWriting(std::string_view name) override;
  int WriteTextLine(DosFile& file, const unsigned char* text, int length) override;
  int WriteFileBytes(DosFile& file, const unsigned char* bytes, int length) override;
  int CloseFile(DosFile& file) override;
  void ForgetFile(DosFile& file) override;
  void DiscardUnfinishedFiles() override;
  void ResetFiles() override;

 private:
  enum class Kind { kFree, kRecord, kTextRead, kTextWrite };
  struct Handle {
    Kind kind = Kind::kFree;
    const DosFile* owner = nullptr;
    std::string key;          // the file's upper-case name
    uint32_t recordSize = 0;
    long position = 0;        // next record's byte offset, or the text read position
    TextReader reader{};
    std::string written;      // a created file's bytes, put in place at close
    int writeError = 0;
  };
  struct Fault {
    Op op;
    std::string key;
    int remaining;  // calls still to pass
    int code;
  };

  static std::string Key(std::string_view name);
  static int Fill(void* context, unsigned char* bytes, int capacity, int* count);
  Handle* HandleOf(const DosFile& file, Kind kind);
  int Open(DosFile& file, std::string_view name, Kind kind, Handle** out);
  // The code of a fault due at this call of `op` on `key`, or 0.
  int FaultFor(Op op, const std::string& key);
  void ReadDone(const std::string& key);

  static constexpr int kHandles = 8;
  std::map<std::string, std::string> files_;
  std::vector<std::string> protected_;
  std::vector<Fault> faults_;
  std::map<std::string, std::function<void(int)>> afterRead_;
  std::map<std::string, int> reads_;
  Handle handles_[kHandles];
  long freeSpace_ = -1;  // -1: unlimited
  std::function<void(const FakeDisk&)> whenRunEnds_;
};

// Installs `disk` for the lifetime of this object, and the host's again after.
class FakeDiskInUse {
 public:
  explicit FakeDiskInUse(FakeDisk& disk) { UseDisk(&disk); }
  ~FakeDiskInUse() { UseDisk(nullptr); }
  FakeDiskInUse(const FakeDiskInUse&) = delete;
  FakeDiskInUse& operator=(const FakeDiskInUse&) = delete;
};

}  // namespace kavel::test
