// The board directory search and the first two lines of the control file.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "bbsfiles/bbsfiles.h"
#include "mkboard/boardwriter.h"
#include "pc/pc.h"
#include "support/board_dir.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ScopedCwd;
using test::ScopedEnv;
using test::WriteFile;

std::string S(const Text& t) { return std::string(View(t)); }

// The CONFIG.TG of a board whose DataPath is `dataPath`.
std::string ConfigWith(const std::string& dataPath) {
  board::Board b;
  b.dataPath = dataPath;
  return board::ConfigBytes(b);
}

// Drive C is a temporary directory with nothing on it yet; none of the
// variables that name the board directory is set.
class LocateBBSDirTest : public test::BoardDir {
 protected:
  ScopedEnv telegard{"TELEGARD", nullptr};
  ScopedEnv tg{"TG", nullptr};
  ScopedEnv bbs{"BBS", nullptr};
};

TEST_F(LocateBBSDirTest, FirstVariableNamingADirectoryWithConfigWins) {
  WriteFile(root_ / "TG/CONFIG.TG", ConfigWith(""));
  WriteFile(root_ / "OTHER/readme", "");
  ScopedEnv t1("TELEGARD", "C:\\OTHER");
  ScopedEnv t2("TG", "C:\\TG");
  ScopedEnv t3("BBS", "C:\\NOWHERE");
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
}

TEST_F(LocateBBSDirTest, TelegardWinsAndIsTakenAsItStands) {
  WriteFile(root_ / "TG/CONFIG.TG", ConfigWith(""));
  ScopedEnv t1("TELEGARD", "c:\\tg\\");
  ScopedEnv t2("TG", "C:\\OTHER");
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), "c:\\tg\\");
}

TEST_F(LocateBBSDirTest, UnsetVariablesLookInTheRootOfTheCurrentDrive) {
  WriteFile(root_ / "CONFIG.TG", ConfigWith(""));
  WriteFile(root_ / "WORK/x", "");
  ScopedCwd cwd(root_ / "WORK");
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), "\\");
}

TEST_F(LocateBBSDirTest, NoCandidateFallsBackToTheProgramDirectory) {
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), S(ProgramDir()));
#ifdef _WIN32
  EXPECT_EQ(S(BBSDir).back(), '\\');
#else
  EXPECT_EQ(S(BBSDir).back(), '/');
#endif
}

class ReadControlFileTest : public LocateBBSDirTest {
 protected:
  void SetUp() override {
    LocateBBSDirTest::SetUp();
    WriteBoard();  // C:\TG\, DataPath C:\TG\DATA\, no users
    WriteFile(root_ / "ENV/CONFIG.TG", board::ConfigBytes(board_));
  }
  SetupResult ReadControl(const std::string& bytes) {
    WriteFile(root_ / "TOP.CTL", bytes);
    ControlFileName = MakeText("C:\\TOP.CTL");
    return ReadControlFile();
  }
};

TEST_F(ReadControlFileTest, LineTwoWinsOverTheEnvironment) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  EXPECT_EQ(ReadControl("s20 & eA\r\n  c:\\tg  \r\nA.TPL A.BUL\r\n").stop, SetupStop::kReady);
  EXPECT_EQ(S(ListACS), "s20 & eA");
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
  EXPECT_EQ(S(SysConfig.DataPath), "C:\\TG\\DATA\\");
  EXPECT_TRUE(IsOpen(UserFile));
}

TEST_F(ReadControlFileTest, BlankLineTwoKeepsTheDirectoryFound) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  EXPECT_EQ(ReadControl("S10\r\n    \r\n").stop, SetupStop::kReady);
  EXPECT_EQ(S(BBSDir), "C:\\ENV\\");
}

// The two lines are the text reader's lines (its tests hold the whole
// table): a host line end ends one, and the first is cut at 255 with line
// two the next line.
TEST_F(ReadControlFileTest, ControlLinesAreTheTextReadersLines) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  EXPECT_EQ(ReadControl(std::string(300, 'S') + "\nC:\\TG\n").stop, SetupStop::kReady);
  EXPECT_EQ(S(ListACS), std::string(255, 'S'));
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
}

TEST_F(ReadControlFileTest, EmptyControlFileLeavesEverythingAsFound) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  EXPECT_EQ(ReadControl("").stop, SetupStop::kReady);
  EXPECT_EQ(ListACS.len, 0);
  EXPECT_EQ(S(BBSDir), "C:\\ENV\\");
}

TEST_F(ReadControlFileTest, CloseFilesClosesBoth) {
  LocateBBSDir();
  EXPECT_EQ(ReadControl("S10\r\nC:\\TG\r\n").stop, SetupStop::kReady);
  EXPECT_NO_FAILURE(CloseFiles());
  EXPECT_FALSE(IsOpen(UserFile));
  EXPECT_FALSE(IsOpen(ControlFile));
}

TEST_F(ReadControlFileTest, MissingUserFileStopsTheSetUpWithCode2) {
  WriteFile(root_ / "BARE/CONFIG.TG", ConfigWith("C:\\BARE\\"));
  LocateBBSDir();
  const SetupResult result = ReadControl("S10\r\nC:\\BARE\r\n");
  EXPECT_EQ(result.stop, SetupStop::kFailure);
  EXPECT_EQ(result.failure.code, 2);
  EXPECT_EQ(FailureLocation(), "C:\\BARE\\USERS.DAT");
}

TEST_F(ReadControlFileTest, MissingConfigStopsTheSetUpAsTheRunsOwnError) {
  LocateBBSDir();
  EXPECT_EQ(ReadControl("S10\r\nC:\\NOBOARD\r\n").stop, SetupStop::kNoConfig);
}

// The run's own stops end it as the PC did: the help screen and status 1.
TEST(EndSetupDeathTest, OwnStopsEndWithStatus1AndFailuresWithTheirCode) {
  EXPECT_EXIT(EndSetup({SetupStop::kNoConfig, {}}), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(EndSetup({SetupStop::kArgumentCount, {}}), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(EndSetup({SetupStop::kFailure, FailedAt(3, "C:\\X")}), ::testing::ExitedWithCode(3), "");
}

// The sysop's tools say where the board was found: LocateBBSDir tells which
// candidate it took.
TEST_F(LocateBBSDirTest, TellsWhichCandidateItTook) {
  WriteFile(root_ / "TG/CONFIG.TG", ConfigWith(""));
  EXPECT_EQ(LocateBBSDir(), BoardDirFrom::kProgramDir);
  {
    ScopedEnv t("BBS", "C:\\TG");
    EXPECT_EQ(LocateBBSDir(), BoardDirFrom::kBbs);
    ScopedEnv t2("TG", "C:\\TG");
    EXPECT_EQ(LocateBBSDir(), BoardDirFrom::kTg);
    ScopedEnv t1("TELEGARD", "C:\\TG");
    EXPECT_EQ(LocateBBSDir(), BoardDirFrom::kTelegard);
  }
}

TEST_F(LocateBBSDirTest, LineTwoReplacesTheDirectoryOnlyWhenItNamesOne) {
  BBSDir = MakeText("C:\\FOUND\\");
  EXPECT_FALSE(SettleBBSDir(MakeText("   ")));
  EXPECT_EQ(S(BBSDir), "C:\\FOUND\\");
  EXPECT_TRUE(SettleBBSDir(MakeText(" c:\\my bbs ")));
  EXPECT_EQ(S(BBSDir), "C:\\MYBBS\\");
  EXPECT_EQ(S(ControlFileNameOf(" run ctl.ctl")), "RUNCTL.CTL");
}

}  // namespace
}  // namespace kavel
