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
  RunSetup setup_;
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
  LocateBBSDir(setup_);
  EXPECT_EQ(S(setup_.boardDir), "C:\\TG\\");
}

TEST_F(LocateBBSDirTest, TelegardWinsAndIsTakenAsItStands) {
  WriteFile(root_ / "TG/CONFIG.TG", ConfigWith(""));
  ScopedEnv t1("TELEGARD", "c:\\tg\\");
  ScopedEnv t2("TG", "C:\\OTHER");
  LocateBBSDir(setup_);
  EXPECT_EQ(S(setup_.boardDir), "c:\\tg\\");
}

TEST_F(LocateBBSDirTest, UnsetVariablesLookInTheRootOfTheCurrentDrive) {
  WriteFile(root_ / "CONFIG.TG", ConfigWith(""));
  WriteFile(root_ / "WORK/x", "");
  ScopedCwd cwd(root_ / "WORK");
  LocateBBSDir(setup_);
  EXPECT_EQ(S(setup_.boardDir), "\\");
}

TEST_F(LocateBBSDirTest, NoCandidateFallsBackToTheProgramDirectory) {
  LocateBBSDir(setup_);
  EXPECT_EQ(S(setup_.boardDir), S(ProgramDir()));
#ifdef _WIN32
  EXPECT_EQ(S(setup_.boardDir).back(), '\\');
#else
  EXPECT_EQ(S(setup_.boardDir).back(), '/');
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
    setup_.controlFileName = MakeText("C:\\TOP.CTL");
    return ReadControlFile(setup_);
  }
};

TEST_F(ReadControlFileTest, LineTwoWinsOverTheEnvironment) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir(setup_);
  EXPECT_EQ(ReadControl("s20 & eA\r\n  c:\\tg  \r\nA.TPL A.BUL\r\n").stop, SetupStop::kReady);
  EXPECT_EQ(S(setup_.listAcs), "s20 & eA");
  EXPECT_EQ(S(setup_.boardDir), "C:\\TG\\");
  EXPECT_EQ(S(SysConfig.DataPath), "C:\\TG\\DATA\\");
  EXPECT_TRUE(IsOpen(UserFile.file));
}

TEST_F(ReadControlFileTest, BlankLineTwoKeepsTheDirectoryFound) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir(setup_);
  EXPECT_EQ(ReadControl("S10\r\n    \r\n").stop, SetupStop::kReady);
  EXPECT_EQ(S(setup_.boardDir), "C:\\ENV\\");
}

// The two lines are the text reader's lines (its tests hold the whole
// table): a host line end ends one, and the first is cut at 255 with line
// two the next line.
TEST_F(ReadControlFileTest, ControlLinesAreTheTextReadersLines) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir(setup_);
  EXPECT_EQ(ReadControl(std::string(300, 'S') + "\nC:\\TG\n").stop, SetupStop::kReady);
  EXPECT_EQ(S(setup_.listAcs), std::string(255, 'S'));
  EXPECT_EQ(S(setup_.boardDir), "C:\\TG\\");
}

TEST_F(ReadControlFileTest, EmptyControlFileLeavesEverythingAsFound) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir(setup_);
  EXPECT_EQ(ReadControl("").stop, SetupStop::kReady);
  EXPECT_EQ(setup_.listAcs.len, 0);
  EXPECT_EQ(S(setup_.boardDir), "C:\\ENV\\");
}

TEST_F(ReadControlFileTest, CloseFilesClosesBoth) {
  LocateBBSDir(setup_);
  EXPECT_EQ(ReadControl("S10\r\nC:\\TG\r\n").stop, SetupStop::kReady);
  EXPECT_NO_FAILURE(CloseFiles(setup_));
  EXPECT_FALSE(IsOpen(UserFile.file));
  EXPECT_FALSE(IsOpen(setup_.controlFile));
}

TEST_F(ReadControlFileTest, MissingUserFileStopsTheSetUpWithCode2) {
  WriteFile(root_ / "BARE/CONFIG.TG", ConfigWith("C:\\BARE\\"));
  LocateBBSDir(setup_);
  const SetupResult result = ReadControl("S10\r\nC:\\BARE\r\n");
  EXPECT_EQ(result.stop, SetupStop::kFailure);
  EXPECT_EQ(result.failure.code, 2);
  EXPECT_EQ(FailureLocation(), "C:\\BARE\\USERS.DAT");
}

TEST_F(ReadControlFileTest, MissingConfigStopsTheSetUpAsTheRunsOwnError) {
  LocateBBSDir(setup_);
  EXPECT_EQ(ReadControl("S10\r\nC:\\NOBOARD\r\n").stop, SetupStop::kNoConfig);
}

// The run's own stops end it as the PC did: the help screen and status 1.
TEST(EndSetupDeathTest, OwnStopsEndWithStatus1AndFailuresWithTheirCode) {
  RunSetup setup;
  EXPECT_EXIT(EndSetup({SetupStop::kNoConfig, {}}, setup), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(EndSetup({SetupStop::kArgumentCount, {}}, setup), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(EndSetup({SetupStop::kFailure, FailedAt(3, "C:\\X")}, setup), ::testing::ExitedWithCode(3), "");
}

// The sysop's tools say where the board was found: LocateBBSDir tells which
// candidate it took.
TEST_F(LocateBBSDirTest, TellsWhichCandidateItTook) {
  WriteFile(root_ / "TG/CONFIG.TG", ConfigWith(""));
  EXPECT_EQ(LocateBBSDir(setup_), BoardDirFrom::kProgramDir);
  {
    ScopedEnv t("BBS", "C:\\TG");
    EXPECT_EQ(LocateBBSDir(setup_), BoardDirFrom::kBbs);
    ScopedEnv t2("TG", "C:\\TG");
    EXPECT_EQ(LocateBBSDir(setup_), BoardDirFrom::kTg);
    ScopedEnv t1("TELEGARD", "C:\\TG");
    EXPECT_EQ(LocateBBSDir(setup_), BoardDirFrom::kTelegard);
  }
}

TEST_F(LocateBBSDirTest, LineTwoReplacesTheDirectoryOnlyWhenItNamesOne) {
  setup_.boardDir = MakeText("C:\\FOUND\\");
  EXPECT_FALSE(SettleBBSDir(MakeText("   "), setup_.boardDir));
  EXPECT_EQ(S(setup_.boardDir), "C:\\FOUND\\");
  EXPECT_TRUE(SettleBBSDir(MakeText(" c:\\my bbs "), setup_.boardDir));
  EXPECT_EQ(S(setup_.boardDir), "C:\\MYBBS\\");
  EXPECT_EQ(S(ControlFileNameOf(" run ctl.ctl")), "RUNCTL.CTL");
}

}  // namespace
}  // namespace kavel
