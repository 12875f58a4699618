// Runs of the real program that end in a run-time error: the exact status
// and line, what the screen showed before it, and that nothing written
// earlier is lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "e2e/launched.h"
#include "support/support.h"

namespace kavel::test {
namespace {

namespace fs = std::filesystem;

const std::string kJohn = "user name=\"JOHN SMITH\" sl=30 posts=42 calls=1\n";

struct RunCase {
  const char* title;
  std::string board = kJohn;                  // the board's description
  std::function<void(const std::string&)> prepare = nullptr;  // given C:\TG on the host
  std::string acs;
  std::vector<std::string> pairs;  // after the pair FIRST.TPL -> FIRST.BUL
  int status = 0;
  std::string line;         // the run-time error line; empty for a good run
  bool afterBanner = false;  // the banner was shown before the error
  std::string first;         // FIRST.BUL after the run; empty: not made
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.title; }

class RunCaseTest : public BoardRunTest, public ::testing::WithParamInterface<RunCase> {
 protected:
  RunResult RunTheCase() {
    const RunCase& c = GetParam();
    MakeBoard(c.board);
    WriteTemplate("FIRST.TPL", "~PN01\r\n");
    WriteTemplate("T.TPL", "~PN01 ~PP01\r\n");
    if (c.prepare) c.prepare(Tg(""));
    std::vector<std::string> pairs = {Pair("FIRST.TPL", "FIRST.BUL")};
    pairs.insert(pairs.end(), c.pairs.begin(), c.pairs.end());
    return Run(Control(c.acs, pairs));
  }

  void ExpectFirstBulletin() {
    const RunCase& c = GetParam();
    if (c.first.empty())
      EXPECT_FALSE(PathExists(Tg("FIRST.BUL")));
    else
      EXPECT_EQ(Bulletin("FIRST.BUL"), c.first);
    EXPECT_TRUE(HiddenFiles().empty()) << "a temporary file was left in C:\\TG";
  }
};

class RunErrorTest : public RunCaseTest {};

// Before the banner only the error line is shown; after it, the error line
// stands on row 7 under the banner and its blank row.
TEST_P(RunErrorTest, EndsWithTheStatusAndTheLine) {
  const RunCase& c = GetParam();
  RunResult r = RunTheCase();
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.output, (c.afterBanner ? PipeBanner() : "") + c.line + "\n");
  ExpectFirstBulletin();
}

void Remove(const std::string& path) { fs::remove_all(path); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RunErrorTest,
    ::testing::Values(
        RunCase{.title = "MissingUsersDat",
                .prepare = [](const std::string& tg) { Remove(tg + "USERS.DAT"); },
                .status = 2,
                .line = "Runtime error 002 at C:\\TG\\USERS.DAT."},
        RunCase{.title = "UsersDatIsADirectory",
                .prepare =
                    [](const std::string& tg) {
                      Remove(tg + "USERS.DAT");
                      fs::create_directory(tg + "USERS.DAT");
                    },
                .status = 5,
                .line = "Runtime error 005 at C:\\TG\\USERS.DAT."},
        RunCase{.title = "MissingDataDirectory",
                .board = "datapath C:\\TG\\DATA\\\ndatadir DATA\n" + kJohn,
                .prepare = [](const std::string& tg) { Remove(tg + "DATA"); },
                .status = 3,
                .line = "Runtime error 003 at C:\\TG\\DATA\\USERS.DAT."},
        RunCase{.title = "ConfigOneByteShort",
                .board = kJohn + "size CONFIG.TG 7075\n",
                .status = 100,
                .line = "Runtime error 100 at C:\\TG\\CONFIG.TG."},
        RunCase{.title = "MissingConferencesAtACCondition",
                .prepare = [](const std::string& tg) { Remove(tg + "CONFRENC.DAT"); },
                .acs = "S0CA",
                .status = 2,
                .line = "Runtime error 002 at C:\\TG\\CONFRENC.DAT.",
                .afterBanner = true},
        RunCase{.title = "ConferencesOneByteShort",
                .board = kJohn + "size CONFRENC.DAT 2780\n",
                .acs = "S99|CA",
                .status = 100,
                .line = "Runtime error 100 at C:\\TG\\CONFRENC.DAT.",
                .afterBanner = true},
        RunCase{.title = "BulletinInAMissingDirectory",
                .pairs = {Pair("T.TPL", "NODIR\\T.BUL")},
                .status = 3,
                .line = "Runtime error 003 at C:\\TG\\NODIR\\T.BUL.",
                .afterBanner = true,
                .first = "John Smith\r\n"},
        RunCase{.title = "BulletinNameIsADirectory",
                .prepare = [](const std::string& tg) { fs::create_directory(tg + "DIR.BUL"); },
                .pairs = {Pair("T.TPL", "DIR.BUL")},
                .status = 5,
                .line = "Runtime error 005 at C:\\TG\\DIR.BUL.",
                .afterBanner = true,
                .first = "John Smith\r\n"},
        RunCase{.title = "BulletinOnAnUnmappedDrive",
                .pairs = {"C:\\TG\\T.TPL D:\\T.BUL"},
                .status = 3,
                .line = "Runtime error 003 at D:\\T.BUL.",
                .afterBanner = true,
                .first = "John Smith\r\n"},
        // Split at the first space, the bulletin's name begins with the
        // second: a relative name whose first directory " C:" is not there.
        RunCase{.title = "BulletinNameAfterTwoSpaces",
                .pairs = {"C:\\TG\\T.TPL  C:\\TG\\T.BUL"},
                .status = 3,
                .line = "Runtime error 003 at  C:\\TG\\T.BUL.",
                .afterBanner = true,
                .first = "John Smith\r\n"},
        // The search finds T.TPL for the pattern; the open takes the name as
        // it stands.
        RunCase{.title = "TemplateNamedByAPattern",
                .pairs = {"C:\\TG\\T*.TPL C:\\TG\\W.BUL"},
                .status = 2,
                .line = "Runtime error 002 at C:\\TG\\T*.TPL.",
                .afterBanner = true,
                .first = "John Smith\r\n"}),
    [](const auto& info) { return info.param.title; });

// Close to each error above, a run that must not fail.
class NoErrorTest : public RunCaseTest {};

TEST_P(NoErrorTest, Completes) {
  RunResult r = RunTheCase();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, PipeGoodRun());
  ExpectFirstBulletin();
}

void RemoveConferences(const std::string& tg) { Remove(tg + "CONFRENC.DAT"); }

INSTANTIATE_TEST_SUITE_P(
    Cases, NoErrorTest,
    ::testing::Values(
        RunCase{.title = "ConferencesUnreadWithoutACCondition",
                .prepare = RemoveConferences,
                .acs = "S10",
                .first = "John Smith\r\n"},
        // A C condition that is skipped is not evaluated: S255 has failed.
        RunCase{.title = "ConferencesUnreadForASkippedCCondition",
                .prepare = RemoveConferences,
                .acs = "S255&CA",
                .first = "<none>\r\n"},
        // Deleted users are passed over before the ACS is looked at.
        RunCase{.title = "ConferencesUnreadForDeletedUsers",
                .board = "user name=\"GONE\" sl=30 posts=42 flags2=2\n",
                .prepare = RemoveConferences,
                .acs = "CA",
                .first = "<none>\r\n"},
        RunCase{.title = "ConfigLongerThanOneRecord",
                .board = kJohn + "size CONFIG.TG 9000\n",
                .first = "John Smith\r\n"},
        // A trailing part of a record is no record.
        RunCase{.title = "UsersDatWithAPartRecord",
                .board = "user name=\"JOHN SMITH\" posts=42\nuser name=\"CUT SHORT\" posts=99\nsize USERS.DAT 1000\n",
                .first = "John Smith\r\n"},
        RunCase{.title = "EmptyUsersDat",
                .board = "",
                .first = "<none>\r\n"}),
    [](const auto& info) { return info.param.title; });

// --- Earlier bulletins survive a failed run ---

class FailedRunTest : public BoardRunTest {
 protected:
  std::string Big() const {
    std::string tpl;
    for (int i = 0; i < 300; ++i) tpl += "line " + std::to_string(i) + " ~PN01 ~PP01}40\r\n";
    return tpl;
  }
};

// The scan fails (the conference file is gone): no bulletin is touched.
TEST_F(FailedRunTest, AFailureBeforeTheBulletinsLeavesThemAsTheyWere) {
  MakeBoard("conf A S0\n" + kJohn);
  WriteTemplate("A.TPL", "~PN01 ~PP01\r\n");
  WriteTemplate("B.TPL", Big());
  const std::string control = Control("CA", {Pair("A.TPL", "A.BUL"), Pair("B.TPL", "B.BUL")});
  RunResult first = Run(control);
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string a = Bulletin("A.BUL"), b = Bulletin("B.BUL");
  ASSERT_EQ(a, "John Smith 42\r\n");

  MakeBoard("conf A S0\nuser name=\"JOHN SMITH\" sl=30 posts=43 calls=1\n");
  Remove(Tg("CONFRENC.DAT"));
  RunResult second = Run(control);
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.output, PipeBanner() + "Runtime error 002 at C:\\TG\\CONFRENC.DAT.\n");
  EXPECT_TRUE(Bulletin("A.BUL") == a);
  EXPECT_TRUE(Bulletin("B.BUL") == b);
  EXPECT_TRUE(HiddenFiles().empty());
}

// The disk fills while B.BUL is written: A.BUL, finished earlier in the run,
// has the new figures; B.BUL keeps every byte of the last run's.
TEST_F(FailedRunTest, AFailureWhileWritingABulletinKeepsItsEarlierBytes) {
  MakeBoard(kJohn);
  WriteTemplate("A.TPL", "~PN01 ~PP01\r\n");
  WriteTemplate("B.TPL", Big());
  const std::string control = Control("", {Pair("A.TPL", "A.BUL"), Pair("B.TPL", "B.BUL")});
  RunResult first = Run(control);
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string b = Bulletin("B.BUL");
  ASSERT_GT(b.size(), 8192u);
  ASSERT_EQ(b.substr(0, 67), "line 0 John Smith " + std::string(38, ' ') + "42\r\nline 1 ");

  MakeBoard("user name=\"JOHN SMITH\" sl=30 posts=43 calls=1\n");
  if (UnderLauncher()) GTEST_SKIP() << kNoFullDiskUnderLauncher;
  RunResult second = Run(control, {.fileSizeLimit = 4096});
  EXPECT_EQ(second.status, 101);
  EXPECT_EQ(second.output, PipeBanner() + "Runtime error 101 at C:\\TG\\B.BUL.\n");
  EXPECT_EQ(Bulletin("A.BUL"), "John Smith 43\r\n");
  EXPECT_TRUE(Bulletin("B.BUL") == b) << "B.BUL was changed";
  EXPECT_TRUE(HiddenFiles().empty());
}

// A bulletin that cannot be created leaves the old one under another name
// alone and removes nothing from its directory.
TEST_F(FailedRunTest, AFailedCreateLeavesTheDirectoryAsItWas) {
  MakeBoard(kJohn);
  WriteTemplate("T.TPL", "~PN01\r\n");
  WriteFile(Tg("DIR.BUL/INSIDE.TXT"), "kept\r\n");
  RunResult r = Run(Control("", {Pair("T.TPL", "DIR.BUL")}));
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(ListDir(Tg("DIR.BUL")), std::vector<std::string>{"INSIDE.TXT"});
  EXPECT_EQ(ReadFile(Tg("DIR.BUL/INSIDE.TXT")), "kept\r\n");
  EXPECT_TRUE(HiddenFiles().empty());
  EXPECT_TRUE(HiddenFiles("DIR.BUL").empty());
}

}  // namespace
}  // namespace kavel::test
