// Token expansion and template pairs on a small board whose nine tables are
// filled by hand.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "mkboard/boardwriter.h"
#include "pc/files.h"
#include "rankings/rankings.h"
#include "support/failures.h"
#include "support/printable.h"
#include "support/reset.h"
#include "support/run_ends.h"
#include "support/support.h"

namespace kavel {
namespace {

std::string S(const Text& t) { return std::string(View(t)); }

using board::UserBytes;

// UserNo 1 and 2 carry every field; 3 to 11 are named after the table whose
// place 1 they hold; 12 and 13 have names that look like tokens.
//   every table: place 1 "User <letter>", place 2 John, place 3 Mary
//   table C:     place 4 "~pn01", place 5 "~ N01"
class RankedBoardTest : public test::ResetState {
 protected:
  void SetUp() override {
    test::ResetState::SetUp();
    std::string bytes;
    bytes += UserBytes({.name = "JOHN SMITH", .altName = "BIG JOHN", .posts = 7, .uploads = 200,
                        .downloads = 300, .uploadK = 3, .downloadK = 1000, .timeOn = 455,
                        .calls = 3});
    bytes += UserBytes({.name = "mARY  aNN", .altName = "", .posts = 65000, .uploads = 0,
                        .downloads = 0, .uploadK = 3, .downloadK = -5000, .timeOn = -1,
                        .calls = 8});
    for (char letter : std::string(kRankTableLetters))
      bytes += UserBytes({.name = std::string("USER ") + letter, .posts = 1, .calls = 1});
    bytes += UserBytes({.name = "~PN01", .posts = 2, .calls = 2});
    bytes += UserBytes({.name = "~ N01", .posts = 3, .calls = 3});
    test::WriteFile(dir_ / "USERS.DAT", bytes);
    SysConfig.DataPath = MakeText(dir_.path() + "/");
    EXPECT_NO_FAILURE(OpenUserFile(SysConfig));

    for (int t = 0; t < kRankTableCount; ++t) {
      InsertRanked(rankings_.Tables[t], 300, static_cast<uint16_t>(3 + t));
      InsertRanked(rankings_.Tables[t], 200, 1);
      InsertRanked(rankings_.Tables[t], 100, 2);
    }
    RankTable& calls = rankings_.Tables[std::string_view(kRankTableLetters).find('C')];
    InsertRanked(calls, 50, 12);
    InsertRanked(calls, 40, 13);
  }

  std::string Expand(const std::string& line) {
    Text text = MakeText(line);
    EXPECT_NO_FAILURE(ExpandLine(text, rankings_, current_));
    return S(text);
  }
  // The failure of expanding `line`.
  Failure ExpandFailure(const std::string& line) {
    Text text = MakeText(line);
    return ExpandLine(text, rankings_, current_);
  }
  // Cuts USERS.DAT to its first `records` records, as the board may while
  // the run goes on.
  void CutUserFile(int records) {
    ASSERT_EQ(truncate(UsersPath().c_str(), static_cast<off_t>(records) * kUserRecSize), 0);
  }
  std::string UsersPath() const { return dir_ / "USERS.DAT"; }

  test::TempDir dir_;
  Rankings rankings_{};
  TokenUser current_{};  // all zeros, as a scan of no records hands over
};

struct LineCase {
  std::string line;
  std::string expected;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << test::Quoted(c.line); }

class ExpandLineTest : public RankedBoardTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ExpandLineTest, ExpandsEveryToken) {
  EXPECT_EQ(Expand(GetParam().line), GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ExpandLineTest,
    ::testing::Values(
        LineCase{"~PN02|~PM02|~PP02|~PC02|~PD02|~PU02|~PK02|~PJ02|~PT02|~PR02|~PA02|~PB02",
                 "John Smith|Big John|7|3|300|200|1000|3|151.67|2.33|1.50|333.33"},
        LineCase{"~PN03|~PM03|~PP03|~PC03|~PK03|~PT03|~PR03|~PA03|~PB03",
                 "Mary  Ann||65000|8|-5000|-0.13|8125.00|0.00|-1666.67"},
        LineCase{"~PN04|~PM04|~PP04|~PC04|~PD04|~PU04|~PK04|~PJ04|~PT04|~PR04|~PA04|~PB04",
                 "<none>||0|0|0|0|0|0|0.00|0.00|0.00|0.00"},
        LineCase{"Top poster: ~PN02", "Top poster: John Smith"},
        LineCase{"~PN02~PC02", "John Smith3"},
        LineCase{"no token here", "no token here"},
        LineCase{"", ""}));

INSTANTIATE_TEST_SUITE_P(
    TableLetters, ExpandLineTest,
    ::testing::Values(LineCase{"~PN01", "User P"}, LineCase{"~CN01", "User C"},
                      LineCase{"~RN01", "User R"}, LineCase{"~DN01", "User D"},
                      LineCase{"~UN01", "User U"}, LineCase{"~KN01", "User K"},
                      LineCase{"~JN01", "User J"}, LineCase{"~AN01", "User A"},
                      LineCase{"~BN01", "User B"}, LineCase{"~CN04 ~CC05", "~pn01 3"}));

INSTANTIATE_TEST_SUITE_P(
    Suffixes, ExpandLineTest,
    ::testing::Values(LineCase{"[~PP02}05]", "[    7]"}, LineCase{"[~PP02{05]", "[7    ]"},
                      LineCase{"[~PP03}03]", "[650]"}, LineCase{"[~PP03{03]", "[650]"},
                      LineCase{"[~PN02{00]", "[John Smith]"},
                      LineCase{"[~PN02}00]", "[John Smith]"},
                      LineCase{"[~PN02}99]", "[" + std::string(89, ' ') + "John Smith]"},
                      LineCase{"~PN02}5x", "John Smith}5x"}, LineCase{"~PN02{x5", "John Smith{x5"},
                      LineCase{"~PN02{20", "John Smith          "},
                      LineCase{"~PN02{2", "John Smith{2"}, LineCase{"~PN02{", "John Smith{"},
                      LineCase{"~PN02(05", "John Smith(05"},
                      LineCase{"~PX02{05|", "|"},  // no value: the suffix goes all the same
                      LineCase{"~PP02}05}05", "    7}05"}));

INSTANTIATE_TEST_SUITE_P(
    Places, ExpandLineTest,
    ::testing::Values(LineCase{"~PN00", "<none>"}, LineCase{"~PN51", "<none>"},
                      LineCase{"~PN99", "<none>"}, LineCase{"~PNab", "<none>"},
                      LineCase{"~PN-1", "<none>"}, LineCase{"~PN50", "<none>"},
                      LineCase{"~PN 1", "User P"}, LineCase{"~PN$1", "User P"},
                      LineCase{"~PN$3", "Mary  Ann"}, LineCase{"~PN1 ", "<none>"},
                      LineCase{"~PN00~-C01", "<none>0"}));

INSTANTIATE_TEST_SUITE_P(
    OrdinaryText, ExpandLineTest,
    ::testing::Values(LineCase{"a~pn01b", "ab"},       // lower case: no table, no field
                      LineCase{"~Pn01", ""},           // a lower-case field prints nothing
                      LineCase{"~PN02 ~pN01", "John Smith John Smith"},
                      LineCase{"Cost: ~5.00 each", "Cost:  each"},
                      LineCase{"Cost ~1", "Cost ~1"}, LineCase{"~PN0", "~PN0"},
                      LineCase{"ab~-X01~PN02", "abJohn Smith"},
                      LineCase{"ab~~~PN02", "ab02"},  // the token ~~~PN prints nothing
                      LineCase{"~~~~~~", "~"}, LineCase{"~~~~", "~~~~"},
                      LineCase{"|12\xC9\xCD~PN02\xBB", "|12\xC9\xCDJohn Smith\xBB"}));

INSTANTIATE_TEST_SUITE_P(
    CarriedUser, ExpandLineTest,
    ::testing::Values(LineCase{"~PX02~-N01", "John Smith"},
                      LineCase{"~PN02 made ~-C01 calls", "John Smith made 3 calls"},
                      LineCase{"~CX03~ R..~ T..", "8125.00-0.13"},
                      LineCase{"~PN04 ~-N01 ~PN02", "<none> <none> John Smith"}));

INSTANTIATE_TEST_SUITE_P(
    NamesLikeTokens, ExpandLineTest,
    ::testing::Values(LineCase{"~CN04", "~pn01"}, LineCase{"~CN05", "~ N01"},
                      LineCase{"~CN05~CN04", "~ N01~pn01"},
                      LineCase{"[~CN05{08]", "[~ N01   ]"},
                      LineCase{"~CN05~-N01", "~ N01~ N01"}));

TEST_F(RankedBoardTest, CurrentUserCarriesFromLineToLine) {
  EXPECT_EQ(Expand("~PX03"), "");
  EXPECT_EQ(Expand("~-N01 ~-P01"), "Mary  Ann 65000");
  EXPECT_EQ(Expand("~-B01"), "-1666.67");
}

TEST_F(RankedBoardTest, LongLinesAreCutAt255) {
  // A full line is examined to its last token.
  std::string full;
  for (int i = 0; i < 51; ++i) full += "~PP02";
  EXPECT_EQ(Expand(full), std::string(51, '7'));

  // A "~" among the last four characters is ordinary text.
  std::string tail = std::string(251, 'x') + "~PN0";
  EXPECT_EQ(Expand(tail), tail);
  std::string last = std::string(250, 'x') + "~PN02";
  EXPECT_EQ(Expand(last), std::string(250, 'x') + "John ");

  // The rest of the line is cut behind a value that makes it longer.
  EXPECT_EQ(Expand("~PN02" + std::string(250, 'y')), "John Smith" + std::string(245, 'y'));
  EXPECT_EQ(Expand("~PN02{99" + std::string(200, 'y')),
            "John Smith" + std::string(89, ' ') + std::string(156, 'y'));

  // A token pushed past 255 by a value before it is cut, not expanded.
  EXPECT_EQ(Expand("~PN02{99" + std::string(152, 'y') + "~PN02"),
            "John Smith" + std::string(89, ' ') + std::string(152, 'y') + "~PN0");
  std::string pushed = "~PN02" + std::string(245, 'y') + "~PN03";  // 255 characters
  EXPECT_EQ(Expand(pushed), "John Smith" + std::string(245, 'y'));
}

// A ranked record the board has since cut from the file: the token cannot
// print what the tables say, and the run ends with 100 at the user file.
// Records still in the file print as before.
TEST_F(RankedBoardTest, RankedRecordGoneFromTheFileEndsTheRunWith100) {
  CutUserFile(12);  // user 13, place 5 of table C, is gone
  EXPECT_EQ(Expand("~CN04 ~PN02"), "~pn01 John Smith");
  EXPECT_FAILS(ExpandFailure("~CN05"), 100, UsersPath());
  // A token that only prints the current user reads nothing.
  EXPECT_EQ(Expand("~-N01"), "John Smith");
  // Even the empty file: every ranked place is gone, empty places are not.
  CutUserFile(0);
  EXPECT_EQ(Expand("~PN04"), "<none>");
  EXPECT_FAILS(ExpandFailure("~PN01"), 100, UsersPath());
}

// --- Template pairs. ---

class TemplatesTest : public RankedBoardTest {
 protected:
  // Runs ProcessTemplates on a control file of `pairs` after two header lines,
  // in the board's directory.
  // The first failure comes back.
  Failure Run(const std::string& pairs) {
    test::WriteFile(dir_ / "CONTROL.CTL", "S20\r\n\r\n" + pairs);
    test::ScopedCwd cwd(dir_.path());
    DosFile control;
    EXPECT_EQ(OpenTextFile(control, "CONTROL.CTL"), 0);
    unsigned char line[kMaxLineLength];
    int length = 0;
    EXPECT_EQ(ReadTextLine(control, line, &length), 0);
    EXPECT_EQ(ReadTextLine(control, line, &length), 0);
    NightPairs night;
    const Failure failed = ProcessTemplates(control, rankings_, current_, night);
    EXPECT_EQ(CloseFile(control), 0);
    return failed;
  }
  void Template(const std::string& name, const std::string& bytes) {
    test::WriteFile(dir_ / name, bytes);
  }
  std::string Read(const std::string& name) { return test::ReadFile(dir_ / name); }
  bool Exists(const std::string& name) { return test::PathExists(dir_ / name); }
  std::vector<std::string> Files() { return test::ListDir(dir_.path()); }
};

TEST_F(TemplatesTest, WritesEachLineExpandedWithCrLf) {
  Template("TOP.TPL", "Top poster: ~PN02\r\nplain line\r\n\r\n~PP02}05 posts\r\n");
  EXPECT_NO_FAILURE(Run("  top.tpl top.bul  \r\n"));
  EXPECT_EQ(Read("TOP.BUL"), "Top poster: John Smith\r\nplain line\r\n\r\n    7 posts\r\n");
}

TEST_F(TemplatesTest, CommentsAndIncompletePairsMakeNoBulletin) {
  Template("TOP.TPL", "~PN01\r\n");
  EXPECT_NO_FAILURE(Run(";TOP.TPL A.BUL\r\n"
      "   ; note TOP.TPL B.BUL\r\n"
      "\r\n"
      "TOP.TPL\r\n"
      "TOP.TPL   \r\n"
      "   \r\n"
      " MISSING.TPL C.BUL\r\n"
      "NOTHERE.* D.BUL\r\n"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"CONTROL.CTL", "TOP.TPL", "USERS.DAT"}));
}

TEST_F(TemplatesTest, MissingTemplateIsPassedOverAndTheNextPairMade) {
  Template("TOP.TPL", "~PN01\r\n");
  EXPECT_NO_FAILURE(Run("MISSING.TPL M.BUL\r\nTOP.TPL TOP.BUL\r\n"));
  EXPECT_FALSE(Exists("M.BUL"));
  EXPECT_EQ(Read("TOP.BUL"), "User P\r\n");
}

TEST_F(TemplatesTest, TwoSpacesGiveABulletinNameWithALeadingSpace) {
  Template("TOP.TPL", "x\r\n");
  EXPECT_NO_FAILURE(Run("TOP.TPL  TOP.BUL\r\nTOP.TPL SPACE IN.BUL\r\n"));
  EXPECT_EQ(Read(" TOP.BUL"), "x\r\n");
  EXPECT_EQ(Read("SPACE IN.BUL"), "x\r\n");
  EXPECT_FALSE(Exists("TOP.BUL"));
}

TEST_F(TemplatesTest, TheLastPairForABulletinWins) {
  Template("A.TPL", "from a\r\n");
  Template("B.TPL", "from b\r\n");
  EXPECT_NO_FAILURE(Run("A.TPL OUT.BUL\r\nB.TPL OUT.BUL\r\n"));
  EXPECT_EQ(Read("OUT.BUL"), "from b\r\n");
}

TEST_F(TemplatesTest, ExistingBulletinIsReplaced) {
  Template("A.TPL", "new\r\n");
  test::WriteFile(dir_ / "OUT.BUL", "old content that is longer\r\n");
  EXPECT_NO_FAILURE(Run("A.TPL OUT.BUL\r\n"));
  EXPECT_EQ(Read("OUT.BUL"), "new\r\n");
}

// Template lines are read by the platform's text reader (its tests hold
// the whole table): each ends where the reader ends it, whatever its line
// end, at most 255 characters of it are kept, and Ctrl-Z ends the template.
TEST_F(TemplatesTest, TemplateLinesAreTheTextReadersLines) {
  Template("T.TPL", "~PN02\nb\rc\r\n" + std::string(300, 'x') + "\r\nd\x1A~PN03\r\n");
  EXPECT_NO_FAILURE(Run("T.TPL T.BUL\r\n"));
  EXPECT_EQ(Read("T.BUL"), "John Smith\r\nb\r\nc\r\n" + std::string(255, 'x') + "\r\nd\r\n");
}

TEST_F(TemplatesTest, EmptyTemplateMakesAnEmptyBulletin) {
  Template("T.TPL", "");
  EXPECT_NO_FAILURE(Run("T.TPL T.BUL\r\n"));
  EXPECT_EQ(Read("T.BUL"), "");
}

TEST_F(TemplatesTest, ControlFileWithLfLineEnds) {
  Template("A.TPL", "~PC02\n");
  Template("B.TPL", "~PC03\n");
  EXPECT_NO_FAILURE(Run("a.tpl a.bul\nb.tpl b.bul\n"));
  EXPECT_EQ(Read("A.BUL"), "3\r\n");
  EXPECT_EQ(Read("B.BUL"), "8\r\n");
}

TEST_F(TemplatesTest, ControlFileEndingAfterTwoLinesMakesNothing) {
  Template("A.TPL", "x\r\n");
  EXPECT_NO_FAILURE(Run(""));
  EXPECT_EQ(Files(), (std::vector<std::string>{"A.TPL", "CONTROL.CTL", "USERS.DAT"}));
}

TEST_F(TemplatesTest, TemplateThatIsItsOwnBulletinGetsItsExpansion) {
  Template("SELF.TPL", "~PN02\r\nline two\r\n");
  EXPECT_NO_FAILURE(Run("SELF.TPL SELF.TPL\r\n"));
  EXPECT_EQ(Read("SELF.TPL"), "John Smith\r\nline two\r\n");
}

TEST_F(TemplatesTest, CurrentUserCarriesFromBulletinToBulletin) {
  Template("A.TPL", "~PN03\r\n");
  Template("B.TPL", "~-N01 ~-P01\r\n");
  EXPECT_NO_FAILURE(Run("A.TPL A.BUL\r\nB.TPL B.BUL\r\n"));
  EXPECT_EQ(Read("B.BUL"), "Mary  Ann 65000\r\n");
}

TEST_F(TemplatesTest, BulletinInAMissingDirectoryEndsTheRun) {
  Template("A.TPL", "~PN02\r\n");
  Template("B.TPL", "b\r\n");
  EXPECT_FAILS(Run("B.TPL B.BUL\r\nA.TPL NODIR\\A.BUL\r\nB.TPL C.BUL\r\n"), 3, "NODIR\\A.BUL");
  EXPECT_EQ(Read("B.BUL"), "b\r\n");
  EXPECT_FALSE(Exists("C.BUL"));
}

TEST_F(TemplatesTest, RankedRecordGoneFromTheFileEndsTheRunWithNoBulletin) {
  Template("A.TPL", "first ~PN02\r\n");
  Template("B.TPL", "fine ~PN02\r\nthen ~CN05\r\nnever\r\n");
  CutUserFile(12);
  EXPECT_FAILS(Run("A.TPL A.BUL\r\nB.TPL B.BUL\r\nA.TPL C.BUL\r\n"), 100, UsersPath());
  // The bulletin made before stands; the one under way is not put in
  // place, nothing of it is left behind, and no later one is made.
  EXPECT_EQ(Read("A.BUL"), "first John Smith\r\n");
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"A.BUL", "A.TPL", "B.TPL", "CONTROL.CTL", "USERS.DAT"}));
}

// A control-file line as the writer takes it.
TEST(ParsePairLineTest, SplitsAtTheFirstSpaceAfterTrimming) {
  struct Case {
    const char* line;
    PairKind kind;
    const char* templateName;
    const char* bulletinName;
  };
  const Case cases[] = {
      {"  a.tpl b.bul  ", PairKind::kPair, "A.TPL", "B.BUL"},
      {"A.TPL  B.BUL", PairKind::kPair, "A.TPL", " B.BUL"},
      {"A.TPL B C.BUL", PairKind::kPair, "A.TPL", "B C.BUL"},
      {"A.TPL\tB.BUL", PairKind::kNoBulletin, "", ""},
      {"   ", PairKind::kNoBulletin, "", ""},
      {"  ; A.TPL B.BUL", PairKind::kComment, "", ""},
  };
  for (const Case& c : cases) {
    const PairLine pair = ParsePairLine(MakeText(c.line));
    EXPECT_EQ(pair.kind, c.kind) << c.line;
    EXPECT_EQ(S(pair.templateName), c.templateName) << c.line;
    EXPECT_EQ(S(pair.bulletinName), c.bulletinName) << c.line;
  }
}

// Every token ExpandLine replaces, as it replaces it.
class TokenLog final : public TokenObserver {
 public:
  void Token(const Text& line, int pos, const TokenRead& read, int inserted) override {
    log.push_back(S(read.token) + " table " + (read.namesTable ? std::string(1, static_cast<char>(read.table)) : "none") +
                  " field " + (read.field != nullptr ? read.field->name : "none") + " place " +
                  std::to_string(read.place) + " width " + std::to_string(read.width) +
                  (read.hasWidth ? "" : " (none)") + " inserted " + std::to_string(inserted) + " then \"" +
                  S(SubText(line, pos + inserted, 3)) + "\"");
  }
  std::vector<std::string> log;
};

TEST_F(RankedBoardTest, ObserverSeesEveryTokenAsReplaced) {
  TokenLog tokens;
  // The place as the writer reads it: " 2" and "+2" are 2.
  Text line = MakeText("[~PN02{12][~PP02}6]~-X01~CN99~PN 2~PN+2");
  EXPECT_NO_FAILURE(ExpandLine(line, rankings_, current_, &tokens));
  EXPECT_EQ(S(line), "[John Smith  ][7}6]<none>John SmithJohn Smith");
  EXPECT_EQ(tokens.log, (std::vector<std::string>{
                            "~PN02 table P field name place 2 width 12 inserted 12 then \"][~\"",
                            "~PP02 table P field posts place 2 width 0 (none) inserted 1 then \"}6]\"",
                            "~-X01 table none field none place 1 width 0 (none) inserted 0 then \"~CN\"",
                            "~CN99 table C field name place 99 width 0 (none) inserted 6 then \"~PN\"",
                            "~PN 2 table P field name place 2 width 0 (none) inserted 10 then \"~PN\"",
                            "~PN+2 table P field name place 2 width 0 (none) inserted 10 then \"\"",
                        }));
}

}  // namespace
}  // namespace kavel
