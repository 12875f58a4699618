// The user file changing under ReadUser while the board writes it: a
// record appended in pieces, and a file cut short over and over while a
// record is read. (Whole appends, changes in place and
// truncations between reads are in bbsfiles_test.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "bbsfiles/bbsfiles.h"
#include "mkboard/boardwriter.h"
#include "pc/screen.h"
#include "support/board_dir.h"
#include "support/run_ends.h"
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

class ChangingUserFile : public test::BoardDir {
 protected:
  // An empty board.
  void SetUp() override {
    BoardDir::SetUp();
    WriteBoard();
  }
};

// The board writes a new user's record in two writes: until the second,
// the part is no record: ReadUser does not read it, and a ranking that
// named it would end the run.
TEST_F(ChangingUserFile, RecordAppendedInPiecesIsReadOnceWhole) {
  const std::string third = Record("CAROL", 33);
  WriteUsers(Record("ALICE", 1) + Record("BOB", 2));
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(1));
  ASSERT_EQ(Name(), "BOB");

  WriteUsers(Record("ALICE", 1) + Record("BOB", 2) + third.substr(0, 300));
  EXPECT_EQ(test::CountUsers(), 2);
  EXPECT_NO_FAILURE(Read(2));
  EXPECT_EQ(Name(), "BOB");
  EXPECT_EQ(user_.Posts, 2);
  EXPECT_FAILS(test::FailureOfRankedUser(3), 100, "C:\\TG\\DATA\\USERS.DAT");

  WriteUsers(Record("ALICE", 1) + Record("BOB", 2) + third.substr(0, kRecord - 1));
  EXPECT_FALSE(test::UserAt(2).has_value()) << "one byte short is still no record";

  WriteUsers(Record("ALICE", 1) + Record("BOB", 2) + third);
  user_ = test::RankedUser(3);
  EXPECT_EQ(Name(), "CAROL");
  EXPECT_EQ(user_.Posts, 33);
}

// The board cuts the file to a record and a half and writes the rest back,
// over and over, while record 1 is read: each read finds the record there
// or says it is not, and none ends the run, since measuring and reading are
// one positioned read. (What a record holds while the board's write is
// landing is the board's: such writes are not atomic against reads.)
TEST_F(ChangingUserFile, ReadsRacingTruncationsGiveTheWholeRecordOrNone) {
  const std::string bob = Record("BOB", 2);
  const std::string tail = bob.substr(kRecord / 2);
  WriteUsers(Record("ALICE", 1) + bob);
  EXPECT_NO_FAILURE(OpenBoard());
  const int board = open(UsersPath().c_str(), O_WRONLY);
  ASSERT_GE(board, 0);
  std::atomic<bool> cutting{true};
  std::atomic<bool> writeFailed{false};
  std::thread writer([&] {
    while (cutting) {
      if (ftruncate(board, kRecord + kRecord / 2) != 0 ||
          pwrite(board, tail.data(), tail.size(), kRecord + kRecord / 2) != static_cast<ssize_t>(tail.size()))
        writeFailed = true;
    }
  });
  int whole = 0, none = 0;
  bool wrongName = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<UserRec> user = test::UserAt(1);
    if (!user) {
      ++none;
      continue;
    }
    ++whole;
    wrongName = wrongName || View(user->Name) != "BOB";
  }
  cutting = false;
  writer.join();
  close(board);
  EXPECT_FALSE(writeFailed);
  EXPECT_FALSE(wrongName);
  EXPECT_GT(whole, 0);
  EXPECT_GT(none, 0) << "no read fell inside a cut";
}

}  // namespace
}  // namespace kavel
