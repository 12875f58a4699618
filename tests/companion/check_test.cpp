// kavel check: each kind of mistake on a board of its own, found with its
// line number; a clean set-up and the demo board pass.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

// A board with a mistake, and what check says of it: each problem (by
// default, with --verbose and alone with --quiet), the pair lines of the
// default output, and what only --verbose lists.
struct MistakeCase {
  const char* name;
  std::string acs;
  std::vector<std::string> pairs;             // control lines from line 3
  std::map<std::string, std::string> templates;  // in C:\TG
  std::vector<std::string> problems;          // lines expected, "{dir}" the test directory
  std::vector<std::string> summary = {};      // the pairs' lines, by default and with --verbose
  std::vector<std::string> verbose = {};      // lines with --verbose only
  std::vector<std::pair<std::string, std::string>> env = {};  // "{dir}" the test directory
  int status = 1;
};
void PrintTo(const MistakeCase& c, std::ostream* os) { *os << c.name; }

const std::string kLong(230, 'x');
const std::string kT = "C:\\TG\\T.TPL \xE2\x86\x92 ";  // a pair line's start, for T.TPL

const MistakeCase kMistakes[] = {
    {"AndNotTrap", "S20&!GF", {}, {},
     {"RUN.CTL:1: problem: \"&!\" in line 1 is not one operator: the \"!\" is a condition of its own "
      "that passes, so GF is and-ed, not and-not: write \"!GF\""}},
    {"UnreachableNumbers", "S256|T40000|Y1440", {}, {},
     {"RUN.CTL:1: problem: \"S256\" in line 1 asks for more than any user has (SL is at most 255): "
      "it fails for every user",
      "RUN.CTL:1: problem: \"T40000\" in line 1 asks for more than any user has (the time value is at most "
      "32767): it fails for every user",
      "RUN.CTL:1: problem: \"Y1440\" in line 1 asks for more than any user has (the time of day in minutes "
      "is at most 1439): it fails for every user"}},
    // One above the highest value a record holds fails everyone; the
    // highest itself is reached.
    {"JustAboveTheHighestValues", "S256|T32768", {}, {},
     {"RUN.CTL:1: problem: \"S256\" in line 1 asks for more than any user has (SL is at most 255): "
      "it fails for every user",
      "RUN.CTL:1: problem: \"T32768\" in line 1 asks for more than any user has (the time value is at most "
      "32767): it fails for every user"}},
    {"HighestValuesAreReachable", "S255|T32767|Y1439", {}, {}, {}, {},
     {"RUN.CTL:1: ACS \"S255|T32767|Y1439\": terms and S255, or T32767, or Y1439"}, {}, 0},
    {"ConditionsThatTestNothing", "s20 xl|Q5", {}, {},
     {"RUN.CTL:1: problem: \"XL\" in line 1 tests nothing: it passes for every user",
      "RUN.CTL:1: problem: \"Q5\" in line 1 tests nothing: it passes for every user"}},
    // "SX|G" splits as S, X| (X takes the one character after it, the "|"
    // too) and G.
    {"MissingNumbersAndLetters", "SX|G", {}, {},
     {"RUN.CTL:1: problem: \"S\" in line 1 has no number: it fails for every user",
      "RUN.CTL:1: problem: \"X|\" in line 1 tests nothing: it passes for every user",
      "RUN.CTL:1: problem: \"G\" in line 1 has no letter: it fails for every user"},
     {},
     {"RUN.CTL:1: ACS \"SX|G\": terms and S, and X|, and G"}},
    {"ConferenceCycleAndBadLetter", "CA|C1", {}, {},
     {"RUN.CTL:1: problem: C conditions go round in a cycle (A -> B -> A): \"CA\" in conference B fails "
      "while conference A is evaluated",
      "RUN.CTL:1: problem: \"C1\" in line 1 names no conference (@, A to Z): it fails for every user"},
     {},
     {"RUN.CTL:1: \"CA\" leads to conference A, ACS \"CB\""}},
    {"ProblemInAConference", "CF", {}, {},
     {"RUN.CTL:1: problem: \"S300\" in conference F asks for more than any user has (SL is at most 255): "
      "it fails for every user"}},
    {"Shortcuts", "S20^", {}, {},
     {"RUN.CTL:1: problem: the \"^\" in the ACS of line 1 makes it pass for every user: its other terms "
      "are never looked at"}},
    {"NestedAndUnclosedGroups", "(S2|(S3)(S4", {}, {},
     {"RUN.CTL:1: problem: groups do not nest: \"(S3\" in line 1 is a condition that tests nothing",
      "RUN.CTL:1: problem: the group \"(S4\" of line 1 has no \")\": it runs to the end of the ACS"},
     {},
     {"RUN.CTL:1: ACS \"(S2|(S3)(S4\": terms and (S2|(S3) [and S2, or (S3], and (S4 [and S4]"}},
    // Notepad's UTF-8 mark before line 1: one problem, not three conditions
    // that test nothing; the rest of the ACS is checked as written.
    {"ByteOrderMark", "\xEF\xBB\xBFS20XL", {}, {},
     {"RUN.CTL:1: problem: the control file starts with a byte-order mark (the bytes EF BB BF, as Notepad "
      "saves UTF-8): they are read as three conditions of the ACS of line 1 that test nothing; save the file "
      "without it",
      "RUN.CTL:1: problem: \"XL\" in line 1 tests nothing: it passes for every user"},
     {},
     {"RUN.CTL:1: ACS \"S20XL\": terms and S20, and XL"}},
    {"PairLines", "",
     {"C:\\TG\\T.TPL  C:\\TG\\A.BUL", "C:\\TG\\T.TPL\tC:\\TG\\B.BUL", "JUSTONE.TPL",
      "C:\\TG\\NONE.TPL C:\\TG\\C.BUL", "; a comment", ""},
     {{"T.TPL", "plain\r\n"}},
     {"RUN.CTL:3: problem: two spaces between the names: the bulletin's name is \" C:\\TG\\A.BUL\", "
      "starting with a space",
      "RUN.CTL:3: problem: the bulletin may not be written: cannot create  C:\\TG\\A.BUL ({dir}/ C:/TG/A.BUL): "
      "path not found; the run would end here with \"Runtime error 003 at  C:\\TG\\A.BUL.\", and no later "
      "bulletin would be written",
      "RUN.CTL:4: problem: no space between two names: the line is passed over (a tab does not separate "
      "the names; write a space)",
      "RUN.CTL:5: problem: no space between two names: the line is passed over",
      "RUN.CTL:6: problem: the template is not there: the run passes the line over and writes no bulletin"},
     {"RUN.CTL:3: " + kT + " C:\\TG\\A.BUL: 2 problems",
      "RUN.CTL:6: C:\\TG\\NONE.TPL \xE2\x86\x92 C:\\TG\\C.BUL: 1 problem; not written: the run ends at line 3 "
      "before it"},
     {"RUN.CTL:3: template C:\\TG\\T.TPL ({dir}/C/TG/T.TPL)"}},
    {"RefusedBulletins", "",
     {"C:\\TG\\T.TPL C:\\TG\\GOOD.BUL", "C:\\TG\\T.TPL C:\\TG\\USERS.DAT", "C:\\TG\\T.TPL C:\\TG\\NODIR\\X.BUL",
      "C:\\TG\\T.TPL C:\\TG\\GOOD.BUL"},
     {{"T.TPL", "plain\r\n"}},
     {"RUN.CTL:4: problem: the bulletin may not be written: cannot create C:\\TG\\USERS.DAT "
      "({dir}/C/TG/USERS.DAT): access denied: it is the control file or one of the board's own files, which are "
      "never written; the run would end here with \"Runtime error 005 at C:\\TG\\USERS.DAT.\", and no later "
      "bulletin would be written",
      "RUN.CTL:5: problem: the bulletin may not be written either: cannot create C:\\TG\\NODIR\\X.BUL "
      "({dir}/C/TG/NODIR/X.BUL): path not found",
      "RUN.CTL:6: problem: the bulletin was already written by line 3: this one replaces it"},
     {"RUN.CTL:3: " + kT + "C:\\TG\\GOOD.BUL: ok", "RUN.CTL:4: " + kT + "C:\\TG\\USERS.DAT: 1 problem",
      "RUN.CTL:5: " + kT + "C:\\TG\\NODIR\\X.BUL: 1 problem; not written: the run ends at line 4 before it",
      "RUN.CTL:6: " + kT + "C:\\TG\\GOOD.BUL: 1 problem; not written: the run ends at line 4 before it"},
     {"RUN.CTL:3: the bulletin may be written",
      "RUN.CTL:6: the bulletin may be written, but the run ends at line 4 before it"}},
    // A drive with no mapping, or a mapping to no directory: the run's own
    // words for it, as its notes say them.
    {"UnmappedDrive", "", {"D:\\T.TPL D:\\T.BUL"}, {},
     {"RUN.CTL:3: problem: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:",
      "RUN.CTL:3: problem: the template is not there: the run passes the line over and writes no bulletin"},
     {"RUN.CTL:3: D:\\T.TPL \xE2\x86\x92 D:\\T.BUL: 2 problems"},
     {"RUN.CTL:3: template D:\\T.TPL (drive D: is not mapped)",
      "RUN.CTL:3: bulletin D:\\T.BUL (drive D: is not mapped)"}},
    {"DriveVariableNamingNoDirectory", "", {"D:\\T.TPL D:\\T.BUL"}, {},
     {"RUN.CTL:3: problem: PELORVAN_DRIVE_D={dir}/NODRIVE names no directory: there is no such directory",
      "RUN.CTL:3: problem: the template is not there: the run passes the line over and writes no bulletin"},
     {"RUN.CTL:3: D:\\T.TPL \xE2\x86\x92 D:\\T.BUL: 2 problems"},
     {},
     {{"PELORVAN_DRIVE_D", "{dir}/NODRIVE"}}},
    // Control bytes of a host path are shown as the run's notes show them,
    // never sent to the terminal; the DOS name shows the PC's glyph.
    {"ControlBytesInAHostPath", "", {"C:\\TG\\E\x1B.TPL C:\\TG\\E.BUL"}, {{"E\x1B.TPL", "plain\r\n"}}, {},
     {"RUN.CTL:3: C:\\TG\\E\xE2\x86\x90.TPL \xE2\x86\x92 C:\\TG\\E.BUL: ok"},
     {"RUN.CTL:3: template C:\\TG\\E\xE2\x86\x90.TPL ({dir}/C/TG/E\\x1B.TPL)",
      "C:\\TG\\E\xE2\x86\x90.TPL: 1 line, 0 tokens ({dir}/C/TG/E\\x1B.TPL)"},
     {},
     0},
    {"Tokens", "", {"C:\\TG\\T.TPL C:\\TG\\T.BUL"},
     {{"T.TPL", "~pN01 ~PN1 x ~PN99 ~PX01 ~PN01}6 ~-C01 ~PN01{06\r\n" + kLong + "~PN01\r\n" + kLong +
                    "~PN01{20\r\n"}},
     {"C:\\TG\\T.TPL:1: problem: \"~pN01\": the table letter is lower case, which names no table: it prints "
      "from the user of the token before",
      "C:\\TG\\T.TPL:1: problem: \"~PN1 \": the place \"1 \" is not two digits: an empty place (\"<none>\" and "
      "zeros)",
      "C:\\TG\\T.TPL:1: problem: \"~PN99\": place 99 is outside 01-50: an empty place (\"<none>\" and zeros)",
      "C:\\TG\\T.TPL:1: problem: \"~PX01\" is read as a token whose field letter prints nothing: its "
      "characters vanish from the bulletin",
      "C:\\TG\\T.TPL:1: problem: \"~PN01\" is followed by \"}6\", which is no width (a width has two digits, "
      "e.g. }06): it is printed as it stands",
      "C:\\TG\\T.TPL:2: problem: once filled the line can reach 266 characters: it is cut at 255"},
     {"RUN.CTL:3: " + kT + "C:\\TG\\T.BUL: 6 problems"}},
    // The night prints the first poster for both: the place is read as a
    // number is, and says so.
    {"PlacesAsTheRunReadsThem", "", {"C:\\TG\\T.TPL C:\\TG\\T.BUL"},
     {{"T.TPL", "~PN 1 ~PN+1\r\n"}},
     {"C:\\TG\\T.TPL:1: problem: \"~PN 1\": the place \" 1\" is not two digits: it is read as place 1",
      "C:\\TG\\T.TPL:1: problem: \"~PN+1\": the place \"+1\" is not two digits: it is read as place 1"},
     {},
     {"C:\\TG\\T.TPL:1: ~PN 1 = name, place 1 of P (posts); ~PN+1 = name, place 1 of P (posts)"}},
    {"Utf8AndOverlongLines", "", {"C:\\TG\\T.TPL C:\\TG\\T.BUL"},
     {{"T.TPL", "\xE2\x95\x94\xE2\x95\x90 Top \xE2\x95\x97\r\n" + std::string(300, 'y') + "\r\n"}},
     {"C:\\TG\\T.TPL: problem: the text is UTF-8, not CP437: callers see two or three odd characters for "
      "each of its 3 non-ASCII characters (convert it with iconv -f UTF-8 -t CP437)",
      "C:\\TG\\T.TPL:2: problem: the line has 300 characters: only the first 255 are read"}},
};

class CheckMistakeTest : public KavelTest, public ::testing::WithParamInterface<MistakeCase> {
 protected:
  // The board every case runs on, with the case's templates.
  void MakeMistakeBoard() {
    MakeBoard(R"(
      conf A CB
      conf B CA
      conf F S300
      user name="ANN" sl=30 posts=3 calls=1
    )");
    for (const auto& [name, bytes] : GetParam().templates) WriteTemplate(name, bytes);
  }

  RunResult Check(const std::string& option) {
    const MistakeCase& c = GetParam();
    std::vector<std::string> args = {"check"};
    if (!option.empty()) args.push_back(option);
    args.push_back("RUN.CTL");
    RunOptions options;
    for (const auto& [name, value] : c.env) options.env.push_back({name, At(value)});
    return Kavel(args, Control(c.acs, c.pairs), options);
  }
};

int ProblemLines(const std::string& output) {
  int problems = 0;
  for (const auto& line : Lines(output))
    if (line.find("problem:") != std::string::npos) ++problems;
  return problems;
}

// By default: where the board is, the pairs' lines and every problem, the
// count; nothing of the listing.
TEST_P(CheckMistakeTest, IsFoundWithItsLineNumber) {
  const MistakeCase& c = GetParam();
  MakeMistakeBoard();
  RunResult r = Check("");
  EXPECT_EQ(r.status, c.status) << r.output;
  for (const auto& expected : c.problems)
    EXPECT_TRUE(HasLine(r.output, At(expected))) << "missing: " << expected << "\n" << r.output;
  for (const auto& expected : c.summary)
    EXPECT_TRUE(HasLine(r.output, At(expected))) << "missing: " << expected << "\n" << r.output;
  for (const auto& unexpected : c.verbose)
    EXPECT_FALSE(HasLine(r.output, At(unexpected))) << "not without --verbose: " << unexpected << "\n" << r.output;
  EXPECT_TRUE(HasLine(r.output, At("RUN.CTL:2: board directory C:\\TG\\, named by line 2 ({dir}/C/TG)"))) << r.output;
  const int count = static_cast<int>(c.problems.size());
  EXPECT_EQ(ProblemLines(r.output), count) << "other problems reported:\n" << r.output;
  EXPECT_TRUE(HasLine(r.output, count == 0   ? "No problems found."
                                : count == 1 ? "1 problem found."
                                             : std::to_string(count) + " problems found."))
      << r.output;
  EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << "a control byte reached the terminal:\n" << r.output;
}

TEST_P(CheckMistakeTest, VerboseAlsoListsWhatWasRead) {
  const MistakeCase& c = GetParam();
  MakeMistakeBoard();
  for (const char* option : {"--verbose", "-v"}) {
    RunResult r = Check(option);
    EXPECT_EQ(r.status, c.status) << option << "\n" << r.output;
    for (const auto* lines : {&c.problems, &c.summary, &c.verbose})
      for (const auto& expected : *lines)
        EXPECT_TRUE(HasLine(r.output, At(expected))) << option << " missing: " << expected << "\n" << r.output;
    EXPECT_EQ(ProblemLines(r.output), static_cast<int>(c.problems.size())) << r.output;
    EXPECT_EQ(r.output.find('\x1B'), std::string::npos) << "a control byte reached the terminal:\n" << r.output;
  }
}

TEST_P(CheckMistakeTest, QuietPrintsTheProblemsOnly) {
  const MistakeCase& c = GetParam();
  MakeMistakeBoard();
  for (const char* option : {"--quiet", "-q"}) {
    RunResult r = Check(option);
    EXPECT_EQ(r.status, c.status) << option << "\n" << r.output;
    std::vector<std::string> expected;
    for (const auto& line : c.problems) expected.push_back(At(line));
    std::vector<std::string> got = Lines(r.output);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << option << "\n" << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Mistakes, CheckMistakeTest, ::testing::ValuesIn(kMistakes),
                         [](const auto& info) { return std::string(info.param.name); });

using CheckTest = KavelTest;

TEST_F(CheckTest, CleanSetUpIsOneLinePerPairAndTheSummary) {
  MakeBoard(R"(
    conf A S20
    user name="ANN" sl=30 posts=3 calls=1
  )");
  WriteTemplate("T.TPL", "Top: ~PN01{20 ~PP01}05\r\n~-C01\r\n");
  const std::string control = Control("S20CA", {"; the one bulletin", Pair("T.TPL", "T.BUL")});
  RunResult r = Kavel({"check", "RUN.CTL"}, control);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, At("Control file RUN.CTL ({dir}/RUN.CTL)\n"
                         "RUN.CTL:2: board directory C:\\TG\\, named by line 2 ({dir}/C/TG)\n"
                         "RUN.CTL:2: data path C:\\TG\\ ({dir}/C/TG)\n"
                         "RUN.CTL:4: C:\\TG\\T.TPL \xE2\x86\x92 C:\\TG\\T.BUL: ok\n"
                         "\n"
                         "No problems found.\n"));
  RunResult verbose = Kavel({"check", "--verbose", "RUN.CTL"}, control);
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(verbose.output, At("Control file RUN.CTL ({dir}/RUN.CTL)\n"
                               "RUN.CTL:2: board directory C:\\TG\\, named by line 2 ({dir}/C/TG)\n"
                               "RUN.CTL:2: data path C:\\TG\\ ({dir}/C/TG)\n"
                               "RUN.CTL:1: ACS \"S20CA\": terms and S20, and CA\n"
                               "RUN.CTL:1: \"CA\" leads to conference A, ACS \"S20\"\n"
                               "RUN.CTL:4: C:\\TG\\T.TPL \xE2\x86\x92 C:\\TG\\T.BUL: ok\n"
                               "RUN.CTL:4: template C:\\TG\\T.TPL ({dir}/C/TG/T.TPL)\n"
                               "RUN.CTL:4: bulletin C:\\TG\\T.BUL ({dir}/C/TG/T.BUL)\n"
                               "RUN.CTL:4: the bulletin may be written\n"
                               "\n"
                               "Template C:\\TG\\T.TPL\n"
                               "C:\\TG\\T.TPL:1: ~PN01{20 = name, place 1 of P (posts), 20 wide left-aligned; "
                               "~PP01}05 = posts, place 1 of P (posts), 5 wide right-aligned\n"
                               "C:\\TG\\T.TPL:2: ~-C01 = calls of the user of the token before\n"
                               "C:\\TG\\T.TPL: 2 lines, 3 tokens ({dir}/C/TG/T.TPL)\n"
                               "\n"
                               "No problems found.\n"));
  RunResult quiet = Kavel({"check", "-q", "RUN.CTL"}, control);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output, "");
  RunResult both = Kavel({"check", "-q", "-v", "RUN.CTL"}, control);
  EXPECT_EQ(both.status, 2) << both.output;
  // Nothing written: no bulletin, no temporary.
  EXPECT_FALSE(PathExists(Tg("T.BUL")));
  EXPECT_TRUE(HiddenFiles().empty());
}

// The one template of two pairs is checked once; the second pair counts
// its problems too.
TEST_F(CheckTest, ATemplateOfTwoPairsIsCheckedOnce) {
  MakeBoard("user name=\"ANN\"\n");
  WriteTemplate("T.TPL", "~PN99\r\n");
  RunResult r = Kavel({"check", "RUN.CTL"}, Control("", {Pair("T.TPL", "A.BUL"), Pair("T.TPL", "B.BUL")}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, At("Control file RUN.CTL ({dir}/RUN.CTL)\n"
                         "RUN.CTL:2: board directory C:\\TG\\, named by line 2 ({dir}/C/TG)\n"
                         "RUN.CTL:2: data path C:\\TG\\ ({dir}/C/TG)\n"
                         "RUN.CTL:3: C:\\TG\\T.TPL \xE2\x86\x92 C:\\TG\\A.BUL: 1 problem\n"
                         "C:\\TG\\T.TPL:1: problem: \"~PN99\": place 99 is outside 01-50: an empty place "
                         "(\"<none>\" and zeros)\n"
                         "RUN.CTL:4: C:\\TG\\T.TPL \xE2\x86\x92 C:\\TG\\B.BUL: the template's 1 problem, told above\n"
                         "\n"
                         "1 problem found.\n"));
}

// A template the run may not open: the run's own words, and where the run
// would end.
TEST_F(CheckTest, ATemplateThatCannotBeReadIsSaidInTheRunsWords) {
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(true);
  MakeBoard("user name=\"ANN\"\n");
  WriteTemplate("T.TPL", "~PN01\r\n");
  WriteFile(dir_ / "RUN.CTL", Control("", {Pair("T.TPL", "T.BUL")}));
  OpenToEveryone(dir_.path());
  ASSERT_EQ(chmod(Tg("T.TPL").c_str(), 0), 0);
  std::vector<std::string> args = {"check", "RUN.CTL"};
  const RunOptions options = AsUnprivileged(args);
  RunResult r = Kavel(args, "", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(HasLine(r.output, At("C:\\TG\\T.TPL: problem: cannot open C:\\TG\\T.TPL ({dir}/C/TG/T.TPL): access "
                                   "denied: the run would end here with \"Runtime error 005 at C:\\TG\\T.TPL.\"")))
      << r.output;
}

// A shared bulletin folder with the sticky bit (world-writable, root's),
// holding another user's bulletin that everyone may write: only its owner
// or the folder's may replace it, so the night ends at it, and check,
// run as neither, says the bulletin may not be written.
TEST_F(CheckTest, AnotherUsersBulletinInAStickyFolderMayNotBeWritten) {
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(true);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder and the bulletin to other users";
  MakeBoard("user name=\"ANN\" sl=30 posts=3 calls=1\n");
  WriteTemplate("T.TPL", "~PN01\r\n");
  WriteFile(Tg("BULLETIN/T.BUL"), "earlier\r\n");
  WriteFile(dir_ / "RUN.CTL", Control("", {Pair("T.TPL", "BULLETIN\\T.BUL")}));
  OpenToEveryone(dir_.path());
  ASSERT_EQ(chmod(Tg("BULLETIN").c_str(), 01777), 0);
  ASSERT_EQ(chown(Tg("BULLETIN/T.BUL").c_str(), 4242, 4242), 0);
  ASSERT_EQ(chmod(Tg("BULLETIN/T.BUL").c_str(), 0666), 0);
  std::vector<std::string> args = {"check", "--quiet", "RUN.CTL"};
  const RunOptions options = AsUnprivileged(args);
  RunResult r = Kavel(args, "", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            At("RUN.CTL:3: problem: the bulletin may not be written: cannot create C:\\TG\\BULLETIN\\T.BUL "
               "({dir}/C/TG/BULLETIN/T.BUL): access denied: the file is another user's, in a directory with the "
               "sticky bit (mode +t), where only its owner or the directory's may replace it; the run would end "
               "here with \"Runtime error 005 at C:\\TG\\BULLETIN\\T.BUL.\", and no later bulletin would be "
               "written\n"));
  EXPECT_EQ(ReadFile(Tg("BULLETIN/T.BUL")), "earlier\r\n");
  EXPECT_EQ(ListDir(Tg("BULLETIN")), std::vector<std::string>{"T.BUL"});
}

// A directory on the way to the bulletin is another user's link: check
// says what the night would do, refuse it, and writes nothing there.
TEST_F(CheckTest, ABulletinBehindAnotherUsersLinkMayNotBeWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  MakeBoard("user name=\"ANN\" sl=30 posts=3 calls=1\n");
  WriteTemplate("T.TPL", "~PN01\r\n");
  std::filesystem::create_directories(Tg("BULLETIN"));
  std::filesystem::create_directories(dir_ / "C/WWW");
  ASSERT_EQ(chown(Tg("BULLETIN").c_str(), 4242, 4242), 0);
  ASSERT_EQ(symlink("../../WWW", Tg("BULLETIN/WEB").c_str()), 0);
  ASSERT_EQ(lchown(Tg("BULLETIN/WEB").c_str(), 4242, 4242), 0);
  RunResult r = Kavel({"check", "RUN.CTL"}, Control("", {Pair("T.TPL", "BULLETIN\\WEB\\TOP.BUL")}));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(HasLine(r.output,
                      At("RUN.CTL:3: problem: the bulletin may not be written: cannot create "
                         "C:\\TG\\BULLETIN\\WEB\\TOP.BUL ({dir}/C/TG/BULLETIN/WEB/TOP.BUL): access denied: the "
                         "symbolic link {dir}/C/TG/BULLETIN/WEB on the way belongs to another user (uid 4242); the "
                         "run would end here with \"Runtime error 005 at C:\\TG\\BULLETIN\\WEB\\TOP.BUL.\", and no "
                         "later bulletin would be written")))
      << r.output;
  EXPECT_TRUE(ListDir(dir_ / "C/WWW").empty());
}

TEST_F(CheckTest, BoardFoundThroughTheEnvironmentIsNamed) {
  MakeBoard("user name=\"ANN\"\n");
  RunResult r = Kavel({"check", "RUN.CTL"}, "S10\r\n\r\n", {.env = {{"TG", "C:\\TG"}}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(HasLine(r.output, At("RUN.CTL:2: board directory C:\\TG\\, from the environment variable TG ({dir}/C/TG)")))
      << r.output;
}

TEST_F(CheckTest, BoardAtTheRootOfTheCurrentDriveIsNamedSo) {
  MakeBoard("user name=\"ANN\"\n");
  WriteFile(dir_ / "C/CONFIG.TG", ReadFile(Tg("CONFIG.TG")));
  WriteFile(dir_ / "C/WORK/RUN.CTL", "S10\r\n\r\n");
  RunResult r = Kavel({"check", "RUN.CTL"}, "", {.cwd = dir_ / "C/WORK"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(HasLine(r.output, At("RUN.CTL:2: board directory \\, \"\\\" (TELEGARD is not set: the root of "
                                   "the current drive holds CONFIG.TG) ({dir}/C)")))
      << r.output;
}

TEST_F(CheckTest, MissingBoardOrControlFileIsAProblem) {
  RunResult none = Kavel({"check", "NOSUCH.CTL"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output,
            At("NOSUCH.CTL: problem: cannot find the control file NOSUCH.CTL ({dir}/NOSUCH.CTL)\n\n1 problem found.\n"));
  RunResult noBoard = Kavel({"check", "RUN.CTL"}, Control("", {}));
  EXPECT_EQ(noBoard.status, 1);
  EXPECT_TRUE(HasLine(noBoard.output, At("RUN.CTL:2: problem: cannot find C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG)")))
      << noBoard.output;
}

// A board on a drive with no mapping, or on one whose variable names no
// directory: the run's own words for both, with what it then cannot find.
TEST_F(CheckTest, TheBoardsDriveIsToldOfInTheRunsWords) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> lines;
  } kCases[] = {
      {"unmapped", {},
       {"RUN.CTL:2: board directory D:\\TG\\, named by line 2 (drive D: is not mapped)",
        "RUN.CTL:2: problem: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:",
        "RUN.CTL:2: problem: cannot find D:\\TG\\CONFIG.TG (drive D: is not mapped)", "", "2 problems found."}},
      {"no directory", {{"PELORVAN_DRIVE_D", "{dir}/NODRIVE"}},
       {"RUN.CTL:2: board directory D:\\TG\\, named by line 2 ({dir}/NODRIVE/TG)",
        "RUN.CTL:2: problem: PELORVAN_DRIVE_D={dir}/NODRIVE names no directory: there is no such directory",
        "RUN.CTL:2: problem: cannot find D:\\TG\\CONFIG.TG ({dir}/NODRIVE/TG/CONFIG.TG)", "", "2 problems found."}},
  };
  for (const auto& c : kCases) {
    RunOptions options;
    for (const auto& [name, value] : c.env) options.env.push_back({name, At(value)});
    RunResult r = Kavel({"check", "RUN.CTL"}, "S10\r\nD:\\TG\r\n", options);
    EXPECT_EQ(r.status, 1) << c.name;
    std::vector<std::string> expected = {At("Control file RUN.CTL ({dir}/RUN.CTL)")};
    for (const auto& line : c.lines) expected.push_back(At(line));
    EXPECT_EQ(Lines(r.output), expected) << c.name << "\n" << r.output;
  }
}

TEST_F(CheckTest, MissingUserFileIsAProblemAndTheRestIsStillChecked) {
  MakeBoard("conf A XL\n");
  std::filesystem::remove(Tg("USERS.DAT"));
  RunResult r = Kavel({"check", "RUN.CTL"}, Control("CA", {}));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(HasLine(r.output, At("RUN.CTL: problem: cannot open C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT): "
                                   "file not found")))
      << r.output;
  EXPECT_TRUE(HasLine(r.output, "RUN.CTL:1: problem: \"XL\" in conference A tests nothing: it passes for every user"))
      << r.output;
  EXPECT_TRUE(HasLine(r.output, "2 problems found.")) << r.output;
}

// The board's layouts: a USERS.DAT that is not whole records is warned of
// (the run still completes), a CONFIG.TG shorter than 7,076 bytes is a
// problem (the run ends at it); longer and whole files are Telegard's own.
TEST_F(CheckTest, SizesOfAnotherLayoutAreToldOf) {
  const struct {
    const char* edit;
    int status;
    std::string line;  // "" when no such finding is expected
    std::string summary;
  } kCases[] = {
      {"size USERS.DAT 1488", 0,
       "RUN.CTL: warning: C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT) is 1488 bytes, not a whole number of "
       "Telegard's 694-byte user records: the last 100 bytes are not read (another layout, or the board "
       "writing it now?)",
       "No problems found. (1 warning)"},
      {"size USERS.DAT 693", 0,
       "RUN.CTL: warning: C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT) is 693 bytes, not a whole number of "
       "Telegard's 694-byte user records: the last 693 bytes are not read (another layout, or the board "
       "writing it now?)",
       "No problems found. (1 warning)"},
      {"size USERS.DAT 1388", 0, "", "No problems found."},
      {"size CONFIG.TG 7075", 1,
       "RUN.CTL:2: problem: C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG) is 7075 bytes, shorter than the 7076 of "
       "Telegard's CONFIG.TG (another layout?): the run ends with Runtime error 100",
       "1 problem found."},
      {"size CONFIG.TG 8000", 0, "", "No problems found."},
  };
  for (const auto& c : kCases) {
    MakeBoard(std::string("user name=\"ANN\"\nuser name=\"BOB\"\n") + c.edit + "\n");
    RunResult r = Kavel({"check", "RUN.CTL"}, Control("", {}));
    EXPECT_EQ(r.status, c.status) << c.edit << "\n" << r.output;
    if (!c.line.empty()) {
      EXPECT_TRUE(HasLine(r.output, At(c.line))) << c.edit << "\n" << r.output;
    }
    EXPECT_EQ(r.output.find("warning:") != std::string::npos, c.line.find("warning:") != std::string::npos)
        << c.edit << "\n" << r.output;
    EXPECT_TRUE(HasLine(r.output, c.summary)) << c.edit << "\n" << r.output;
  }
}

TEST_F(CheckTest, ProblemsAreRedOnATerminalOnly) {
  MakeBoard("user name=\"ANN\"\n");
  RunResult colour = Kavel({"check", "RUN.CTL"}, Control("XL", {}), {.terminal = true});
  EXPECT_NE(colour.output.find("RUN.CTL:1: \033[31mproblem:\033[0m \"XL\" in line 1 tests nothing"), std::string::npos)
      << colour.output;
  RunResult plain = Kavel({"check", "RUN.CTL"}, "", {.env = {{"NO_COLOR", "1"}}, .terminal = true});
  EXPECT_EQ(plain.output.find('\033'), std::string::npos) << plain.output;
  EXPECT_NE(plain.output.find("RUN.CTL:1: problem: \"XL\" in line 1 tests nothing"), std::string::npos);
}

TEST_F(CheckTest, DemoBoardHasNoProblem) {
  const std::string demo = std::string(KAVEL_SOURCE_DIR) + "/demo";
  std::string error;
  ASSERT_TRUE(board::MakeBoard(demo + "/board.txt", dir_ / "C/TG", error)) << error;
  std::filesystem::create_directories(dir_ / "C/TG/BULLETIN");
  for (const auto& name : ListDir(demo))
    if (name.size() > 4 && (name.substr(name.size() - 4) == ".TPL" || name == "TOPUSERS.CTL"))
      WriteFile(dir_ / ("C/TG/KAVEL/" + name), ReadFile(demo + "/" + name));
  RunResult r = Kavel({"check", "TOPUSERS.CTL"}, "", {.cwd = dir_ / "C/TG/KAVEL"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("problem:"), std::string::npos) << r.output;
  EXPECT_TRUE(HasLine(r.output, "No problems found.")) << r.output;
  EXPECT_TRUE(ListDir(dir_ / "C/TG/BULLETIN").empty()) << "check wrote a bulletin";
}

}  // namespace
}  // namespace kavel::test
