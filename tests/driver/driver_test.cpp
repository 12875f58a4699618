// The board directory search and the first two lines of the control file.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <string>

#include "bbsfiles/bbsfiles.h"
#include "platform/platform.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

std::string S(const Text& t) { return std::string(View(t)); }

// A CONFIG.TG of the right size whose DataPath is `dataPath`.
std::string ConfigBytes(const std::string& dataPath) {
  std::string bytes(7076, '\0');
  bytes[2] = static_cast<char>(dataPath.size());
  bytes.replace(3, dataPath.size(), dataPath);
  return bytes;
}

class LocateBBSDirTest : public test::ResetState {
 protected:
  TempDir dir;
  ScopedEnv telegard{"TELEGARD", nullptr};
  ScopedEnv tg{"TG", nullptr};
  ScopedEnv bbs{"BBS", nullptr};
  ScopedEnv driveC{"PELORVAN_DRIVE_C", dir.path().c_str()};
};

TEST_F(LocateBBSDirTest, FirstVariableNamingADirectoryWithConfigWins) {
  WriteFile(dir / "TG/CONFIG.TG", ConfigBytes(""));
  WriteFile(dir / "OTHER/readme", "");
  ScopedEnv t1("TELEGARD", "C:\\OTHER");
  ScopedEnv t2("TG", "C:\\TG");
  ScopedEnv t3("BBS", "C:\\NOWHERE");
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
}

TEST_F(LocateBBSDirTest, TelegardWinsAndIsTakenAsItStands) {
  WriteFile(dir / "TG/CONFIG.TG", ConfigBytes(""));
  ScopedEnv t1("TELEGARD", "c:\\tg\\");
  ScopedEnv t2("TG", "C:\\OTHER");
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), "c:\\tg\\");
}

TEST_F(LocateBBSDirTest, UnsetVariablesLookInTheRootOfTheCurrentDrive) {
  WriteFile(dir / "CONFIG.TG", ConfigBytes(""));
  WriteFile(dir / "WORK/x", "");
  ScopedCwd cwd(dir / "WORK");
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), "\\");
}

TEST_F(LocateBBSDirTest, NoCandidateFallsBackToTheProgramDirectory) {
  LocateBBSDir();
  EXPECT_EQ(S(BBSDir), S(ProgramDir()));
  EXPECT_EQ(S(BBSDir).back(), '/');
}

class ReadControlFileTest : public LocateBBSDirTest {
 protected:
  void SetUp() override {
    LocateBBSDirTest::SetUp();
    WriteFile(dir / "TG/CONFIG.TG", ConfigBytes("C:\\TG\\DATA\\"));
    WriteFile(dir / "TG/DATA/USERS.DAT", "");
    WriteFile(dir / "ENV/CONFIG.TG", ConfigBytes("C:\\TG\\DATA\\"));
  }
  void ReadControl(const std::string& bytes) {
    WriteFile(dir / "TOP.CTL", bytes);
    ControlFileName = MakeText("C:\\TOP.CTL");
    ReadControlFile();
  }
};

TEST_F(ReadControlFileTest, LineTwoWinsOverTheEnvironment) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  ReadControl("s20 & eA\r\n  c:\\tg  \r\nA.TPL A.BUL\r\n");
  EXPECT_EQ(S(ListACS), "s20 & eA");
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
  EXPECT_EQ(S(SysConfig.DataPath), "C:\\TG\\DATA\\");
  EXPECT_TRUE(IsOpen(UserFile));
}

TEST_F(ReadControlFileTest, BlankLineTwoKeepsTheDirectoryFound) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  ReadControl("S10\r\n    \r\n");
  EXPECT_EQ(S(BBSDir), "C:\\ENV\\");
}

TEST_F(ReadControlFileTest, FirstLineIsCutAt255AndLineTwoIsTheNextLine) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  ReadControl(std::string(300, 'S') + "\r\nC:\\TG\r\n");
  EXPECT_EQ(ListACS.len, 255);
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
}

TEST_F(ReadControlFileTest, HostLineEndsAreLineEnds) {
  LocateBBSDir();
  ReadControl("S10\nC:\\TG\n");
  EXPECT_EQ(S(ListACS), "S10");
  EXPECT_EQ(S(BBSDir), "C:\\TG\\");
}

TEST_F(ReadControlFileTest, EmptyControlFileLeavesEverythingAsFound) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  ReadControl("");
  EXPECT_EQ(ListACS.len, 0);
  EXPECT_EQ(S(BBSDir), "C:\\ENV\\");
}

TEST_F(ReadControlFileTest, CloseFilesClosesBoth) {
  LocateBBSDir();
  ReadControl("S10\r\nC:\\TG\r\n");
  CloseFiles();
  EXPECT_FALSE(IsOpen(UserFile));
  EXPECT_FALSE(IsOpen(ControlFile));
}

TEST_F(ReadControlFileTest, MissingUserFileEndsTheRunWithCode2) {
  WriteFile(dir / "BARE/CONFIG.TG", ConfigBytes("C:\\BARE\\"));
  LocateBBSDir();
  EXPECT_EXIT(ReadControl("S10\r\nC:\\BARE\r\n"), ::testing::ExitedWithCode(2), "");
}

TEST_F(ReadControlFileTest, MissingConfigIsAFatalError) {
  LocateBBSDir();
  EXPECT_EXIT(ReadControl("S10\r\nC:\\NOBOARD\r\n"), ::testing::ExitedWithCode(1), "");
}

// The sysop's tools say where the board was found: LocateBBSDir tells which
// candidate it took.
TEST_F(LocateBBSDirTest, TellsWhichCandidateItTook) {
  WriteFile(dir / "TG/CONFIG.TG", ConfigBytes(""));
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
