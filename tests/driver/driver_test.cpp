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

// The two lines are the text reader's lines (its tests hold the whole
// table): a host line end ends one, and the first is cut at 255 with line
// two the next line.
TEST_F(ReadControlFileTest, ControlLinesAreTheTextReadersLines) {
  ScopedEnv t1("TELEGARD", "C:\\ENV");
  LocateBBSDir();
  ReadControl(std::string(300, 'S') + "\nC:\\TG\n");
  EXPECT_EQ(S(ListACS), std::string(255, 'S'));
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

}  // namespace
}  // namespace kavel
