#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bbsfiles/bbsfiles.h"
#include "mkboard/boardwriter.h"
#include "pc/notes.h"
#include "rankings/rankings.h"
#include "support/failures.h"
#include "support/fake_disk.h"
#include "support/reset.h"
#include "support/run_ends.h"
#include "support/support.h"

namespace kavel {
namespace {

using board::User;
using board::UserBytes;

class ScanTest : public test::ResetState {
 protected:
  const RankTable& Table(char letter) const {
    return *RankTableFor(rankings_, static_cast<unsigned char>(letter));
  }
  std::vector<uint16_t> UserNos(char letter) const {
    std::vector<uint16_t> out;
    for (const RankEntry& e : Table(letter).Places)
      if (e.UserNo != 0) out.push_back(e.UserNo);
    return out;
  }
  // Writes USERS.DAT from `users` and opens it as the board's user file.
  void Board(const std::vector<User>& users) {
    std::string bytes;
    for (const User& u : users) bytes += UserBytes(u);
    test::WriteFile(dir_ / "USERS.DAT", bytes);
    EXPECT_NO_FAILURE(OpenBoard());
  }
  Failure OpenBoard() {
    SysConfig.DataPath = MakeText(dir_.path() + "/");
    return OpenUserFile(SysConfig);
  }
  // Scans into empty tables.
  Failure Scan(const char* acs) {
    rankings_ = Rankings{};
    return ScanUsers(PrepareACS(MakeText(acs)), SysConfig, rankings_, result_);
  }
  std::string LastReadName() const { return std::string(View(result_.lastRead.Name)); }
  test::TempDir dir_;
  Rankings rankings_{};
  ScanResult result_{};
};

TEST_F(ScanTest, RanksEveryUserInEachTableByItsOwnValue) {
  Board({
      {.name = "ANN", .posts = 10, .uploads = 3, .downloads = 0, .uploadK = 40, .downloadK = 0,
       .calls = 5},
      {.name = "BOB", .posts = 30, .uploads = 0, .downloads = 8, .uploadK = 0, .downloadK = 900,
       .calls = 2},
      {.name = "CAT", .posts = 0, .uploads = 1, .downloads = 4, .uploadK = 10, .downloadK = 50,
       .calls = 9},
  });
  EXPECT_NO_FAILURE(Scan(""));
  EXPECT_EQ(UserNos('P'), (std::vector<uint16_t>{2, 1}));
  EXPECT_EQ(UserNos('C'), (std::vector<uint16_t>{3, 1, 2}));
  EXPECT_EQ(UserNos('R'), (std::vector<uint16_t>{2, 1}));  // 1500, 200
  EXPECT_EQ(UserNos('D'), (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(UserNos('U'), (std::vector<uint16_t>{1, 3}));
  EXPECT_EQ(UserNos('K'), (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(UserNos('J'), (std::vector<uint16_t>{1, 3}));
  EXPECT_EQ(UserNos('A'), (std::vector<uint16_t>{3}));  // 400; ANN downloaded nothing
  EXPECT_EQ(UserNos('B'), (std::vector<uint16_t>{3}));  // 500; BOB uploaded no K
  EXPECT_EQ(Table('R').Places[0].Value, 1500);
  EXPECT_EQ(Table('A').Places[0].Value, 400);
  EXPECT_EQ(Table('B').Places[0].Value, 500);
  EXPECT_EQ(Table('K').Places[0].Value, 900);
}

TEST_F(ScanTest, RecordZeroIsUserOneAndTiesGoToTheLowerRecord) {
  Board({{.name = "A", .posts = 5}, {.name = "B", .posts = 7}, {.name = "C", .posts = 5}});
  EXPECT_NO_FAILURE(Scan(""));
  const RankTable& p = Table('P');
  EXPECT_EQ(p.Places[0].UserNo, 2);
  EXPECT_EQ(p.Places[1].UserNo, 1);
  EXPECT_EQ(p.Places[2].UserNo, 3);
  EXPECT_EQ(p.Places[1].Value, 5);
}

TEST_F(ScanTest, FlaggedRecordsAreInNoTable) {
  Board({
      {.name = "GONE", .flags2 = 0x02, .posts = 99, .uploads = 9, .downloads = 99, .uploadK = 9,
       .downloadK = 99, .calls = 99},
      {.name = "OTHERBITS", .flags2 = 0xFD, .posts = 1},
      {.name = "GONE TOO", .flags2 = 0xFF, .posts = 50},
  });
  EXPECT_NO_FAILURE(Scan(""));
  for (char letter : std::string(kRankTableLetters)) {
    for (uint16_t userNo : UserNos(letter)) EXPECT_EQ(userNo, 2) << letter;
  }
  EXPECT_EQ(UserNos('P'), (std::vector<uint16_t>{2}));
}

TEST_F(ScanTest, UsersFailingTheListAcsAreInNoTable) {
  Board({{.name = "LOW", .sl = 10, .posts = 9, .calls = 9},
         {.name = "HIGH", .sl = 20, .posts = 1, .calls = 1},
         {.name = "HIGHER", .sl = 255, .posts = 2, .calls = 3}});
  EXPECT_NO_FAILURE(Scan("S20"));
  EXPECT_EQ(UserNos('P'), (std::vector<uint16_t>{3, 2}));
  EXPECT_EQ(UserNos('C'), (std::vector<uint16_t>{3, 2}));
}

TEST_F(ScanTest, FlaggedRecordsNeverReachTheAcs) {
  // The C condition loads CONFRENC.DAT, which this board lacks: any
  // evaluation would end the run.
  Board({{.name = "GONE", .flags2 = 0x02, .posts = 3}, {.name = "GONE", .flags2 = 0x02}});
  EXPECT_NO_FAILURE(Scan("CA"));
  EXPECT_TRUE(UserNos('P').empty());
}

TEST_F(ScanTest, AnUnflaggedRecordIsTestedAgainstTheAcs) {
  Board({{.name = "GONE", .flags2 = 0x02}, {.name = "HERE", .posts = 3}});
  // HERE's ACS reads CONFRENC.DAT, which is not there.
  EXPECT_FAILS(Scan("CA"), 2, dir_.path() + "/CONFRENC.DAT");
}

TEST_F(ScanTest, EmptyUserFileLeavesTablesEmpty) {
  Board({});
  result_.lastRead.Name = MakeText("STALE");
  EXPECT_NO_FAILURE(Scan(""));
  for (char letter : std::string(kRankTableLetters)) EXPECT_TRUE(UserNos(letter).empty());
  // No record read: the handed-over record is all zeros.
  EXPECT_EQ(LastReadName(), "");
  EXPECT_EQ(result_.lastRead.Posts, 0);
  EXPECT_EQ(result_.lastRead.Calls, 0);
}

TEST_F(ScanTest, TrailingPartOfARecordIsNotScanned) {
  std::string bytes = UserBytes({.name = "A", .posts = 1}) + UserBytes({.name = "B", .posts = 2});
  bytes += UserBytes({.name = "PART", .posts = 9}).substr(0, 600);
  test::WriteFile(dir_ / "USERS.DAT", bytes);
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Scan(""));
  EXPECT_EQ(UserNos('P'), (std::vector<uint16_t>{2, 1}));
}

TEST_F(ScanTest, ScanHandsOverTheLastRecordRead) {
  // The last record is flagged: it is handed over all the same, whole.
  Board({{.name = "FIRST", .posts = 9, .calls = 3},
         {.name = "LAST", .flags2 = 0x02, .posts = 7, .uploads = 2, .downloads = 3, .calls = 3}});
  EXPECT_NO_FAILURE(Scan(""));
  EXPECT_EQ(LastReadName(), "LAST");
  EXPECT_EQ(result_.lastRead.Posts, 7);
  EXPECT_EQ(result_.lastRead.Calls, 3);
  EXPECT_EQ(result_.lastRead.Downloads, 3);
  EXPECT_EQ(result_.lastRead.Uploads, 2);
  EXPECT_EQ(result_.lastRead.Flags2, 0x02);
}

TEST_F(ScanTest, FullTablesKeepTheFiftyBest) {
  std::vector<User> users;
  for (int i = 0; i < 120; ++i)
    users.push_back({.name = "U", .posts = static_cast<uint16_t>(i % 60 + 1)});
  Board(users);
  EXPECT_NO_FAILURE(Scan(""));
  const RankTable& p = Table('P');
  // Values 60 down to 36 twice each, the earlier record of each pair first.
  for (int place = 0; place < kRankPlaces; ++place) {
    int value = 60 - place / 2;
    EXPECT_EQ(p.Places[place].Value, value) << place;
    EXPECT_EQ(p.Places[place].UserNo, value + (place % 2) * 60) << place;
  }
}

TEST_F(ScanTest, OnlyTheFirst65535RecordsAreRanked) {
  // A sparse file of 65,537 records: zero records everywhere but at a few
  // places, so its bulk costs no disk.
  constexpr int64_t kRecords = 65537;
  std::string path = dir_ / "USERS.DAT";
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, kRecords * kUserRecSize), 0);
  auto place = [&](int64_t record, const User& u) {
    std::string bytes = UserBytes(u);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), record * kUserRecSize),
              static_cast<ssize_t>(bytes.size()));
  };
  place(0, {.name = "FIRST", .posts = 1});
  place(65534, {.name = "LAST RANKED", .posts = 5});
  place(65535, {.name = "TOO FAR", .posts = 9});   // would be UserNo 0
  place(65536, {.name = "FARTHER", .posts = 7});   // would be UserNo 1
  ::close(fd);
  EXPECT_NO_FAILURE(OpenBoard());
  ASSERT_EQ(test::CountUsers(), kRecords);
  EXPECT_NO_FAILURE(Scan(""));
  const RankTable& p = Table('P');
  EXPECT_EQ(UserNos('P'), (std::vector<uint16_t>{65535, 1}));
  EXPECT_EQ(p.Places[0].Value, 5);
  EXPECT_EQ(p.Places[1].Value, 1);
  EXPECT_EQ(LastReadName(), "LAST RANKED");
}

// The scan counts the records once, at its start. A board that cuts the
// file short after that leaves counted records that are no longer there:
// reading one ends the run with 100 at the user file. 257 records make the
// scan's second read-ahead block the last record alone; a second thread
// cuts that record off and puts it back (as zeros), over and over, while
// the file is scanned until one scan counts it and then no longer finds it.
class ShrinkingScanTest : public ScanTest {
 protected:
  void ScanWhileTheFileIsCut() {
    const std::string path = dir_ / "USERS.DAT";
    const int board = ::open(path.c_str(), O_WRONLY);
    if (board < 0) std::_Exit(3);
    std::thread cutter([board] {
      for (;;) {
        if (::ftruncate(board, kUserAheadRecords * kUserRecSize) != 0 ||
            ::ftruncate(board, (kUserAheadRecords + 1) * kUserRecSize) != 0)
          std::_Exit(4);
      }
    });
    cutter.detach();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) test::EndIfFailed(Scan(""));
    std::_Exit(0);  // never fell between: no evidence either way
  }
};

TEST_F(ShrinkingScanTest, CountedRecordGoneWhenReadEndsTheRunWith100) {
  Board(std::vector<User>(kUserAheadRecords + 1, User{.name = "U", .posts = 1}));
  ASSERT_EQ(test::CountUsers(), kUserAheadRecords + 1);
  EXPECT_RUN_ENDS(ScanWhileTheFileIsCut(), 100, "Runtime error 100 at " + (dir_ / "USERS.DAT") + ".");
}

// What the scan tells besides the tables: records read, deleted ones, and
// of the others those failing the ACS.
TEST_F(ScanTest, CountsRecordsDeletedAndFailingTheAcs) {
  Board({{.name = "GONE", .flags2 = 0x02, .sl = 90, .posts = 3},
         {.name = "LOW", .sl = 10, .posts = 9},
         {.name = "HIGH", .sl = 20, .posts = 1},
         {.name = "GONE TOO", .flags2 = 0xFF, .sl = 5},
         {.name = "HIGHER", .sl = 30, .posts = 2}});
  EXPECT_NO_FAILURE(Scan("S20"));
  EXPECT_EQ(result_.records, 5);
  EXPECT_EQ(result_.deleted, 2);
  EXPECT_EQ(result_.failedAcs, 1);
}

}  // namespace
}  // namespace kavel

namespace kavel {
namespace {

// The scan that passes over users who could take no place (the night's)
// against the one that evaluates every user (kavel why's): on random boards
// and conditions, conferences among them, the same tables to the last
// place, the same last record read, the same records and deleted users.
class PassingOverScanTest : public test::ResetState {};

std::string TablesOf(const Rankings& rankings) {
  std::string out;
  for (const RankTable& table : rankings.Tables) {
    for (const RankEntry& entry : table.Places) out += std::to_string(entry.UserNo) + ":" + std::to_string(entry.Value) + " ";
    out += "\n";
  }
  return out;
}

// Random boards for the scans compared: numbers from a linear
// congruential sequence, users from the board writer, about one in ten
// deleted and now and then a run of users with the same values.
class RandomBoards {
 public:
  explicit RandomBoards(uint64_t seed) : state_(seed) {}
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // A board of `users` users in `dir`; a user is given the posts (and, as
  // often, the calls) of the one before him one time in `same`.
  board::Board Make(const std::string& dir, int users, int same) {
    board::Board board;
    board.dataPath = dir + "/";
    board::GenerateUsers(board, users, Next());
    for (size_t i = 0; i < board.users.size(); ++i) {
      if (Next() % 10 == 0) board.users[i].flags2 |= 0x02;
      if (i > 0 && Next() % same == 0) board.users[i].posts = board.users[i - 1].posts;
      if (i > 0 && Next() % same == 0) board.users[i].calls = board.users[i - 1].calls;
    }
    return board;
  }

 private:
  uint64_t state_;
};

TEST_F(PassingOverScanTest, GivesTheTablesOfTheExactScan) {
  const char* const kConditions[] = {"", "S20", "S50&FA", "CA", "S30|CB", "%", "^", "(S20|CA)&VP", "!CA|S90",
                                     "CA&CB", "Y0|A99", "(CZ)"};
  RandomBoards random(0x5EED);
  for (int round = 0; round < 48; ++round) {
    test::TempDir dir;
    board::Board board = random.Make(dir.path(), 300 + static_cast<int>(random.Next() % 700), 7);
    for (char letter : {'A', 'B', 'Z'}) board.confACS[letter - '@'] = kConditions[random.Next() % 5];
    std::string error;
    ASSERT_TRUE(board::WriteBoard(board, dir.path(), error)) << error;
    SysConfig.DataPath = MakeText(dir.path() + "/");
    const char* acs = kConditions[random.Next() % (sizeof kConditions / sizeof kConditions[0])];
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", ACS \"" + acs + "\"");

    Rankings exact{};
    Rankings passing{};
    ScanResult exactResult;
    ScanResult passingResult;
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
    EXPECT_NO_FAILURE(ScanUsers(PrepareACS(MakeText(acs)), SysConfig, exact, exactResult, ScanCounts::kExact));
    CloseUserFile();
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
    EXPECT_NO_FAILURE(
        ScanUsers(PrepareACS(MakeText(acs)), SysConfig, passing, passingResult, ScanCounts::kTablesOnly));
    CloseUserFile();
    EXPECT_EQ(TablesOf(passing), TablesOf(exact));
    EXPECT_EQ(std::string(View(passingResult.lastRead.Name)), std::string(View(exactResult.lastRead.Name)));
    EXPECT_EQ(passingResult.records, exactResult.records);
    EXPECT_EQ(passingResult.deleted, exactResult.deleted);
    EXPECT_LE(passingResult.failedAcs, exactResult.failedAcs);
  }
}

// Passing over must not hide a conference file the night would fail on:
// the first user of a block is evaluated, and the missing file ends the
// scan as it does without passing over.
TEST_F(PassingOverScanTest, StillFailsOnAMissingConferenceFile) {
  test::TempDir dir;
  board::Board board;
  board.dataPath = dir.path() + "/";
  board::GenerateUsers(board, 600, 11);
  std::string error;
  ASSERT_TRUE(board::WriteBoard(board, dir.path(), error)) << error;
  ASSERT_EQ(std::remove((dir.path() + "/CONFRENC.DAT").c_str()), 0);
  SysConfig.DataPath = MakeText(dir.path() + "/");
  Rankings rankings{};
  ScanResult result;
  EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
  EXPECT_FAILS(ScanUsers(PrepareACS(MakeText("CA")), SysConfig, rankings, result, ScanCounts::kTablesOnly), 2,
               dir.path() + "/CONFRENC.DAT");
  CloseUserFile();
}

}  // namespace
}  // namespace kavel

namespace kavel {
namespace {

// A scan read in parts side by side (an ACS with no C condition) against
// the scan read in one part: the same tables to the last place, ties in
// record order across the parts, the same counts and last record, and the
// failure of the part that failed.
class SideBySideScanTest : public test::ResetState {
 protected:
  // Writes `users` as USERS.DAT of a board in dir_ and opens it.
  void Board(const std::vector<User>& users) {
    std::string bytes;
    for (const User& u : users) bytes += UserBytes(u);
    test::WriteFile(dir_ / "USERS.DAT", bytes);
    SysConfig.DataPath = MakeText(dir_.path() + "/");
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
  }
  std::vector<uint16_t> UserNos(char letter) const {
    std::vector<uint16_t> out;
    for (const RankEntry& e : RankTableFor(rankings_, static_cast<unsigned char>(letter))->Places)
      if (e.UserNo != 0) out.push_back(e.UserNo);
    return out;
  }
  Failure Scan(const char* acs, int sides, ScanCounts counts = ScanCounts::kTablesOnly) {
    rankings_ = Rankings{};
    return ScanUsers(PrepareACS(MakeText(acs)), SysConfig, rankings_, result_, counts, sides);
  }
  test::TempDir dir_;
  Rankings rankings_{};
  ScanResult result_{};
};

TEST_F(SideBySideScanTest, TiesAcrossPartsRankInRecordOrder) {
  // Eight users in up to eight parts: the fives come from every part.
  const uint16_t posts[] = {3, 5, 5, 3, 5, 3, 5, 9};
  std::vector<User> users;
  for (uint16_t p : posts) users.push_back(User{.name = "U", .sl = 20, .posts = p, .calls = 1});
  Board(users);
  for (int sides : {1, 2, 3, 4, kMostScanSides}) {
    SCOPED_TRACE(sides);
    EXPECT_NO_FAILURE(Scan("", sides));
    EXPECT_EQ(UserNos('P'), (std::vector<uint16_t>{8, 2, 3, 5, 7, 1, 4, 6}));
    EXPECT_EQ(UserNos('C'), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(result_.records, 8);
  }
}

TEST_F(SideBySideScanTest, AFullTableKeepsTheFirstFiftyOfEqualValues) {
  // 3,000 equal posters and one better at the end, in dozens of stretches
  // that the parts take as they come: whichever part read them, the
  // earliest 49 equal users take the places behind the best.
  std::vector<User> users(3000, User{.name = "SAME", .sl = 20, .posts = 4});
  users.push_back(User{.name = "BEST", .sl = 20, .posts = 7});
  Board(users);
  std::vector<uint16_t> expected{3001};
  for (uint16_t n = 1; n <= 49; ++n) expected.push_back(n);
  for (int sides : {1, 4, kMostScanSides}) {
    SCOPED_TRACE(sides);
    EXPECT_NO_FAILURE(Scan("S20", sides));
    EXPECT_EQ(UserNos('P'), expected);
    EXPECT_EQ(std::string(View(result_.lastRead.Name)), "BEST");
  }
}

TEST_F(SideBySideScanTest, GivesTheTablesAndCountsOfOneScan) {
  // With C conditions too, which the parts check against one reading of
  // CONFRENC.DAT (here unchanged).
  const char* const kConditions[] = {"", "S20", "S50&FA", "(S20|EB)&VP", "!S30|S90", "%", "^",
                                     "Y0|A99", "CA", "S10&CA"};
  RandomBoards random(0x51DE);
  for (int round = 0; round < 40; ++round) {
    test::TempDir dir;
    board::Board board = random.Make(dir.path(), 1 + static_cast<int>(random.Next() % 900), 5);
    board.confACS['A' - '@'] = "S40";
    std::string error;
    ASSERT_TRUE(board::WriteBoard(board, dir.path(), error)) << error;
    SysConfig.DataPath = MakeText(dir.path() + "/");
    const char* acs = kConditions[random.Next() % (sizeof kConditions / sizeof kConditions[0])];
    const int sides = 2 + static_cast<int>(random.Next() % (kMostScanSides - 1));
    const ScanCounts counts = random.Next() % 2 ? ScanCounts::kExact : ScanCounts::kTablesOnly;
    SCOPED_TRACE("round " + std::to_string(round) + ", ACS \"" + acs + "\", " + std::to_string(sides) +
                 " sides, " + std::to_string(board.users.size()) + " users");
    Rankings one{};
    Rankings split{};
    ScanResult oneResult;
    ScanResult splitResult;
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
    EXPECT_NO_FAILURE(ScanUsers(PrepareACS(MakeText(acs)), SysConfig, one, oneResult, counts, 1));
    EXPECT_NO_FAILURE(ScanUsers(PrepareACS(MakeText(acs)), SysConfig, split, splitResult, counts, sides));
    CloseUserFile();
    EXPECT_EQ(TablesOf(split), TablesOf(one));
    EXPECT_EQ(std::string(View(splitResult.lastRead.Name)), std::string(View(oneResult.lastRead.Name)));
    EXPECT_EQ(splitResult.records, oneResult.records);
    EXPECT_EQ(splitResult.deleted, oneResult.deleted);
    if (counts == ScanCounts::kExact) {
      EXPECT_EQ(splitResult.failedAcs, oneResult.failedAcs);
    }
  }
}

TEST_F(SideBySideScanTest, DefaultPartsFollowTheBoardsSize) {
  EXPECT_EQ(DefaultScanSides(0), 1);
  EXPECT_EQ(DefaultScanSides(kRecordsPerScanSide - 1), 1);
  EXPECT_GE(DefaultScanSides(65535), 1);
  EXPECT_LE(DefaultScanSides(65535), kMostScanSides);
  EXPECT_LE(DefaultScanSides(2 * kRecordsPerScanSide), 2);
}

// On the in-memory disk: a read fault or a file cut short, met by
// whichever part reads first or next, ends the scan as one scan in order
// ends, with the code at the user file. 300 users: two blocks of one scan;
// for four parts, five stretches of one 64-record block each, taken as
// the parts come free.
constexpr char kFakeUsers[] = "C:\\TG\\USERS.DAT";

constexpr char kFakeConferences[] = "C:\\TG\\CONFRENC.DAT";

struct SideFault {
  const char* title;
  const char* acs;
  std::function<void(test::FakeDisk&)> arrange;
  int code;
  const char* at;
};

void PrintTo(const SideFault& c, std::ostream* os) { *os << c.title; }

// Cuts USERS.DAT to 5 records once its first read is done.
void CutAfterFirstRead(test::FakeDisk& d) {
  d.AfterRead(kFakeUsers, [&d](int reads) {
    if (reads == 1) d.Put(kFakeUsers, d.Get(kFakeUsers).substr(0, 5 * kUserRecSize));
  });
}

class SideBySideScanFault : public test::ResetState, public ::testing::WithParamInterface<SideFault> {};

TEST_P(SideBySideScanFault, EndsTheScanAsOneScanWould) {
  // What the notes say of the failure, of four parts and of one; four
  // first, so that no failure recorded before can stand in for theirs.
  std::string words[2];
  for (int sides : {4, 1}) {
    SCOPED_TRACE(sides);
    test::FakeDisk disk;
    test::FakeDiskInUse inUse(disk);
    board::Board b;
    for (int i = 0; i < 300; ++i) b.users.push_back(User{.name = "U" + std::to_string(i), .sl = 20, .posts = 1});
    disk.Put(kFakeUsers, board::UsersBytes(b));
    b.confACS['A' - '@'] = "S10";
    disk.Put(kFakeConferences, board::ConferenceBytes(b));
    SysConfig.DataPath = MakeText("C:\\TG\\");
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
    GetParam().arrange(disk);
    Rankings rankings{};
    ScanResult result;
    EXPECT_FAILS(
        ScanUsers(PrepareACS(MakeText(GetParam().acs)), SysConfig, rankings, result, ScanCounts::kTablesOnly, sides),
        GetParam().code, GetParam().at);
    NoteLine line;
    NoteFailure(line, GetParam().code, GetParam().at);
    words[sides == 1 ? 0 : 1] = std::string(line.text, static_cast<size_t>(line.length));
    CloseUserFile();
  }
  EXPECT_EQ(words[1], words[0]);
}

// CONFRENC.DAT changed while the parts ran (here after the first read of
// the user file): the one reading the parts used is set aside and the scan
// made in order, which reads the file as it now is. Conference A asked
// for SL 20, then for SL 90, which only the last user has.
TEST_F(SideBySideScanTest, AConferenceChangedDuringTheScanIsSeenAsInOrder) {
  for (int sides : {1, 4}) {
    SCOPED_TRACE(sides);
    test::FakeDisk disk;
    test::FakeDiskInUse inUse(disk);
    board::Board b;
    b.users.push_back(User{.name = "FIRST", .sl = 30, .posts = 5});
    for (int i = 1; i < 299; ++i) b.users.push_back(User{.name = "U", .sl = 30, .posts = 1});
    b.users.push_back(User{.name = "LAST", .sl = 95, .posts = 3});
    disk.Put(kFakeUsers, board::UsersBytes(b));
    b.confACS['A' - '@'] = "S20";
    disk.Put(kFakeConferences, board::ConferenceBytes(b));
    b.confACS['A' - '@'] = "S90";
    const std::string changed = board::ConferenceBytes(b);
    disk.AfterRead(kFakeUsers, [&disk, changed](int reads) {
      if (reads == 1) disk.Put(kFakeConferences, changed);
    });
    SysConfig.DataPath = MakeText("C:\\TG\\");
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
    Rankings rankings{};
    ScanResult result;
    EXPECT_NO_FAILURE(ScanUsers(PrepareACS(MakeText("CA")), SysConfig, rankings, result, ScanCounts::kExact, sides));
    CloseUserFile();
    const RankTable& posts = *RankTableFor(rankings, 'P');
    EXPECT_EQ(posts.Places[0].UserNo, 300);
    EXPECT_EQ(posts.Places[1].UserNo, 0);
    EXPECT_EQ(result.failedAcs, 299);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SideBySideScanFault,
    ::testing::Values(
        SideFault{"ReadFault", "S10", [](test::FakeDisk& d) { d.FailAt(test::FakeDisk::Op::kRead, kFakeUsers, 1, 30); },
                  30, kFakeUsers},
        SideFault{"CutShortAfterTheFirstRead", "S10", [](test::FakeDisk& d) { CutAfterFirstRead(d); }, 100,
                  kFakeUsers},
        // With C conditions: the conferences read once for the parts.
        SideFault{"ReadFaultWithConferences", "S10&CA",
                  [](test::FakeDisk& d) { d.FailAt(test::FakeDisk::Op::kRead, kFakeUsers, 1, 30); }, 30,
                  kFakeUsers},
        SideFault{"CutShortWithConferences", "CA", [](test::FakeDisk& d) { CutAfterFirstRead(d); }, 100, kFakeUsers},
        SideFault{"ConferencesMissing", "S10&CA", [](test::FakeDisk& d) { d.Remove(kFakeConferences); }, 2,
                  kFakeConferences},
        SideFault{"ConferencesDenied", "CA", [](test::FakeDisk& d) { d.Deny(kFakeConferences); }, 5,
                  kFakeConferences}),
    [](const ::testing::TestParamInfo<SideFault>& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace kavel
