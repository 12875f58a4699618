// The DOS file rules that stand once above every host's primitives
// (files.cpp), on the fake disk so that they run alike on every host: the
// slot table's limits, record sizes, the protected files and the failure
// recorded for the note.
#include "pc/files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavel
