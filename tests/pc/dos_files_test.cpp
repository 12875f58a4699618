// The DOS file rules that stand once above every host's primitives
// (files.cpp), on the fake disk so that they run alike on every host: the
// slot table's limits, record sizes, the protected files and the failure
// recorded for the note.
#include "pc/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pc/notes.h"
#include "support/fake_disk.h"
#include "support/reset.h"

namespace kavel {
namespace {

class DosFiles : public test::ResetState {
 protected:
  void SetUp() override {
    ResetState::SetUp();  // then the fake in place of the host (TearDown puts the host back)
    UseHostFiles(&disk_);
    disk_.Put("C:\\T\\X.DAT", std::string(20, 'x'));
  }

  // The notes written now, the recorded failure's among them.
  std::string Notes() {
    ::testing::internal::CaptureStderr();
    WriteNotes();
    return ::testing::internal::GetCapturedStderr();
  }

  test::FakeDisk disk_;
};

TEST_F(DosFiles, ARecordSizeOf0IsRefusedWith5) {
  DosFile file;
  EXPECT_EQ(OpenRecordFile(file, "C:\\T\\X.DAT", 0), kAccessDenied);
  EXPECT_FALSE(IsOpen(file));
  EXPECT_EQ(FileName(file), "C:\\T\\X.DAT");
}

// The ninth open is 4, recorded as a failure of its own, on every host.
TEST_F(DosFiles, RunningOutOfSlotsIs4AndIsRecorded) {
  DosFile files[kHostFileCount + 1];
  for (int i = 0; i < kHostFileCount; ++i) ASSERT_EQ(OpenRecordFile(files[i], "C:\\T\\X.DAT", 10), kDosOk);
  EXPECT_EQ(OpenTextFile(files[kHostFileCount], "C:\\T\\X.DAT"), kTooManyOpenFiles);
  EXPECT_FALSE(IsOpen(files[kHostFileCount]));
  NoteRunTimeError(kTooManyOpenFiles, "C:\\T\\X.DAT");
  const std::string notes = Notes();
  EXPECT_NE(notes.find("pelorvan: cannot open C:\\T\\X.DAT ("), std::string::npos) << notes;
  EXPECT_NE(notes.find("): too many open files"), std::string::npos) << notes;
  EXPECT_EQ(CloseFile(files[2]), kDosOk);
  EXPECT_EQ(OpenTextFile(files[kHostFileCount], "C:\\T\\X.DAT"), kDosOk);
}

// A protected file is refused under any case of its name, nothing written.
TEST_F(DosFiles, AProtectedFileIsNeverCreated) {
  ProtectFromWriting("C:\\T\\X.DAT");
  DosFile file;
  EXPECT_EQ(CreateTextFile(file, "c:\\t\\x.dat"), kAccessDenied);
  EXPECT_FALSE(IsOpen(file));
  EXPECT_EQ(disk_.Get("C:\\T\\X.DAT"), std::string(20, 'x'));
  NoteRunTimeError(kAccessDenied, "c:\\t\\x.dat");
  const std::string notes = Notes();
  EXPECT_NE(notes.find("pelorvan: cannot create c:\\t\\x.dat (C:\\T\\X.DAT): "), std::string::npos) << notes;
}

// The CR LF writer's buffer reaches the host whole, and a host write that
// fails keeps the earlier file and is given again at the close.
TEST_F(DosFiles, LinesReachTheHostWithCrLfAndAFailedWriteKeepsTheEarlierFile) {
  DosFile file;
  ASSERT_EQ(CreateTextFile(file, "C:\\T\\X.DAT"), kDosOk);
  const unsigned char line[] = {'a', 'b'};
  ASSERT_EQ(WriteTextLine(file, line, 2), kDosOk);
  ASSERT_EQ(WriteTextLine(file, line, 0), kDosOk);
  ASSERT_EQ(CloseFile(file), kDosOk);
  EXPECT_EQ(disk_.Get("C:\\T\\X.DAT"), "ab\r\n\r\n");

  disk_.SetFreeSpace(3);
  ASSERT_EQ(CreateTextFile(file, "C:\\T\\X.DAT"), kDosOk);
  ASSERT_EQ(WriteTextLine(file, line, 2), kDosOk);  // still in the buffer
  EXPECT_EQ(CloseFile(file), kDiskWriteError);
  EXPECT_EQ(disk_.Get("C:\\T\\X.DAT"), "ab\r\n\r\n");
}

// A record file RefreshRecordFile keeps open stays open while nothing is
// done to it: no open is made (the one armed to fail is never reached).
TEST_F(DosFiles, ARefreshedFileLeftAloneIsNotOpenedAgain) {
  DosFile file;
  ASSERT_EQ(RefreshRecordFile(file, "C:\\T\\X.DAT", 4), kDosOk);
  disk_.FailAt(test::FakeDisk::Op::kOpen, "C:\\T\\X.DAT", 1, kAccessDenied);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RefreshRecordFile(file, "C:\\T\\X.DAT", 4), kDosOk);
  unsigned char record[4];
  ASSERT_EQ(ReadRecord(file, record), kDosOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), "xxxx");
  // Another record size is another open, and meets the armed fault.
  EXPECT_EQ(RefreshRecordFile(file, "C:\\T\\X.DAT", 5), kAccessDenied);
  EXPECT_FALSE(IsOpen(file));
}

// Whatever the board does to the file between two refreshes, the next
// read is what opening the name and reading it would give now: a file
// written in place or renamed over is read as it now is (an open file
// renamed over still holds the earlier bytes, so only a new open shows
// them), one cut short is 100, and a removed or denied one fails as its
// open, at its name.
struct RefreshCase {
  const char* title;
  std::function<void(test::FakeDisk&)> change;
  int code;
  const char* record;  // the first record read after, when code is 0
  const char* note;    // the note of the failure, when it is not
};

void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.title; }

class RefreshedFile : public DosFiles, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshedFile, ReadsWhatAnOpenWouldReadNow) {
  const RefreshCase& c = GetParam();
  disk_.Put("C:\\T\\OTHER.DAT", "");  // the directory stays
  DosFile file;
  unsigned char record[4];
  ASSERT_EQ(RefreshRecordFile(file, "C:\\T\\X.DAT", 4), kDosOk);
  ASSERT_EQ(ReadRecord(file, record), kDosOk);
  c.change(disk_);
  int code = RefreshRecordFile(file, "C:\\T\\X.DAT", 4);
  if (code == kDosOk) code = SeekRecord(file, 0);
  if (code == kDosOk) code = ReadRecord(file, record);
  EXPECT_EQ(code, c.code);
  if (c.code == kDosOk) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), c.record);
    return;
  }
  NoteRunTimeError(code, "C:\\T\\X.DAT");
  const std::string notes = Notes();
  EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RefreshedFile,
    ::testing::Values(
        RefreshCase{"WrittenInPlace", [](test::FakeDisk& d) { d.Put("C:\\T\\X.DAT", "abcdefgh"); }, kDosOk, "abcd",
                    ""},
        RefreshCase{"RenamedOver", [](test::FakeDisk& d) { d.Replace("C:\\T\\X.DAT", "ABCDEFGH"); }, kDosOk,
                    "ABCD", ""},
        RefreshCase{"CutShort", [](test::FakeDisk& d) { d.Put("C:\\T\\X.DAT", "ab"); }, kDiskReadError, "",
                    "pelorvan: cannot read C:\\T\\X.DAT ("},
        RefreshCase{"RenamedOverShort", [](test::FakeDisk& d) { d.Replace("C:\\T\\X.DAT", "AB"); },
                    kDiskReadError, "", "pelorvan: cannot read C:\\T\\X.DAT ("},
        RefreshCase{"Removed", [](test::FakeDisk& d) { d.Remove("C:\\T\\X.DAT"); }, kFileNotFound, "",
                    "pelorvan: cannot open C:\\T\\X.DAT ("},
        RefreshCase{"Denied", [](test::FakeDisk& d) { d.Deny("C:\\T\\X.DAT"); }, kAccessDenied, "",
                    "pelorvan: cannot open C:\\T\\X.DAT ("}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace kavel
