// The board writer: its bytes are read back here by hand, at the record
// offsets, without the program's decoder, so a fault in either one cannot
// hide behind the same fault in the other.
#include "mkboard/boardwriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/full_user.h"
#include "support/run.h"
#include "support/support.h"

namespace kavel::board {
namespace {

// Little-endian unsigned value of `width` bytes at `at`.
uint32_t LE(const std::string& bytes, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}
uint8_t B(const std::string& bytes, size_t at) { return static_cast<uint8_t>(bytes.at(at)); }
// The string field at `at`: its length byte, then the characters.
std::string Str(const std::string& bytes, size_t at) { return bytes.substr(at + 1, B(bytes, at)); }

TEST(BoardWriter, UserRecordHoldsEveryFieldAtItsOffset) {
  const std::string r = UserBytes(FullUser());
  ASSERT_EQ(r.size(), 694u);
  EXPECT_EQ(Str(r, 0), "JOE SMITH");
  EXPECT_EQ(Str(r, 37), "Dark Phoenix");
  EXPECT_EQ(Str(r, 232), "07/04/76");
  EXPECT_EQ(B(r, 241), 'M');
  EXPECT_EQ(B(r, 452), 3);
  EXPECT_EQ(B(r, 456), 0x34);
  EXPECT_EQ(B(r, 457), 0x02);
  EXPECT_EQ(B(r, 459), 255);
  EXPECT_EQ(LE(r, 460, 3), 0x014281u);
  EXPECT_EQ(LE(r, 463, 4), 0x84000002u);
  EXPECT_EQ(LE(r, 467, 4), 0x00201000u);
  EXPECT_EQ(LE(r, 506, 2), 0xFEDCu);
  EXPECT_EQ(LE(r, 628, 2), 0x0102u);
  EXPECT_EQ(LE(r, 630, 2), 0xA0B0u);
  EXPECT_EQ(LE(r, 634, 4), 0xFFFFFFFEu);
  EXPECT_EQ(LE(r, 638, 4), 0x12345678u);
  EXPECT_EQ(LE(r, 650, 4), static_cast<uint32_t>(-70000));
  EXPECT_EQ(LE(r, 656, 2), 65535u);
  EXPECT_EQ(LE(r, 658, 2), static_cast<uint16_t>(-300));
}

TEST(BoardWriter, BytesNoFieldOwnsStayZero) {
  std::string r = UserBytes(FullUser());
  const std::pair<size_t, size_t> fields[] = {
      {0, 10},  {37, 13}, {232, 9},  {241, 1}, {452, 1}, {456, 2}, {459, 12},
      {506, 2}, {628, 4}, {634, 8},  {650, 4}, {656, 4}};
  for (auto [at, width] : fields) r.replace(at, width, width, '\0');
  EXPECT_EQ(r, std::string(694, '\0'));
}

TEST(BoardWriter, StringsLongerThanTheirFieldAreCutToIt) {
  User u;
  u.name = std::string(50, 'N');
  u.altName = std::string(300, 'A');
  u.birthDate = "07/04/1976";
  const std::string r = UserBytes(u);
  EXPECT_EQ(Str(r, 0), std::string(36, 'N'));
  EXPECT_EQ(Str(r, 37), std::string(194, 'A'));
  EXPECT_EQ(Str(r, 232), "07/04/19");
}

TEST(BoardWriter, RawBytesOverrideTheFields) {
  User u;
  u.name = "ANN";
  u.raw = {{0, std::string(1, '\xFF')}, {506, "\x01\x02"}, {693, "\x7F"}};
  const std::string r = UserBytes(u);
  EXPECT_EQ(B(r, 0), 0xFF);
  EXPECT_EQ(r.substr(1, 3), "ANN");
  EXPECT_EQ(LE(r, 506, 2), 0x0201u);
  EXPECT_EQ(B(r, 693), 0x7F);
}

TEST(BoardWriter, ConfigHoldsDataPathAndPostRatios) {
  Board b;
  b.dataPath = "C:\\TG\\DATA\\";
  for (int sl = 0; sl < 256; ++sl) b.postRatio[sl] = static_cast<uint8_t>(255 - sl);
  const std::string c = ConfigBytes(b);
  ASSERT_EQ(c.size(), 7076u);
  EXPECT_EQ(Str(c, 2), "C:\\TG\\DATA\\");
  for (int sl = 0; sl < 256; ++sl) EXPECT_EQ(B(c, 3167 + sl), 255 - sl) << "SL " << sl;
  EXPECT_EQ(c.substr(3167 + 256), std::string(7076 - 3167 - 256, '\0'));
}

TEST(BoardWriter, ConferencesFollowEachOtherFromAtToZ) {
  Board b;
  for (int i = 0; i < 27; ++i) b.confACS[i] = std::string("S") + std::to_string(i);
  b.confACS[26] = std::string(120, 'Z');
  const std::string f = ConferenceBytes(b);
  ASSERT_EQ(f.size(), 2781u);
  EXPECT_EQ(Str(f, 0), "S0");
  EXPECT_EQ(Str(f, 103), "S1");
  EXPECT_EQ(Str(f, 103 * 25), "S25");
  EXPECT_EQ(Str(f, 2678), std::string(102, 'Z'));
}

TEST(BoardWriter, UsersFileIsTheRecordsInOrderThenTheEdits) {
  Board b;
  b.users.resize(3);
  b.users[0].name = "A";
  b.users[2].name = "C";
  b.userFileEdits.push_back({FileEdit::kSize, {}, 694 * 3 + 100});
  b.userFileEdits.push_back({FileEdit::kRaw, {694 * 3 + 99, "\x55"}, 0});
  const std::string f = UsersBytes(b);
  ASSERT_EQ(f.size(), 694u * 3 + 100);
  EXPECT_EQ(Str(f, 0), "A");
  EXPECT_EQ(Str(f, 694), "");
  EXPECT_EQ(Str(f, 694 * 2), "C");
  EXPECT_EQ(B(f, f.size() - 1), 0x55);
}

TEST(BoardWriter, FlagLettersMapToTheirBits) {
  struct Case {
    const char* letters;
    uint32_t rflags;  // byte 0 | byte 1 << 8 | byte 2 << 16
  };
  const Case cases[] = {{"L", 0x000001}, {"C", 0x000002}, {"A", 0x000008}, {"*", 0x000010},
                        {"E", 0x000020}, {"N", 0x000040}, {"P", 0x000080}, {"K", 0x000100},
                        {"M", 0x000200}, {"G", 0x000400}, {"1", 0x000800}, {"2", 0x001000},
                        {"3", 0x002000}, {"4", 0x004000}, {"5", 0x008000}, {"6", 0x010000},
                        {"lc*", 0x000013}, {"", 0}};
  for (const Case& c : cases) {
    uint8_t flags[3] = {};
    ASSERT_TRUE(SetRFlags(c.letters, flags)) << c.letters;
    EXPECT_EQ(flags[0] | flags[1] << 8 | flags[2] << 16, static_cast<int>(c.rflags)) << c.letters;
  }
  uint8_t flags[3] = {};
  EXPECT_FALSE(SetRFlags("B", flags));
  EXPECT_FALSE(SetRFlags("7", flags));
}

TEST(BoardWriter, CharacterSetsPutCode64PlusEightJPlusKAtBitKOfByteJ) {
  struct Case {
    const char* letters;
    uint32_t set;  // byte 0 | byte 1 << 8 | ...
  };
  const Case cases[] = {{"@", 0x00000001}, {"A", 0x00000002}, {"G", 0x00000080},
                        {"H", 0x00000100}, {"Z", 0x04000000}, {"_", 0x80000000},
                        {"az", 0x04000002}};
  for (const Case& c : cases) {
    uint8_t set[4] = {};
    ASSERT_TRUE(SetCharSet(c.letters, set)) << c.letters;
    EXPECT_EQ(static_cast<uint32_t>(set[0] | set[1] << 8 | set[2] << 16) |
                  static_cast<uint32_t>(set[3]) << 24,
              c.set)
        << c.letters;
  }
  uint8_t set[4] = {};
  EXPECT_FALSE(SetCharSet("?", set));
  EXPECT_FALSE(SetCharSet("`", set));
}

// --- The description format. ---

TEST(BoardFormat, ParsesEveryStatement) {
  const std::string text =
      "# A small board\r\n"
      "datapath C:\\TG\\DATA\\\r\n"
      "datadir TG/DATA\n"
      "\n"
      "   # indented comment\n"
      "postratio 0-255 100\n"
      "postratio 20 $96\n"
      "conf @ S10\n"
      "conf z  S20&G M \n"
      "conf A \"\"\n"
      "user name=\"JOE SMITH\" alt=\"The \"\"Kid\"\"\" birth=07/04/76 sex=M xcode=V flags1=0x34 "
      "flags2=2 sl=255 rflags=LC*6 eflags=AB fflags=z posts=65535 uploads=1 downloads=2 "
      "uploadk=-5 downloadk=2000000000 timeon=77 calls=12 tvalue=-32768 @0=28\n"
      "USER NAME=ANN\n"
      "raw USERS.DAT 1388 0102\n"
      "size config.tg 7075\n";
  Board b;
  std::string error;
  ASSERT_TRUE(ParseBoard(text, b, error)) << error;
  EXPECT_EQ(b.dataPath, "C:\\TG\\DATA\\");
  EXPECT_EQ(b.dataDir, "TG/DATA");
  EXPECT_EQ(b.postRatio[0], 100);
  EXPECT_EQ(b.postRatio[20], 0x96);
  EXPECT_EQ(b.postRatio[255], 100);
  EXPECT_EQ(b.confACS[0], "S10");
  EXPECT_EQ(b.confACS[26], "S20&G M");
  EXPECT_EQ(b.confACS[1], "");
  ASSERT_EQ(b.users.size(), 2u);
  const User& u = b.users[0];
  EXPECT_EQ(u.name, "JOE SMITH");
  EXPECT_EQ(u.altName, "The \"Kid\"");
  EXPECT_EQ(u.birthDate, "07/04/76");
  EXPECT_EQ(u.sex, 'M');
  EXPECT_EQ(u.xcode, 2);
  EXPECT_EQ(u.flags1, 0x34);
  EXPECT_EQ(u.flags2, 2);
  EXPECT_EQ(u.sl, 255);
  EXPECT_EQ(u.rflags[0], 0x13);
  EXPECT_EQ(u.rflags[2], 0x01);
  EXPECT_EQ(u.eflags[0], 0x06);
  EXPECT_EQ(u.fflags[3], 0x04);
  EXPECT_EQ(u.posts, 65535);
  EXPECT_EQ(u.uploads, 1);
  EXPECT_EQ(u.downloads, 2);
  EXPECT_EQ(u.uploadK, -5);
  EXPECT_EQ(u.downloadK, 2000000000);
  EXPECT_EQ(u.timeOn, 77);
  EXPECT_EQ(u.calls, 12);
  EXPECT_EQ(u.tvalue, -32768);
  ASSERT_EQ(u.raw.size(), 1u);
  EXPECT_EQ(u.raw[0].offset, 0u);
  EXPECT_EQ(u.raw[0].bytes, "\x28");
  EXPECT_EQ(b.users[1].name, "ANN");
  EXPECT_EQ(ConfigBytes(b).size(), 7075u);
  const std::string users = UsersBytes(b);
  ASSERT_EQ(users.size(), 1390u);
  EXPECT_EQ(LE(users, 1388, 2), 0x0201u);
  EXPECT_EQ(B(users, 0), 0x28);
}

TEST(BoardFormat, DataPathMayBeEmptyOrQuoted) {
  Board b;
  std::string error;
  ASSERT_TRUE(ParseBoard("datapath\n", b, error)) << error;
  EXPECT_EQ(b.dataPath, "");
  ASSERT_TRUE(ParseBoard("datapath \"C:\\MY BBS\\ \"\n", b, error)) << error;
  EXPECT_EQ(b.dataPath, "C:\\MY BBS\\ ");
}

TEST(BoardFormat, MistakesNameTheirLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"datapath X\nbogus 1\n", "line 2: unknown statement 'bogus'"},
      {"\n\nuser name=ANN post=1\n", "line 3: unknown user field 'post'"},
      {"user name=\"ANN\n", "line 1: unclosed quote"},
      {"user name\n", "line 1: user field 'name' has no '='"},
      {"user posts=65536\n", "line 1: posts '65536' is not a number from 0 to 65535"},
      {"user tvalue=-32769\n", "line 1: tvalue '-32769' is not a number"},
      {"user sl=ten\n", "line 1: sl 'ten' is not a number"},
      {"user name=" + std::string(37, 'X') + "\n", "line 1: name longer than 36 characters"},
      {"user birth=07/04/1976\n", "line 1: birth longer than 8 characters"},
      {"user sex=MF\n", "line 1: sex 'MF' is not F or M"},
      {"user name=ANN\nuser sex=Q\n", "line 2: sex 'Q' is not F or M"},
      {"user sex=0\n", "line 1: sex '0' is not F or M"},
      {"user birth=7/4/76\n", "line 1: birth '7/4/76' is not a date as MM/DD/YY"},
      {"user birth=07-04-76\n", "line 1: birth '07-04-76' is not a date as MM/DD/YY"},
      {"user birthdate=O7/04/76\n", "line 1: birthdate 'O7/04/76' is not a date as MM/DD/YY"},
      {"user alt=" + std::string(195, 'A') + "\n", "line 1: alt longer than 194 characters"},
      {"user sl=256\n", "line 1: sl '256' is not a number from 0 to 255"},
      {"user xcode=256\n", "line 1: xcode '256' is not a number from 0 to 255"},
      {"user xcode=X\n", "line 1: xcode 'X' is not a number"},
      {"user flags1=-1\n", "line 1: flags1 '-1' is not a number from 0 to 255"},
      {"user flags2=$100\n", "line 1: flags2 '$100' is not a number from 0 to 255"},
      {"user calls=-1\n", "line 1: calls '-1' is not a number from 0 to 65535"},
      {"user uploads=65536\n", "line 1: uploads '65536' is not a number"},
      {"user downloads=0x10000\n", "line 1: downloads '0x10000' is not a number"},
      {"user uploadk=2147483648\n", "line 1: uploadk '2147483648' is not a number"},
      {"user downloadk=-2147483649\n", "line 1: downloadk '-2147483649' is not a number"},
      {"user timeon=$80000000\n", "line 1: timeon '$80000000' is not a number"},
      {"user tvalue=32768\n", "line 1: tvalue '32768' is not a number from -32768 to 32767"},
      {"user fflags=`\n", "line 1: fflags '`'"},
      {"user rflags=LB\n", "line 1: rflags 'LB'"},
      {"user eflags=a1\n", "line 1: eflags 'a1'"},
      {"user @694=00\n", "line 1: offset '694' is not a number"},
      {"user @693=0000\n", "line 1: raw bytes run past the record"},
      {"user @0=F\n", "line 1: bad hex bytes 'F'"},
      {"conf AB S10\n", "line 1: conference letter must be @ or A to Z"},
      {"conf [ S10\n", "line 1: conference letter must be @ or A to Z"},
      {"conf A " + std::string(103, 'S') + "\n", "line 1: conference ACS longer than 102"},
      {"postratio 256 1\n", "line 1: SL '256' is not a number"},
      {"postratio 20-10 1\n", "line 1: SL '10' is not a number from 20 to 255"},
      {"postratio 1\n", "line 1: postratio takes"},
      {"generate 10\n", "line 1: generate takes COUNT and SEED"},
      {"raw USER.DAT 0 00\n", "line 1: unknown file 'USER.DAT'"},
      {"size USERS.DAT\n", "line 1: size takes FILE BYTES"},
      {"datadir /abs\n", "line 1: datadir must be relative"},
      {"# a board\ndatadir ../../x\n", "line 2: datadir '../../x' leaves the output directory"},
      {"datadir DATA/../../x\n", "line 1: datadir 'DATA/../../x' leaves the output directory"},
      {"datadir ..\n", "line 1: datadir '..' leaves the output directory"},
      {"datadir ./..\n", "line 1: datadir './..' leaves the output directory"},
      {"datapath \"C:\\\" x\n", "line 1: text after the closing quote"},
  };
  for (const Case& c : cases) {
    Board b;
    std::string error;
    EXPECT_FALSE(ParseBoard(c.text, b, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << "\n  gave: " << error;
  }
}

// What the fields take at the edges of what they hold.
TEST(BoardFormat, ValuesTheFieldsCanHoldAreTaken) {
  Board b;
  std::string error;
  ASSERT_TRUE(ParseBoard("user sex=f birth=12/31/99\nuser sex=m\nuser sex=\"\" birth=\"\"\n"
                         "datadir DATA/../TG/./DATA/\n",
                         b, error))
      << error;
  ASSERT_EQ(b.users.size(), 3u);
  EXPECT_EQ(b.users[0].sex, 'F');
  EXPECT_EQ(b.users[0].birthDate, "12/31/99");
  EXPECT_EQ(b.users[1].sex, 'M');
  EXPECT_EQ(b.users[2].sex, 0);
  EXPECT_EQ(b.users[2].birthDate, "");
  EXPECT_EQ(b.dataDir, "DATA/../TG/./DATA/");
}

// A user file past the last user number (16 bits) is written as described,
// with one warning naming the line that went past it.
TEST(BoardFormat, MoreThan65535UsersAreAllowedWithAWarning) {
  struct Case {
    std::string text;
    size_t users;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"generate 65535 1\n", 65535, {}},
      {"generate 65535 1\nuser name=LAST\n", 65536,
       {"line 2: 65536 users: user numbers are 16-bit, so only records 1 to 65535 can be ranked"}},
      {"user name=FIRST\n\ngenerate 70000 1\ngenerate 10 2\nuser name=LAST\n", 70012,
       {"line 3: 70001 users: user numbers are 16-bit, so only records 1 to 65535 can be ranked"}},
  };
  for (const Case& c : cases) {
    Board b;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ParseBoard(c.text, b, error, &warnings)) << error;
    EXPECT_EQ(b.users.size(), c.users) << c.text;
    EXPECT_EQ(warnings, c.warnings) << c.text;
  }
}

TEST(BoardFormat, GenerateIsDeterministicAndBelievable) {
  Board a, b, c;
  std::string error;
  ASSERT_TRUE(ParseBoard("user name=FIRST\ngenerate 3000 42\n", a, error)) << error;
  GenerateUsers(b, 3000, 42);
  GenerateUsers(c, 3000, 43);
  ASSERT_EQ(a.users.size(), 3001u);
  EXPECT_EQ(a.users[0].name, "FIRST");
  a.users.erase(a.users.begin());
  EXPECT_EQ(UsersBytes(a), UsersBytes(b));
  EXPECT_NE(UsersBytes(b), UsersBytes(c));

  std::set<std::string> names;
  int deleted = 0, withPosts = 0, women = 0;
  for (const User& u : b.users) {
    names.insert(u.name);
    EXPECT_LE(u.name.size(), kNameMax);
    EXPECT_EQ(u.birthDate.size(), 8u);
    EXPECT_TRUE(u.sex == 'M' || u.sex == 'F');
    EXPECT_GE(u.calls, 1);
    EXPECT_GE(u.downloadK, 0);
    EXPECT_GE(u.uploadK, 0);
    deleted += (u.flags2 & 0x02) != 0;
    withPosts += u.posts > 0;
    women += u.sex == 'F';
  }
  EXPECT_EQ(names.size(), b.users.size()) << "generated names repeat";
  EXPECT_GT(deleted, 0);
  EXPECT_LT(deleted, 300);
  EXPECT_GT(withPosts, 1000);
  EXPECT_GT(women, 500);
}

TEST(BoardFormat, GeneratedRecordsAreWellFormed) {
  Board b;
  GenerateUsers(b, 500, 7);
  for (const User& u : b.users) {
    const std::string r = UserBytes(u);
    // The birth date reads as MM/DD/YY.
    const std::string birth = Str(r, 232);
    ASSERT_EQ(birth.size(), 8u);
    EXPECT_EQ(birth[2], '/');
    EXPECT_EQ(birth[5], '/');
    const int month = std::stoi(birth.substr(0, 2));
    EXPECT_TRUE(month >= 1 && month <= 12) << birth;
    EXPECT_LE(B(r, 460) & 0x04, 0) << "bit 04h has no letter";
  }
}

// --- Writing a board and the command. ---

// The real mkboard, run with `args`.
test::RunResult RunMkboard(const std::vector<std::string>& args) {
  test::RunOptions options;
  options.program = test::MkboardPath();
  return test::RunProgram(args, options);
}

TEST(BoardFiles, WriteBoardPutsConfigAtTheTopAndDataFilesInDataDir) {
  test::TempDir dir;
  Board b;
  b.dataDir = "TG/DATA";
  b.dataPath = "C:\\TG\\DATA\\";
  b.users.resize(2);
  std::string error;
  ASSERT_TRUE(WriteBoard(b, dir / "out", error)) << error;
  EXPECT_EQ(test::ReadFile(dir / "out/CONFIG.TG"), ConfigBytes(b));
  EXPECT_EQ(test::ReadFile(dir / "out/TG/DATA/CONFRENC.DAT"), ConferenceBytes(b));
  EXPECT_EQ(test::ReadFile(dir / "out/TG/DATA/USERS.DAT").size(), 694u * 2);
}

TEST(BoardFiles, MkboardWritesTheDescribedBoard) {
  test::TempDir dir;
  test::WriteFile(dir / "board.txt",
                  "datapath C:\\BBS\\\ndatadir DATA\nconf A S20\n"
                  "user name=\"SYSOP\" sl=255 posts=10\ngenerate 5 1\n");
  const test::RunResult run = RunMkboard({dir / "board.txt", dir / "bbs"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  const std::string config = test::ReadFile(dir / "bbs/CONFIG.TG");
  ASSERT_EQ(config.size(), 7076u);
  EXPECT_EQ(Str(config, 2), "C:\\BBS\\");
  EXPECT_EQ(Str(test::ReadFile(dir / "bbs/DATA/CONFRENC.DAT"), 103), "S20");
  const std::string users = test::ReadFile(dir / "bbs/DATA/USERS.DAT");
  ASSERT_EQ(users.size(), 694u * 6);
  EXPECT_EQ(Str(users, 0), "SYSOP");
  EXPECT_EQ(B(users, 459), 255);
}

// Nothing is written, in the output directory or outside it.
TEST(BoardFiles, MkboardFailsWithStatus2AndSaysWhy) {
  test::TempDir dir;
  test::WriteFile(dir / "bad.txt", "user name=ANN\nuser calls=x\n");
  test::WriteFile(dir / "escape.txt", "datapath C:\\\ndatadir ../../x\nuser name=ANN\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{dir / "bad.txt", dir / "out"},
       "mkboard: " + dir / "bad.txt" + ": line 2: calls 'x' is not a number from 0 to 65535\n"},
      {{dir / "missing.txt", dir / "out"}, "mkboard: cannot read " + dir / "missing.txt" + "\n"},
      {{dir / "escape.txt", dir / "out/a/b"},
       "mkboard: " + dir / "escape.txt" + ": line 2: datadir '../../x' leaves the output directory\n"},
      {{dir / "bad.txt"}, "usage: mkboard DESCRIPTION-FILE OUTPUT-DIRECTORY\n       mkboard --version\n"},
  };
  for (const Case& c : cases) {
    const test::RunResult run = RunMkboard(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, c.message);
  }
  EXPECT_FALSE(test::PathExists(dir / "out"));
}

// Past 65,535 users the board is written all the same, and standard error
// says what of it cannot be ranked.
TEST(BoardFiles, MkboardWarnsOfMoreUsersThanUserNumbers) {
  test::TempDir dir;
  test::WriteFile(dir / "board.txt", "generate 65535 1\nuser name=LAST\n");
  const test::RunResult run = RunMkboard({dir / "board.txt", dir / "bbs"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "mkboard: warning: " + dir / "board.txt" +
                            ": line 2: 65536 users: user numbers are 16-bit, so only records 1 to 65535 can be ranked\n");
  const std::string users = test::ReadFile(dir / "bbs/USERS.DAT");
  ASSERT_EQ(users.size(), 694u * 65536);
  EXPECT_EQ(Str(users, 694u * 65535), "LAST");
}

TEST(BoardFiles, MkboardReportsAnOutputItCannotCreate) {
  test::TempDir dir;
  test::WriteFile(dir / "board.txt", "datadir DATA\n");
  test::WriteFile(dir / "bbs/DATA", "a file in the way");
  const test::RunResult run = RunMkboard({dir / "board.txt", dir / "bbs"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output.rfind("mkboard: cannot create " + dir / "bbs/DATA", 0), 0u) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);
}

}  // namespace
}  // namespace kavel::board
