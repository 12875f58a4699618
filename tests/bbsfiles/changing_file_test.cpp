// The user file changing under ReadUser while the board writes it: a
// record appended in pieces, and a file cut short between the measuring
// and the reading of a record. (Whole appends, changes in place and
// truncations between reads are in bbsfiles_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bbsfiles/bbsfiles.h"
#include "mkboard/boardwriter.h"
#include "platform/screen.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

constexpr size_t kRecord = board::kUserSize;

std::string Record(const char* name, uint16_t posts) {
  board::User u;
  u.name = name;
  u.posts = posts;
  return board::UserBytes(u);
}

class ChangingUserFile : public test::ResetState {
 protected:
  void SetUp() override {
    ResetState::SetUp();
    board::Board b;
    b.dataPath = "C:\\TG\\DATA\\";
    b.dataDir = "DATA";
    std::string error;
    ASSERT_TRUE(board::WriteBoard(b, root_ / "TG", error)) << error;
  }

  std::string UsersPath() const { return root_ / "TG/DATA/USERS.DAT"; }
  void WriteUsers(const std::string& bytes) { test::WriteFile(UsersPath(), bytes); }
  void OpenBoard() {
    ReadSystemConfig(MakeText("C:\\TG\\"));
    OpenUserFile();
  }
  std::string Name() const { return std::string(View(CurUser.Name)); }

  test::TempDir root_;
  test::ScopedEnv drive_{"PELORVAN_DRIVE_C", root_.path().c_str()};
};

// The board writes a new user's record in two writes: until the second,
// the part is no record, and neither ReadUser nor LoadRankedUser touches it.
TEST_F(ChangingUserFile, RecordAppendedInPiecesIsReadOnceWhole) {
  const std::string third = Record("CAROL", 33);
  WriteUsers(Record("ALICE", 1) + Record("BOB", 2));
  OpenBoard();
  ReadUser(1);
  ASSERT_EQ(Name(), "BOB");

  WriteUsers(Record("ALICE", 1) + Record("BOB", 2) + third.substr(0, 300));
  EXPECT_EQ(UserRecordCount(), 2);
  ReadUser(2);
  LoadRankedUser(3);
  EXPECT_EQ(Name(), "BOB");
  EXPECT_EQ(CurUser.Posts, 2);

  WriteUsers(Record("ALICE", 1) + Record("BOB", 2) + third.substr(0, kRecord - 1));
  ReadUser(2);
  EXPECT_EQ(Name(), "BOB") << "one byte short is still no record";

  WriteUsers(Record("ALICE", 1) + Record("BOB", 2) + third);
  LoadRankedUser(3);
  EXPECT_EQ(Name(), "CAROL");
  EXPECT_EQ(CurUser.Posts, 33);
}

// The file shrinks below the record being read after ReadUser has measured
// it and before the record is read: the read comes up short, and that ends
// the run with 100. Real truncations make it happen: a second thread cuts
// the file to a record and a half and restores it, over and over, while
// record 1 is read until one read falls between the two.
TEST_F(ChangingUserFile, ShrunkBetweenMeasuringAndReadingEndsTheRunWith100) {
  WriteUsers(Record("ALICE", 1) + Record("BOB", 2));
  EXPECT_EXIT(
      {
        // The run-time error line goes to the screen: mirror it as text on
        // standard error, where the death test looks for it.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        InitScreen(MirrorMode::kText);
        OpenBoard();
        const int board = open(UsersPath().c_str(), O_WRONLY);
        if (board < 0) std::_Exit(3);
        std::atomic<bool> cutting{true};
        std::thread writer([&] {
          while (cutting) {
            if (ftruncate(board, kRecord + kRecord / 2) != 0 || ftruncate(board, kRecord * 2) != 0)
              std::_Exit(4);
          }
        });
        writer.detach();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
          ReadUser(1);
        }
        cutting = false;
        std::_Exit(0);  // never fell between: no evidence either way
      },
      ::testing::ExitedWithCode(100), "Runtime error 100 at C:\\\\TG\\\\DATA\\\\USERS\\.DAT\\.");
}

}  // namespace
}  // namespace kavel
