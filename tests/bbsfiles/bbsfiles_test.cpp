// The record readers on boards written by the board writer: drive C is a
// temporary directory, CONFIG.TG lies in C:\TG\ and the data files in
// C:\TG\DATA\, as on a sysop's machine.
#include "bbsfiles/bbsfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "mkboard/boardwriter.h"
#include "pc/files.h"
#include "pc/screen.h"
#include "support/board_dir.h"
#include "support/fake_disk.h"
#include "support/full_user.h"
#include "support/run_ends.h"
#include "support/support.h"

namespace kavel {
namespace {

// Every field of a decoded user, for comparisons that show what differs.
std::string Describe(const UserRec& u) {
  std::ostringstream out;
  out << "name=" << View(u.Name) << " alt=" << View(u.AltName) << " birth=" << View(u.BirthDate)
      << " sex=" << int{u.Sex} << " xcode=" << int{u.XCode} << " flags1=" << int{u.Flags1}
      << " flags2=" << int{u.Flags2} << " sl=" << int{u.SL} << " rflags=";
  for (uint8_t b : u.RFlags) out << int{b} << ',';
  out << " eflags=";
  for (uint8_t b : u.EFlags) out << int{b} << ',';
  out << " fflags=";
  for (uint8_t b : u.FFlags) out << int{b} << ',';
  out << " posts=" << u.Posts << " uploads=" << u.Uploads << " downloads=" << u.Downloads
      << " uploadk=" << u.UploadK << " downloadk=" << u.DownloadK << " timeon=" << u.TimeOn
      << " calls=" << u.Calls << " tvalue=" << u.TValue;
  return out.str();
}

board::User Named(const std::string& name) {
  board::User u;
  u.name = name;
  return u;
}

class BoardRecordsTest : public test::BoardDir {
 protected:
  // The records of `names`, one after the other.
  static std::string Records(std::initializer_list<const char*> names) {
    std::string bytes;
    for (const char* name : names) bytes += board::UserBytes(Named(name));
    return bytes;
  }
  AheadRead Ahead(int32_t n) {
    AheadRead found = AheadRead::kPastEnd;
    HostResult failure;
    EXPECT_EQ(ReadUserAhead(ahead_, n, INT32_MAX, user_, found, UserFields::kAll, &failure), kDosOk);
    EXPECT_FALSE(failure);
    return found;
  }
  UserAheadBlock ahead_ = UserAheadPart(0, 1);
  Failure LoadConferences() { return ReadConferences(SysConfig, conferences_); }

  ConferenceRec conferences_[kConferenceCount];
};

// --- Decoding. ---

TEST_F(BoardRecordsTest, EveryUserFieldIsDecodedFromItsOffset) {
  board::User u = board::FullUser();
  u.sex = 'F';
  u.sl = 254;
  board_.users = {Named("FIRST"), u};
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(1));
  EXPECT_EQ(Describe(user_),
            "name=JOE SMITH alt=Dark Phoenix birth=07/04/76 sex=70 xcode=3 flags1=52 flags2=2 "
            "sl=254 rflags=129,66,1, eflags=2,0,0,132, fflags=0,16,32,0, posts=65244 "
            "uploads=258 downloads=41136 uploadk=-2 downloadk=305419896 timeon=-70000 "
            "calls=65535 tvalue=-300");
}

// A record whose byte i is i * 7 + 3: every field's value follows from its
// offset alone, so a field read one byte off shows.
TEST(Decode, FieldsOfAPatternedRecordMatchTheirOffsets) {
  unsigned char r[kUserRecSize];
  for (uint32_t i = 0; i < kUserRecSize; ++i) r[i] = static_cast<unsigned char>(i * 7 + 3);
  const auto le = [&](uint32_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | r[at + i];
    return v;
  };
  const auto chars = [&](uint32_t from, uint32_t count) {
    return std::string(reinterpret_cast<const char*>(r + from), count);
  };
  UserRec u;
  DecodeUserRec(r, u);
  ASSERT_EQ(r[0], 3);
  EXPECT_EQ(View(u.Name), chars(1, 3));
  ASSERT_EQ(r[37], 6);
  EXPECT_EQ(View(u.AltName), chars(38, 6));
  ASSERT_GT(r[232], 8);
  EXPECT_EQ(View(u.BirthDate), chars(233, 8));
  EXPECT_EQ(u.Sex, r[241]);
  EXPECT_EQ(u.XCode, r[452]);
  EXPECT_EQ(u.Flags1, r[456]);
  EXPECT_EQ(u.Flags2, r[457]);
  EXPECT_EQ(u.SL, r[459]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(u.RFlags[i], r[460 + i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(u.EFlags[i], r[463 + i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(u.FFlags[i], r[467 + i]);
  EXPECT_EQ(u.Posts, le(506, 2));
  EXPECT_EQ(u.Uploads, le(628, 2));
  EXPECT_EQ(u.Downloads, le(630, 2));
  EXPECT_EQ(u.UploadK, static_cast<int32_t>(le(634, 4)));
  EXPECT_EQ(u.DownloadK, static_cast<int32_t>(le(638, 4)));
  EXPECT_EQ(u.TimeOn, static_cast<int32_t>(le(650, 4)));
  EXPECT_EQ(u.Calls, le(656, 2));
  EXPECT_EQ(u.TValue, static_cast<int16_t>(le(658, 2)));
}

TEST(Decode, LengthBytesAboveTheirFieldAreCut) {
  struct Case {
    uint32_t at;        // offset of the length byte
    uint8_t length;     // stored length
    size_t expected;    // characters taken
    Text UserRec::*field;
  };
  const Case cases[] = {
      {0, 36, 36, &UserRec::Name},        {0, 37, 36, &UserRec::Name},
      {0, 255, 36, &UserRec::Name},       {232, 8, 8, &UserRec::BirthDate},
      {232, 9, 8, &UserRec::BirthDate},   {232, 255, 8, &UserRec::BirthDate},
      {37, 255, 255, &UserRec::AltName},  {37, 0, 0, &UserRec::AltName},
  };
  for (const Case& c : cases) {
    board::User u;
    u.raw.push_back({c.at, std::string(1, static_cast<char>(c.length))});
    std::string bytes = board::UserBytes(u);
    for (size_t i = 1; i <= 255; ++i) bytes[c.at + i] = static_cast<char>('0' + i % 64);
    UserRec rec;
    DecodeUserRec(reinterpret_cast<const unsigned char*>(bytes.data()), rec);
    EXPECT_EQ(View(rec.*c.field), bytes.substr(c.at + 1, c.expected))
        << "length byte " << int{c.length} << " at " << c.at;
  }
}

TEST(Decode, ConferenceAcsIsCutTo102EvenInTheLastRecord) {
  board::Board b;
  b.confACS[0] = "S10";
  b.confACS[1] = "S20|G F";
  b.confACS[25] = std::string(102, 'Y');
  // Z's length byte says 255: its record has 102 characters after it, and
  // the table ends there.
  b.conferenceEdits.push_back({board::FileEdit::kRaw, {2678, std::string(103, '\xFF')}, 0});
  const std::string bytes = board::ConferenceBytes(b);
  ConferenceRec out[kConferenceCount];
  DecodeConferences(reinterpret_cast<const unsigned char*>(bytes.data()), out);
  EXPECT_EQ(View(out[0].ConfACS), "S10");
  EXPECT_EQ(View(out[1].ConfACS), "S20|G F");
  EXPECT_EQ(View(out[2].ConfACS), "");
  EXPECT_EQ(View(out[25].ConfACS), std::string(102, 'Y'));
  EXPECT_EQ(View(out[26].ConfACS), std::string(102, '\xFF'));
  // A record of A whose length byte says 200 stops before B's record.
  std::string over = bytes;
  over[103] = static_cast<char>(200);
  DecodeConferences(reinterpret_cast<const unsigned char*>(over.data()), out);
  EXPECT_EQ(View(out[1].ConfACS), over.substr(104, 102));
}

// --- CONFIG.TG. ---

TEST_F(BoardRecordsTest, ConfigGivesDataPathAndEveryPostRatio) {
  for (int sl = 0; sl < 256; ++sl) board_.postRatio[sl] = static_cast<uint8_t>(sl * 3 + 1);
  WriteBoard();
  EXPECT_NO_FAILURE(ReadSystemConfig(MakeText("C:\\TG\\")));
  EXPECT_EQ(View(SysConfig.DataPath), "C:\\TG\\DATA\\");
  for (int sl = 0; sl < 256; ++sl)
    EXPECT_EQ(SysConfig.PostRatio[sl], static_cast<uint8_t>(sl * 3 + 1)) << "SL " << sl;
}

TEST_F(BoardRecordsTest, ConfigDataPathIsAsLongAsItsLengthByte) {
  board_.configEdits.push_back({board::FileEdit::kRaw, {2, std::string(1, '\xFF')}, 0});
  board_.configEdits.push_back({board::FileEdit::kRaw, {3, std::string(255, 'P')}, 0});
  WriteBoard();
  EXPECT_NO_FAILURE(ReadSystemConfig(MakeText("C:\\TG\\")));
  EXPECT_EQ(View(SysConfig.DataPath), std::string(255, 'P'));
}

TEST_F(BoardRecordsTest, ConfigLongerThanItsRecordIsReadForItsFirst7076Bytes) {
  board_.postRatio[255] = 77;
  board_.configEdits.push_back({board::FileEdit::kRaw, {7076, std::string(500, '\xEE')}, 0});
  WriteBoard();
  ASSERT_EQ(test::ReadFile(root_ / "TG/CONFIG.TG").size(), 7576u);
  EXPECT_NO_FAILURE(ReadSystemConfig(MakeText("C:\\TG\\")));
  EXPECT_EQ(View(SysConfig.DataPath), "C:\\TG\\DATA\\");
  EXPECT_EQ(SysConfig.PostRatio[255], 77);
}

TEST_F(BoardRecordsTest, ConfigOneByteShortEndsTheRunWith100) {
  board_.configEdits.push_back({board::FileEdit::kSize, {}, 7075});
  WriteBoard();
  EXPECT_FAILS(ReadSystemConfig(MakeText("C:\\TG\\")), 100, "C:\\TG\\CONFIG.TG");
}

TEST_F(BoardRecordsTest, MissingBoardFilesEndTheRunWithTheirCodes) {
  WriteBoard();
  // No CONFIG.TG in C:\TG\DATA\, and no directory C:\NONE\.
  EXPECT_FAILS(ReadSystemConfig(MakeText("C:\\TG\\DATA\\")), 2, "C:\\TG\\DATA\\CONFIG.TG");
  EXPECT_FAILS(ReadSystemConfig(MakeText("C:\\NONE\\")), 3, "C:\\NONE\\CONFIG.TG");
  // An unmapped drive is a path that is not there.
  EXPECT_FAILS(ReadSystemConfig(MakeText("Q:\\TG\\")), 3, "Q:\\TG\\CONFIG.TG");

  SysConfig.DataPath = MakeText("C:\\TG\\");
  EXPECT_FAILS(OpenUserFile(SysConfig), 2, "C:\\TG\\USERS.DAT");
  EXPECT_FAILS(LoadConferences(), 2, "C:\\TG\\CONFRENC.DAT");
  SysConfig.DataPath = MakeText("C:\\TG\\GONE\\");
  EXPECT_FAILS(OpenUserFile(SysConfig), 3, "C:\\TG\\GONE\\USERS.DAT");
  EXPECT_FAILS(LoadConferences(), 3, "C:\\TG\\GONE\\CONFRENC.DAT");
}

TEST_F(BoardRecordsTest, BoardFileThatIsADirectoryEndsTheRunWith5) {
  WriteBoard();
  for (const char* name : {"CONFIG.TG", "CONFRENC.DAT", "USERS.DAT"}) {
    std::filesystem::create_directories(root_ / "TG/DATA/SUB/" + name);
    ASSERT_TRUE(std::filesystem::is_directory(root_ / "TG/DATA/SUB/" + name));
  }
  EXPECT_FAILS(ReadSystemConfig(MakeText("C:\\TG\\DATA\\SUB\\")), 5, "C:\\TG\\DATA\\SUB\\CONFIG.TG");
  SysConfig.DataPath = MakeText("C:\\TG\\DATA\\SUB\\");
  EXPECT_FAILS(LoadConferences(), 5, "C:\\TG\\DATA\\SUB\\CONFRENC.DAT");
  EXPECT_FAILS(OpenUserFile(SysConfig), 5, "C:\\TG\\DATA\\SUB\\USERS.DAT");
}

// Unix permissions (the Windows build's forms of a file it may not read are
// tested with its backend, tests/platform/win32).
#ifndef _WIN32
// Leaves root for an ordinary user (in a death test's child only), so that
// file permissions apply; false when that is impossible.
bool DropRoot() {
  if (geteuid() != 0) return true;
  return setgid(65534) == 0 && setuid(65534) == 0;
}

// Whether DropRoot works on this host, tried in a child process.
bool CanDropRoot() {
  if (geteuid() != 0) return true;
  const pid_t child = fork();
  if (child == 0) std::_Exit(DropRoot() ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(BoardRecordsTest, UnreadableBoardFilesEndTheRunWith5) {
  WriteBoard();
  // Everyone may walk to the files; only the files themselves are closed.
  for (const std::string& dir : {root_.path(), root_ / "TG", root_ / "TG/DATA"})
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(UsersPath().c_str(), 0), 0);
  ASSERT_EQ(chmod((root_ / "TG/CONFIG.TG").c_str(), 0), 0);
  if (!CanDropRoot()) GTEST_SKIP() << "running as root and unable to become another user";
  // As the other user, in a child process; the failure ends it as the top
  // of the program would.
  EXPECT_RUN_ENDS(if (DropRoot()) test::EndIfFailed(ReadSystemConfig(MakeText("C:\\TG\\"))), 5,
                  "Runtime error 005 at C:\\TG\\CONFIG.TG.");
  SysConfig.DataPath = MakeText("C:\\TG\\DATA\\");
  EXPECT_RUN_ENDS(if (DropRoot()) test::EndIfFailed(OpenUserFile(SysConfig)), 5,
                  "Runtime error 005 at C:\\TG\\DATA\\USERS.DAT.");
}
#endif

// --- DataPath as stored. ---

TEST_F(BoardRecordsTest, DataPathWithoutBackslashRunsTheNamesTogether) {
  board_.dataPath = "C:\\TG\\DATA";
  board_.confACS[1] = "S50";
  board_.users = {Named("IN DATA")};
  WriteBoard();
  // The names are C:\TG\DATAUSERS.DAT and C:\TG\DATACONFRENC.DAT.
  EXPECT_FAILS(OpenBoard(), 2, "C:\\TG\\DATAUSERS.DAT");
  test::WriteFile(root_ / "TG/DATAUSERS.DAT", Records({"RUN TOGETHER"}));
  test::WriteFile(root_ / "TG/DATACONFRENC.DAT", test::ReadFile(root_ / "TG/DATA/CONFRENC.DAT"));
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "RUN TOGETHER");
  EXPECT_NO_FAILURE(LoadConferences());
  EXPECT_EQ(View(conferences_[1].ConfACS), "S50");
}

TEST_F(BoardRecordsTest, EmptyDataPathLooksInTheWorkingDirectory) {
  board_.dataPath = "";
  board_.dataDir = "HERE";
  board_.confACS[0] = "S5";
  board_.users = {Named("IN CWD")};
  WriteBoard();
  test::ScopedCwd cwd(root_ / "TG/HERE");
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "IN CWD");
  EXPECT_NO_FAILURE(LoadConferences());
  EXPECT_EQ(View(conferences_[0].ConfACS), "S5");
}

TEST_F(BoardRecordsTest, NamesAreFoundWhateverTheirCase) {
  board_.dataPath = "c:\\tg\\data\\";
  board_.users = {Named("LOWER")};
  WriteBoard();
  EXPECT_NO_FAILURE(ReadSystemConfig(MakeText("c:\\Tg\\")));
  EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "LOWER");
}

// --- CONFRENC.DAT. ---

TEST_F(BoardRecordsTest, ConferencesAreRereadAtEveryCall) {
  board_.confACS[0] = "S10";
  board_.confACS[26] = "G F";
  board_.conferenceEdits.push_back({board::FileEdit::kRaw, {2781, "trailing bytes"}, 0});
  WriteBoard();
  EXPECT_NO_FAILURE(ReadSystemConfig(MakeText("C:\\TG\\")));
  EXPECT_NO_FAILURE(LoadConferences());
  EXPECT_EQ(View(conferences_[0].ConfACS), "S10");
  EXPECT_EQ(View(conferences_[26].ConfACS), "G F");

  board_.confACS[0] = "S99";
  board_.conferenceEdits.clear();
  WriteBoard();
  EXPECT_NO_FAILURE(LoadConferences());
  EXPECT_EQ(View(conferences_[0].ConfACS), "S99");
}

TEST_F(BoardRecordsTest, ConferenceFileOneByteShortEndsTheRunWith100) {
  board_.conferenceEdits.push_back({board::FileEdit::kSize, {}, 2780});
  WriteBoard();
  EXPECT_NO_FAILURE(ReadSystemConfig(MakeText("C:\\TG\\")));
  EXPECT_FAILS(LoadConferences(), 100, "C:\\TG\\DATA\\CONFRENC.DAT");
}

// --- USERS.DAT. ---

TEST_F(BoardRecordsTest, TrailingPartOfARecordIsNotARecord) {
  board_.users = {Named("ONE"), Named("TWO"), Named("THREE")};
  board_.userFileEdits.push_back({board::FileEdit::kRaw, {694 * 3, std::string(100, 'X')}, 0});
  WriteBoard();
  ASSERT_EQ(test::ReadFile(UsersPath()).size(), 694u * 3 + 100);
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_EQ(test::CountUsers(), 3);
  EXPECT_NO_FAILURE(Read(2));
  EXPECT_EQ(Name(), "THREE");
  EXPECT_NO_FAILURE(Read(3));
  EXPECT_EQ(Name(), "THREE");
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "ONE");
  EXPECT_NO_FAILURE(Read(INT32_MAX));
  EXPECT_EQ(Name(), "ONE");
}

TEST_F(BoardRecordsTest, NegativeRecordNumbersReadRecordZero) {
  board_.users = {Named("ZERO"), Named("ONE")};
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(1));
  EXPECT_NO_FAILURE(Read(-1));
  EXPECT_EQ(Name(), "ZERO");
  EXPECT_NO_FAILURE(Read(1));
  EXPECT_NO_FAILURE(Read(INT32_MIN));
  EXPECT_EQ(Name(), "ZERO");
}

TEST_F(BoardRecordsTest, EmptyUserFileOpensAndEveryReadDoesNothing) {
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_EQ(test::CountUsers(), 0);
  user_.Name = MakeText("KEPT");
  EXPECT_NO_FAILURE(Read(0));
  Ahead(0);
  EXPECT_EQ(Name(), "KEPT");
  // Record 0 of an empty file, for a negative number, is a record cut short.
  EXPECT_FAILS(Read(-1), 100, "C:\\TG\\DATA\\USERS.DAT");
}

TEST_F(BoardRecordsTest, EachReadSeesTheFileAsItIsNow) {
  WriteBoard();
  WriteUsers(Records({"A", "B"}));
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(1));
  EXPECT_EQ(Name(), "B");

  // Appended: the new record is read.
  WriteUsers(Records({"A", "B", "C"}));
  EXPECT_EQ(test::CountUsers(), 3);
  EXPECT_NO_FAILURE(Read(2));
  EXPECT_EQ(Name(), "C");

  // Changed in place: read as changed.
  WriteUsers(Records({"A", "B2", "C"}));
  EXPECT_NO_FAILURE(Read(1));
  EXPECT_EQ(Name(), "B2");

  // Shrunk to one and a half records: record 1 is gone, user_ stays.
  WriteUsers(Records({"A", "B2"}).substr(0, 694 + 347));
  EXPECT_NO_FAILURE(Read(1));
  EXPECT_EQ(Name(), "B2");
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "A");

  // Truncated to nothing: nothing is read.
  ASSERT_EQ(truncate(UsersPath().c_str(), 0), 0);
  EXPECT_EQ(test::CountUsers(), 0);
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "A");
}

TEST_F(BoardRecordsTest, LoadRankedUserCountsFromOne) {
  board_.users = {Named("ONE"), Named("TWO"), Named("THREE")};
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_EQ(View(test::RankedUser(1).Name), "ONE");
  EXPECT_EQ(View(test::RankedUser(3).Name), "THREE");
  // A ranked record no longer in the file: the board cut it short.
  EXPECT_FAILS(test::FailureOfRankedUser(4), 100, "C:\\TG\\DATA\\USERS.DAT");
  EXPECT_FAILS(test::FailureOfRankedUser(65535), 100, "C:\\TG\\DATA\\USERS.DAT");
}

TEST_F(BoardRecordsTest, ReadUserSaysWhenARecordIsPastTheEnd) {
  board_.users = {Named("ONE"), Named("TWO")};
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_EQ(View(test::UserAt(1).value().Name), "TWO");
  EXPECT_FALSE(test::UserAt(2).has_value());
  EXPECT_FALSE(test::UserAt(INT32_MAX).has_value());
  EXPECT_EQ(Ahead(1), AheadRead::kNewBlock);
  EXPECT_EQ(Ahead(2), AheadRead::kPastEnd);
  EXPECT_EQ(Name(), "TWO");
}

TEST_F(BoardRecordsTest, EmptyPlaceIsNoneWithEverythingZeroAndNoFile) {
  board::User u;
  u.name = "FULL";
  u.altName = "Handle";
  u.birthDate = "01/02/03";
  u.sex = 'M';
  u.xcode = 1;
  u.flags1 = u.flags2 = u.sl = 0xFF;
  u.rflags[2] = u.eflags[3] = u.fflags[0] = 0xFF;
  u.posts = u.uploads = u.downloads = u.calls = 9;
  u.uploadK = u.downloadK = u.timeOn = 9;
  u.tvalue = 9;
  board_.users = {u};
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_NO_FAILURE(Read(0));
  const UserRec none = [] {
    UserRec r{};
    r.Name = MakeText("<none>");
    return r;
  }();
  // The file is not touched: test::RankedUser(0) works with it closed, and
  // would end the run if it read a missing file.
  CloseUserFile();
  ASSERT_EQ(unlink(UsersPath().c_str()), 0);
  EXPECT_EQ(Describe(test::RankedUser(0)), Describe(none));
}

TEST_F(BoardRecordsTest, CloseUserFileMayBeCalledTwiceOrWithNothingOpen) {
  board_.users = {Named("ONE")};
  WriteBoard();
  CloseUserFile();
  EXPECT_FALSE(IsOpen(UserFile.file));
  EXPECT_NO_FAILURE(OpenBoard());
  EXPECT_TRUE(IsOpen(UserFile.file));
  CloseUserFile();
  EXPECT_FALSE(IsOpen(UserFile.file));
  CloseUserFile();
  EXPECT_FALSE(IsOpen(UserFile.file));
  // The file can be opened again afterwards.
  EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
  EXPECT_NO_FAILURE(Read(0));
  EXPECT_EQ(Name(), "ONE");
}

// --- The scan's read-ahead. ---

class AheadTest : public BoardRecordsTest {
 protected:
  // Users named U0, U1, ... with figures that differ from record to record.
  static std::string Generated(int count, uint64_t seed) {
    board::Board b;
    board::GenerateUsers(b, static_cast<uint32_t>(count), seed);
    for (int i = 0; i < count; ++i) b.users[i].name = std::string("U").append(std::to_string(i));
    return board::UsersBytes(b);
  }
  // What test::UserAt(n) gives now; past the end, the record kept from before.
  std::string ByReadUser(int32_t n) {
    const std::optional<UserRec> user = test::UserAt(n);
    return Describe(user ? *user : user_);
  }
  std::string ByAhead(int32_t n) {
    Ahead(n);
    return Describe(user_);
  }
};

TEST_F(AheadTest, GivesWhatReadUserGivesOnAnUnchangedFile) {
  constexpr int B = kUserAheadRecords;
  for (int count : {0, 1, B - 1, B, B + 1, 3 * B + 8}) {
    SCOPED_TRACE(count);
    WriteBoard();
    WriteUsers(Generated(count, 5) + std::string(300, '\x01'));
    EXPECT_NO_FAILURE(OpenBoard());
    ASSERT_EQ(test::CountUsers(), count);
    for (int32_t n = 0; n < count + 3; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n)) << n;
    // A second scan starts over from the file.
    for (int32_t n = 0; n < count; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n)) << n;
    CloseUserFile();
  }
}

TEST_F(AheadTest, ReadsBackwardsOrSkippingAheadStillAgree) {
  WriteBoard();
  constexpr int32_t B = kUserAheadRecords;
  WriteUsers(Generated(3 * B + 44, 9));
  EXPECT_NO_FAILURE(OpenBoard());
  for (int32_t n : {5, 4, B + 6, B + 5, 3 * B + 43, 0, B, B - 1, 2 * B, 3 * B + 44, -1, 2})
    EXPECT_EQ(ByAhead(n), ByReadUser(n)) << n;
}

TEST_F(AheadTest, SeesAFileChangedBetweenBlocks) {
  constexpr int32_t B = kUserAheadRecords;
  const int32_t total = 3 * B + 8;
  const int32_t cut = 2 * B + 22;  // inside the second block after the first
  const std::string original = Generated(total, 1);
  const std::string changed = Generated(total, 2);  // other figures, same names
  WriteBoard();
  WriteUsers(original);
  EXPECT_NO_FAILURE(OpenBoard());
  // The first block holds records 0 to B - 1.
  for (int32_t n = 0; n < B; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n));

  // Every record rewritten, and the file cut to `cut` records and a half:
  // the next block is read from the file as it is now.
  WriteUsers(changed.substr(0, 694 * cut + 347));
  for (int32_t n = B; n < cut; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n)) << n;
  const std::string last = Describe(user_);
  ASSERT_NE(last.find("name=U" + std::to_string(cut - 1) + " "), std::string::npos);
  ASSERT_NE(last, [&] {
    UserRec r{};
    DecodeUserRec(reinterpret_cast<const unsigned char*>(original.data()) + 694 * (cut - 1), r);
    return Describe(r);
  }());
  // Past the end as measured now: user_ stays.
  for (int32_t n = cut; n < total; ++n) ASSERT_EQ(ByAhead(n), last) << n;

  // Appended again: the records past the old end become readable.
  WriteUsers(changed + Generated(10, 3));
  for (int32_t n = total; n < total + 10; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n)) << n;
}

TEST_F(AheadTest, ASecondScanRereadsTheFile) {
  WriteBoard();
  WriteUsers(Generated(10, 1));
  EXPECT_NO_FAILURE(OpenBoard());
  for (int32_t n = 0; n < 10; ++n) Ahead(n);
  WriteUsers(Generated(10, 2));
  for (int32_t n = 0; n < 10; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n)) << n;
}

TEST_F(AheadTest, FileTruncatedToNothingMidScanReadsNothingFurther) {
  WriteBoard();
  constexpr int32_t B = kUserAheadRecords;
  WriteUsers(Generated(B + 36, 4));
  EXPECT_NO_FAILURE(OpenBoard());
  for (int32_t n = 0; n < B; ++n) Ahead(n);
  const std::string last = Describe(user_);
  ASSERT_EQ(truncate(UsersPath().c_str(), 0), 0);
  for (int32_t n = B; n < B + 36; ++n) EXPECT_EQ(ByAhead(n), last) << n;
}

TEST_F(AheadTest, ReopenedFileIsNotServedFromTheOldBlock) {
  WriteBoard();
  WriteUsers(Generated(10, 1));
  EXPECT_NO_FAILURE(OpenBoard());
  Ahead(0);
  CloseUserFile();
  WriteUsers(Generated(10, 2));
  EXPECT_NO_FAILURE(OpenUserFile(SysConfig));
  for (int32_t n = 0; n < 10; ++n) ASSERT_EQ(ByAhead(n), ByReadUser(n)) << n;
}

TEST_F(AheadTest, FullSizeBoardScansWholly) {
  board_.users.clear();
  board::GenerateUsers(board_, 65535, 11);
  WriteBoard();
  EXPECT_NO_FAILURE(OpenBoard());
  const int32_t count = test::CountUsers();
  ASSERT_EQ(count, 65535);
  uint64_t posts = 0, expected = 0;
  for (int32_t n = 0; n < count; ++n) {
    Ahead(n);
    posts += user_.Posts;
    expected += board_.users[n].posts;
  }
  EXPECT_EQ(posts, expected);
  EXPECT_EQ(View(user_.Name), board_.users.back().name);
}

// CONFRENC.DAT read again and again: held open between reads, in a slot of
// its own, where that keeps nobody from replacing it; where a held file
// cannot be replaced (Windows), each read opens, reads and closes it, as a
// file read once, leaving every slot free, and that close can fail the
// read with its code at the file.
class ConferenceFileHeld : public test::ResetState, public ::testing::WithParamInterface<bool> {};

TEST_P(ConferenceFileHeld, OnlyWhereTheBoardCanStillReplaceIt) {
  const bool replaceable = GetParam();
  test::FakeDisk disk;
  disk.SetOpenFilesCanBeReplaced(replaceable);
  test::FakeDiskInUse use(disk);
  disk.Put("C:\\TG\\CONFRENC.DAT", std::string(kConferenceFileSize, 'x'));
  ConfigRec config{};
  config.DataPath = MakeText("C:\\TG\\");
  ConferenceFile file;
  unsigned char bytes[kConferenceFileSize] = {};
  bool changed = false;
  EXPECT_NO_FAILURE(file.Read(config, bytes, changed));
  EXPECT_TRUE(changed);

  DosFile others[kHostFileCount];
  int opened = 0;
  for (DosFile& other : others) opened += OpenRecordFile(other, "C:\\TG\\CONFRENC.DAT", 1) == kDosOk ? 1 : 0;
  EXPECT_EQ(opened, replaceable ? kHostFileCount - 1 : kHostFileCount);
  for (DosFile& other : others) ForgetFile(other);

  EXPECT_NO_FAILURE(file.Read(config, bytes, changed));
  EXPECT_FALSE(changed);
  disk.FailAt(test::FakeDisk::Op::kClose, "C:\\TG\\CONFRENC.DAT", 1, 30);
  if (replaceable) {
    EXPECT_NO_FAILURE(file.Read(config, bytes, changed));
  } else {
    EXPECT_FAILS(file.Read(config, bytes, changed), 30, "C:\\TG\\CONFRENC.DAT");
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, ConferenceFileHeld, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Replaceable" : "HeldFilesStayPut"; });

}  // namespace
}  // namespace kavel
