// Complete runs of the real program on small boards: every bulletin compared
// byte for byte with what a sysop would expect from its template.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "support/support.h"

namespace kavel::test {
namespace {

class BulletinTest : public BoardRunTest {
 protected:
  // Runs `acs` with the one pair T.TPL -> T.BUL for `tpl`; the run must
  // succeed and show the banner and "Done.". Returns the bulletin.
  std::string ExpandOne(const std::string& tpl, const std::string& acs = "") {
    WriteTemplate("T.TPL", tpl);
    RunResult r = Run(Control(acs, {Pair("T.TPL", "T.BUL")}));
    ExpectGoodRun(r);
    EXPECT_TRUE(PathExists(Tg("T.BUL"))) << "no bulletin made";
    return Bulletin("T.BUL");
  }

  void ExpectGoodRun(const RunResult& r) {
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, PipeGoodRun());
    EXPECT_TRUE(HiddenFiles().empty()) << "a temporary file was left in C:\\TG";
  }
};

// --- Ranking order ---

TEST_F(BulletinTest, EqualValuesRankTheLowerRecordNumberFirst) {
  MakeBoard(R"(
    user name="ALICE ONE" posts=10 calls=5
    user name="BOB TWO" posts=20 calls=10
    user name="CAROL THREE" posts=10 calls=2
    user name="DAN FOUR" posts=20 calls=1
    user name="EVE ZERO" calls=3
  )");
  EXPECT_EQ(ExpandOne("P: ~PN01, ~PN02, ~PN03, ~PN04, ~PN05\r\n"
                      "C: ~CN01, ~CN02, ~CN03, ~CN04, ~CN05\r\n"
                      "R: ~RN01 ~RR01, ~RN02 ~RR02, ~RN03 ~RR03, ~RN04 ~RR04, ~RN05 ~RR05\r\n"),
            "P: Bob Two, Dan Four, Alice One, Carol Three, <none>\r\n"
            "C: Bob Two, Alice One, Eve Zero, Carol Three, Dan Four\r\n"
            "R: Dan Four 20.00, Carol Three 5.00, Alice One 2.00, Bob Two 2.00, <none> 0.00\r\n");
}

// Each of the nine tables ranks by its own value; a user with nothing in a
// category is absent from that table only.
TEST_F(BulletinTest, EveryTableRanksByItsOwnValue) {
  MakeBoard(R"(
    user name="ANN" posts=1 calls=4 downloads=30 uploads=10 downloadk=100 uploadk=400
    user name="BEN" posts=8 calls=2 downloads=5 uploads=0 downloadk=900 uploadk=0
    user name="CID" posts=3 calls=1 downloads=20 uploads=40 downloadk=50 uploadk=10
  )");
  std::string tpl;
  for (char t : std::string("PCRDUKJAB")) {
    std::string line(1, t);
    for (const char* place : {"01", "02", "03"})
      line += std::string(" ~") + t + "N" + place + " ~" + t + t + place;
    tpl += line + "\r\n";
  }
  EXPECT_EQ(ExpandOne(tpl),
            "P Ben 8 Cid 3 Ann 1\r\n"
            "C Ann 4 Ben 2 Cid 1\r\n"
            "R Ben 4.00 Cid 3.00 Ann 0.25\r\n"
            "D Ann 30 Cid 20 Ben 5\r\n"
            "U Cid 40 Ann 10 <none> 0\r\n"
            "K Ben 900 Ann 100 Cid 50\r\n"
            "J Ann 400 Cid 10 <none> 0\r\n"
            "A Ann 3.00 Cid 0.50 <none> 0.00\r\n"
            "B Cid 5.00 Ann 0.25 <none> 0.00\r\n");
}

// 52 qualifying users: records 1 to 50 have 198, 196, ... 100 posts; record
// 51 ties the 50th value and stays out; record 52 (197 posts) goes in at
// place 2 and pushes record 50 out.
TEST_F(BulletinTest, AFullTableKeepsTheFiftyBest) {
  std::string description;
  for (int i = 1; i <= 52; ++i) {
    int posts = i <= 50 ? 200 - 2 * i : (i == 51 ? 100 : 197);
    char line[80];
    std::snprintf(line, sizeof line, "user name=\"USER %02d\" posts=%d calls=1\n", i, posts);
    description += line;
  }
  MakeBoard(description);
  EXPECT_EQ(ExpandOne("~PN01 ~PP01|~PN02 ~PP02|~PN03 ~PP03|~PN49 ~PP49|~PN50 ~PP50|~PN51 ~PP51\r\n"
                      "~CN50 ~CN51\r\n"),
            "User 01 198|User 52 197|User 02 196|User 48 104|User 49 102|<none> 0\r\n"
            "User 50 <none>\r\n");
}

// --- Empty places and places out of range ---

TEST_F(BulletinTest, EmptyPlacesPrintNoneAndZeros) {
  MakeBoard("user name=\"SOLO\" alt=\"HAN\" posts=3 calls=2 timeon=10\n");
  EXPECT_EQ(ExpandOne("[~PN01][~PM01][~PP01][~PT01]\r\n"
                      "[~PN02][~PM02][~PP02][~PC02][~PD02][~PU02][~PK02][~PJ02]"
                      "[~PT02][~PR02][~PA02][~PB02]\r\n"
                      "[~-N01][~-C01][~-R01]\r\n"
                      "~DN01 ~UN01 ~KN01 ~JN01 ~AN01 ~BN01 ~CN02 ~RN02\r\n"),
            "[Solo][Han][3][5.00]\r\n"
            "[<none>][][0][0][0][0][0][0][0.00][0.00][0.00][0.00]\r\n"
            "[<none>][0][0.00]\r\n"
            "<none> <none> <none> <none> <none> <none> <none> <none>\r\n");
}

// A place that is not a number from 1 to 50 is an empty place; the place is
// read as a number, so " 1", "+1" and "$1" are place 1.
TEST_F(BulletinTest, PlacesOutOfRangeAreEmpty) {
  MakeBoard("user name=\"SOLO\" posts=3 calls=2\n");
  EXPECT_EQ(ExpandOne("~PN00|~PN51|~PN99|~PNab|~PN-1|~PN 1|~PN+1|~PN$1|~PN01\r\n"),
            "<none>|<none>|<none>|<none>|<none>|Solo|Solo|Solo|Solo\r\n");
}

// No users at all: every table is empty, and a token naming no table before
// any lookup prints the zeroed record.
TEST_F(BulletinTest, EmptyUserFile) {
  MakeBoard("");
  ASSERT_EQ(ReadFile(Tg("USERS.DAT")), "");
  EXPECT_EQ(ExpandOne("[~-N01][~-P01][~-T01]\r\n[~PN01][~BB01]\r\n"),
            "[][0][0.00]\r\n[<none>][0.00]\r\n");
}

// --- Field letters ---

TEST_F(BulletinTest, EveryFieldLetter) {
  MakeBoard(
      "user name=\"JOHN SMITH\" alt=\"the dark KNIGHT\" posts=7 calls=3 downloads=300 uploads=200"
      " downloadk=1000 uploadk=3 timeon=95\n"
      "user name=\"big numbers\" posts=65535 calls=8 downloads=65535 uploads=1 uploadk=-5"
      " downloadk=-2147483648 timeon=-1\n"
      "user name=\"J\x9ARGEN  o'BRIEN-SMITH\" calls=1\n");
  EXPECT_EQ(ExpandOne("N=~BN01 M=~BM01 P=~BP01 C=~BC01 D=~BD01 U=~BU01 K=~BK01 J=~BJ01"
                      " T=~BT01 R=~BR01 A=~BA01 B=~BB01\r\n"
                      "~PN01|~PM01|~PP01|~PC01|~PD01|~PU01|~PK01|~PJ01|~PT01|~PR01|~PA01|~PB01\r\n"
                      "~CN03\r\n"
                      "[~PX01][~P~01][~P 01][~pn01][~Pn01][~PN01x]\r\n"),
            "N=John Smith M=The Dark Knight P=7 C=3 D=300 U=200 K=1000 J=3"
            " T=31.67 R=2.33 A=1.50 B=333.33\r\n"
            "Big Numbers||65535|8|65535|1|-2147483648|-5|-0.13|8191.88|65535.00|0.00\r\n"
            "J\x9Argen  O'brien-smith\r\n"
            "[][][][][][Big Numbersx]\r\n");
}

// Ratios beyond the 32-bit range stop at its bounds; a negative ratio is a
// minus sign and the ratio form of its magnitude.
TEST_F(BulletinTest, RatiosAtTheEndsOfTheRange) {
  MakeBoard(R"(
    user name="HUGE" downloadk=2147483647 uploadk=1 timeon=2147483647 calls=1
    user name="NEGATIVE" downloadk=-2147483648 uploadk=1 timeon=-2147483648 calls=2
    user name="ONE IN EIGHT" posts=1 calls=8 timeon=-1 downloads=1 uploads=8
  )");
  EXPECT_EQ(ExpandOne("~BN01 ~BB01 ~BT01 ~BK01|~BN02\r\n"
                      "~CN02 ~CT02 ~CB02 ~CK02\r\n"
                      "~CN01 ~CR01 ~CT01 ~CA01\r\n"),
            "Huge 21474836.47 21474836.47 2147483647|<none>\r\n"
            "Negative -21474836.48 -21474836.48 -2147483648\r\n"
            "One In Eight 0.13 -0.13 0.13\r\n");
}

// --- Width suffixes ---

TEST_F(BulletinTest, WidthSuffixes) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=10\n");
  EXPECT_EQ(ExpandOne("[~PN01{00][~PN01}00]\r\n"
                      "[~PN01{12][~PN01}12]\r\n"
                      "[~PN01{04][~PN01}04][~PN01{01][~PN01}01]\r\n"
                      "[~PP01}05][~PP01{05][~PP01}01][~PP01{02][~PR01}06]\r\n"
                      "[~PN01}5x][~PN01{5][~PN01{-1][~PN01}{12]\r\n"
                      "[~PX01{10][~PX01}05]\r\n"
                      "~PN01{00~PP01}03~PP01{03|\r\n"
                      "~PN01{20\r\n"
                      "~PN01{1\r\n"
                      "~PP01}99\r\n"),
            "[John Smith][John Smith]\r\n"
            "[John Smith  ][  John Smith]\r\n"
            "[John][John][J][J]\r\n"
            "[   42][42   ][4][42][  4.20]\r\n"
            "[John Smith}5x][John Smith{5][John Smith{-1][John Smith}{12]\r\n"
            "[][]\r\n"
            "John Smith 4242 |\r\n"
            "John Smith          \r\n"
            "John Smith{1\r\n" +
                std::string(97, ' ') + "42\r\n");
}

// --- Tokens naming no table, and the current user carried along ---

// Record 3 is deleted and never ranked, but it is the last record the scan
// read, so a token naming no table prints it until a lookup replaces it.
// The user looked up last in one bulletin is the current user of the next.
TEST_F(BulletinTest, TokensWithoutATablePrintTheCurrentUser) {
  MakeBoard(R"(
    user name="ALPHA ONE" posts=5 calls=9
    user name="BRAVO TWO" posts=9 calls=1
    user name="ZULU LAST" posts=99 calls=7 timeon=14 flags2=2
  )");
  WriteTemplate("T1.TPL",
                "~-N01 ~-C01 ~-T01 ~-P01\r\n"
                "~PX01~-N01 made ~-C01 calls\r\n"
                "~CN01\r\n");
  WriteTemplate("T2.TPL",
                "~-N01 ~-P01 ~-R01|~aN01|~ N01|~9N01|~pN01\r\n"
                "~PN01 made ~-C01 calls\r\n");
  RunResult r = Run(Control("", {Pair("T1.TPL", "B1.BUL"), Pair("NONE.TPL", "B9.BUL"),
                                 Pair("T2.TPL", "B2.BUL")}));
  ExpectGoodRun(r);
  EXPECT_EQ(Bulletin("B1.BUL"),
            "Zulu Last 7 2.00 99\r\n"
            "Bravo Two made 1 calls\r\n"
            "Alpha One\r\n");
  EXPECT_EQ(Bulletin("B2.BUL"),
            "Alpha One 5 0.56|Alpha One|Alpha One|Alpha One|Alpha One\r\n"
            "Bravo Two made 1 calls\r\n");
  EXPECT_FALSE(PathExists(Tg("B9.BUL")));
}

// --- Lines of 255 characters ---

TEST_F(BulletinTest, LinesAreCutAt255Characters) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  const std::string s = std::string(89, ' ') + "John Smith";  // ~PN01}99
  struct Line {
    std::string in, out;
  };
  const std::vector<Line> lines = {
      {std::string(255, 'a'), std::string(255, 'a')},
      // A value pushing the line past 255 is cut with it.
      {std::string(250, 'b') + "~PN01", std::string(250, 'b') + "John "},
      {std::string(247, 'k') + "~PN01{00", std::string(247, 'k') + "John Smi"},
      // A "~" among the last four characters is text.
      {std::string(251, 'c') + "~PN0", std::string(251, 'c') + "~PN0"},
      {"~PP01" + std::string(250, 'd'), "42" + std::string(250, 'd')},
      {"~PN01" + std::string(250, 'e'), "John Smith" + std::string(245, 'e')},
      // Longer lines are read as their first 255 characters; the rest of the
      // line is skipped, so the token or the suffix it held is cut first.
      {std::string(300, 'f'), std::string(255, 'f')},
      {std::string(252, 'g') + "~PN01zzz", std::string(252, 'g') + "~PN"},
      {std::string(250, 'i') + "~PN01}99", std::string(250, 'i') + "John "},
      {"~PN01}99~PN01}99~PN01}99", s + s + std::string(57, ' ')},
      {"end", "end"},
  };
  std::string tpl, expected;
  for (const auto& line : lines) {
    tpl += line.in + "\r\n";
    expected += line.out + "\r\n";
  }
  EXPECT_EQ(ExpandOne(tpl), expected);
}

// --- Line ends and Ctrl-Z ---

struct TemplateCase {
  const char* title;
  std::string tpl;
  std::string bulletin;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.title; }

class TemplateBytesTest : public BulletinTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateBytesTest, MakesTheBulletin) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  EXPECT_EQ(ExpandOne(GetParam().tpl), GetParam().bulletin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateBytesTest,
    ::testing::Values(
        TemplateCase{"CrLf", "A ~PN01\r\nB\r\n", "A John Smith\r\nB\r\n"},
        TemplateCase{"Lf", "A ~PN01\nB\n", "A John Smith\r\nB\r\n"},
        TemplateCase{"Cr", "A ~PN01\rB\r", "A John Smith\r\nB\r\n"},
        TemplateCase{"Mixed", "A ~PN01\r\nB\nC\rD\r\n\r\nE\n\rF", "A John Smith\r\nB\r\nC\r\nD\r\n\r\nE\r\n\r\nF\r\n"},
        TemplateCase{"NoLineEndAtTheEnd", "~PP01", "42\r\n"},
        TemplateCase{"EmptyLines", "\r\n\n\r", "\r\n\r\n\r\n"},
        TemplateCase{"Empty", "", ""},
        TemplateCase{"CtrlZEndsIt", "A ~PN01\r\nB\x1A" "C\r\nD ~PN01\r\n", "A John Smith\r\nB\r\n"},
        TemplateCase{"CtrlZAfterALineEnd", "A\r\n\x1A\r\nB\r\n", "A\r\n"},
        // Any "~" with four characters after it starts a token.
        TemplateCase{"TildeStartsAToken", "Cost: ~5.00 each\r\nCost ~1\r\n~\r\n~PN0\r\n~~PN01\r\n",
                     "Cost:  each\r\nCost ~1\r\n~\r\n~PN0\r\n421\r\n"},
        TemplateCase{"CtrlZFirst", "\x1A~PN01\r\n", ""},
        // Every other byte, colour codes and CP437 drawing included, is copied.
        TemplateCase{"OtherBytes", std::string("|09\xC9\xCD\xBB |14~PN01{12|07\xB3\x01\x7F\xFF\t\0x\r\n", 30),
                     std::string("|09\xC9\xCD\xBB |14John Smith  |07\xB3\x01\x7F\xFF\t\0x\r\n", 34)}),
    [](const auto& info) { return info.param.title; });

// The control file's lines end the same three ways; a Ctrl-Z ends it.
struct ControlCase {
  const char* title;
  std::string eol;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.title; }

class ControlLineEndTest : public BulletinTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLineEndTest, ReadsEveryPair) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1 sl=30\nuser name=\"LOW\" posts=50 sl=5\n");
  WriteTemplate("T.TPL", "~PN01 ~PN02");
  const std::string& eol = GetParam().eol;
  RunResult r = Run("S20" + eol + "C:\\TG" + eol + Pair("T.TPL", "A.BUL") + eol + Pair("T.TPL", "B.BUL") +
                    eol + Pair("T.TPL", "C.BUL") + "\x1A" + eol + Pair("T.TPL", "D.BUL") + eol);
  ExpectGoodRun(r);
  for (const char* name : {"A.BUL", "B.BUL", "C.BUL"}) EXPECT_EQ(Bulletin(name), "John Smith <none>\r\n") << name;
  EXPECT_FALSE(PathExists(Tg("D.BUL"))) << "a pair after Ctrl-Z";
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlLineEndTest,
                         ::testing::Values(ControlCase{"CrLf", "\r\n"}, ControlCase{"Lf", "\n"},
                                           ControlCase{"Cr", "\r"}),
                         [](const auto& info) { return info.param.title; });

// --- Pair lines ---

// Comments, incomplete pairs and missing templates make no bulletin and no
// message; the screen is that of any good run.
TEST_F(BulletinTest, CommentsAndMissingTemplatesAreSkippedSilently) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  WriteTemplate("A.TPL", "~PN01\r\n");
  RunResult r = Run(Control("", {
                                    ";C:\\TG\\A.TPL C:\\TG\\C1.BUL",
                                    "   ; C:\\TG\\A.TPL C:\\TG\\C2.BUL",
                                    "C:\\TG\\MISSING.TPL C:\\TG\\M.BUL",
                                    "C:\\TG\\NODIR\\A.TPL C:\\TG\\M2.BUL",
                                    "C:\\TG\\A.TPL",
                                    "C:\\TG\\A.TPL   ",
                                    "",
                                    "   ",
                                    " C:\\TG\\A.TPL;C:\\TG\\C3.BUL",
                                    "  c:\\tg\\a.tpl c:\\tg\\made.bul  ",
                                }));
  ExpectGoodRun(r);
  EXPECT_EQ(Bulletin("MADE.BUL"), "John Smith\r\n");
  EXPECT_EQ(ListDir(dir_ / "C/TG"),
            (std::vector<std::string>{"A.TPL", "CONFIG.TG", "CONFRENC.DAT", "MADE.BUL", "USERS.DAT"}));
}

TEST_F(BulletinTest, ControlFileWithNoPairs) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  RunResult r = Run("S20\r\nC:\\TG");
  ExpectGoodRun(r);
  EXPECT_EQ(ListDir(dir_ / "C/TG"), (std::vector<std::string>{"CONFIG.TG", "CONFRENC.DAT", "USERS.DAT"}));
}

TEST_F(BulletinTest, TheLastPairNamingABulletinWins) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  WriteTemplate("ONE.TPL", "first ~PN01\r\n");
  WriteTemplate("TWO.TPL", "second ~PP01\r\n");
  RunResult r = Run(Control("", {Pair("ONE.TPL", "SAME.BUL"), Pair("TWO.TPL", "SAME.BUL")}));
  ExpectGoodRun(r);
  EXPECT_EQ(Bulletin("SAME.BUL"), "second 42\r\n");
  EXPECT_EQ(Bulletin("ONE.TPL"), "first ~PN01\r\n");
}

TEST_F(BulletinTest, ATemplateThatIsItsOwnBulletinGetsItsExpansion) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  WriteTemplate("SELF.TPL", "~PN01 ~PP01\r\nplain\n");
  RunResult r = Run(Control("", {Pair("SELF.TPL", "SELF.TPL")}));
  ExpectGoodRun(r);
  EXPECT_EQ(Bulletin("SELF.TPL"), "John Smith 42\r\nplain\r\n");
}

// An existing bulletin is replaced whole, under the name it already had.
TEST_F(BulletinTest, AnExistingBulletinIsReplaced) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  WriteTemplate("T.TPL", "~PN01\r\n");
  WriteFile(Tg("old.bul"), std::string(5000, 'x'));
  RunResult r = Run(Control("", {Pair("T.TPL", "OLD.BUL")}));
  ExpectGoodRun(r);
  EXPECT_EQ(Bulletin("old.bul"), "John Smith\r\n");
  EXPECT_EQ(ListDir(dir_ / "C/TG"),
            (std::vector<std::string>{"CONFIG.TG", "CONFRENC.DAT", "T.TPL", "USERS.DAT", "old.bul"}));
}

// A relative bulletin name, from a working directory on drive C:, climbs no
// higher than C:'s root, as on DOS: from C:\TG\KAVEL the third ".." stays at
// C:\, so the bulletin is C:\TMP\OUTSIDE\ESCAPED.BUL and not a file in the
// directory that holds drive C's.
TEST_F(BulletinTest, ARelativeBulletinNameStaysOnTheDriveOfTheWorkingDirectory) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  WriteTemplate("T.TPL", "~PN01 ~PP01\r\n");
  std::filesystem::create_directories(dir_ / "C/TG/KAVEL");
  std::filesystem::create_directories(dir_ / "C/TMP/OUTSIDE");
  std::filesystem::create_directories(dir_ / "TMP/OUTSIDE");
  WriteFile(dir_ / "C/TG/KAVEL/RUN.CTL", Control("", {"C:\\TG\\T.TPL ..\\..\\..\\TMP\\OUTSIDE\\ESCAPED.BUL"}));
  RunResult r = RunProgram({"RUN.CTL"}, {.cwd = dir_ / "C/TG/KAVEL",
                                         .env = {{"PELORVAN_DRIVE_C", dir_ / "C"}},
                                         .separateStderr = true});
  ExpectGoodRun(r);
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(ReadFile(dir_ / "C/TMP/OUTSIDE/ESCAPED.BUL"), "John Smith 42\r\n");
  EXPECT_EQ(ListDir(dir_ / "TMP/OUTSIDE"), std::vector<std::string>{});
}

// The board usually runs as another user: a new bulletin gets the
// permissions of a plainly created file, not those of a private temporary.
TEST_F(BulletinTest, ANewBulletinGetsThePermissionsOfAPlainFile) {
  MakeBoard("user name=\"JOHN SMITH\" posts=42 calls=1\n");
  mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(ExpandOne("~PN01\r\n"), "John Smith\r\n");
  struct stat st {};
  ASSERT_EQ(stat(Tg("T.BUL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// --- Who is ranked ---

// Flags2 bit 02h marks a deleted user, whatever else is set; the ACS of line
// 1 keeps out the rest.
TEST_F(BulletinTest, DeletedUsersAndUsersFailingTheAcsAreNeverRanked) {
  MakeBoard(R"(
    user name="LOW LEVEL" sl=10 posts=100 calls=100
    user name="DELETED GUY" sl=50 posts=90 calls=90 flags2=2
    user name="OTHER FLAGS" sl=20 posts=80 calls=20 flags2=0xFD
    user name="GOOD USER" sl=255 posts=70 calls=70
    user name="DELETED TOO" sl=255 posts=60 calls=60 flags2=0xFF
  )");
  EXPECT_EQ(ExpandOne("~PN01|~PN02|~PN03\r\n~CN01|~CN02|~CN03\r\n~RN01 ~RR01|~RN02 ~RR02|~RN03\r\n", "S20"),
            "Other Flags|Good User|<none>\r\n"
            "Good User|Other Flags|<none>\r\n"
            "Other Flags 4.00|Good User 1.00|<none>\r\n");
}

// Conference A admits SL 20 or whoever conference B admits (women).
TEST_F(BulletinTest, AConferenceAcsThroughACCondition) {
  MakeBoard(R"(
    conf A S20|CB
    conf B GF
    user name="LOW MALE" sl=10 sex=M posts=100
    user name="LOW FEMALE" sl=10 sex=F posts=90
    user name="HIGH MALE" sl=30 sex=M posts=80
    user name="NO SEX" sl=19 posts=70
  )");
  EXPECT_EQ(ExpandOne("~PN01|~PN02|~PN03\r\n", "ca"), "Low Female|High Male|<none>\r\n");
}

// Names are input from callers: one that looks like a token is printed as
// it stands (in name case) and never expanded.
TEST_F(BulletinTest, ANameThatLooksLikeATokenIsPrintedLiterally) {
  MakeBoard(R"(
    user name="~ N01" posts=30
    user name="~PN01" alt="~PM02~PN01" posts=20
    user name="~ PN01" posts=10
  )");
  EXPECT_EQ(ExpandOne("[~PN01][~PN02][~-N01][~PM02][~PN03][~PN02{08]\r\n"),
            "[~ N01][~pn01][~pn01][~pm02~pn01][~ Pn01][~pn01   ]\r\n");
}

}  // namespace
}  // namespace kavel::test
