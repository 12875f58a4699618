// What only a Windows host has, run against pelorvan.exe through wine
// (scripts/test-windows): a bulletin on a drive letter no variable maps,
// read-only files, a bulletin another program holds open, and names with
// CP437 letters. Skipped when the program under test runs itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "e2e/two_bulletins.h"
#include "e2e/launched.h"
#include "support/support.h"

namespace kavel::test {
namespace {

const std::string kEarlier = "earlier bulletin\r\n";

class WindowsTest : public TwoBulletinTest {
 protected:
  void SetUp() override {
    if (!UnderLauncher()) GTEST_SKIP() << "pelorvan.exe only: scripts/test-windows runs these under wine";
    TwoBulletinTest::SetUp();
  }
};

// A letter no PELORVAN_DRIVE_ variable maps is the host's own drive: under
// wine Z: is the Linux root, so the test's directory is reached by its
// whole path there. A letter the host has no drive for is a missing path.
TEST_F(WindowsTest, UnmappedLetterIsTheHostsOwnDrive) {
  WriteFile(dir_ / "OUT/keep", "");
  const std::string onZ = LaunchedPath(dir_ / "OUT") + "\\Z.BUL";
  RunResult r = Run(Control("S10", {"C:\\TG\\T.TPL " + onZ}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, PipeGoodRun());
  EXPECT_EQ(ReadFile(dir_ / "OUT/Z.BUL"), kBulletin);
}

TEST_F(WindowsTest, LetterWithNoDriveIsAMissingPath) {
  RunResult r = Run(TwoBulletins("Q:\\OUT\\Q.BUL"));
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_EQ(r.output, PipeBanner() + "Runtime error 003 at Q:\\OUT\\Q.BUL.\n");
  EXPECT_EQ(Bulletin("FIRST.BUL"), kBulletin);
}

// Board files marked read-only (wine shows a file without write bits so)
// are read as any other: they are only ever opened for reading.
TEST_F(WindowsTest, ReadOnlyBoardFilesAreRead) {
  for (const char* name : {"CONFIG.TG", "CONFRENC.DAT", "USERS.DAT", "T.TPL"})
    ASSERT_EQ(chmod(Tg(name).c_str(), 0444), 0);
  RunResult r = Run(Control("S10", {Pair("T.TPL", "B.BUL")}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Bulletin("B.BUL"), kBulletin);
}

// A read-only bulletin is one the sysop keeps: it is not replaced.
TEST_F(WindowsTest, ReadOnlyBulletinIsRefused) {
  WriteFile(Tg("KEPT.BUL"), kEarlier);
  ASSERT_EQ(chmod(Tg("KEPT.BUL").c_str(), 0444), 0);
  ExpectRefused(Run(TwoBulletins("C:\\TG\\KEPT.BUL")), "C:\\TG\\KEPT.BUL");
  EXPECT_EQ(Bulletin("KEPT.BUL"), kEarlier);
}

// Another Windows program holding `path` (a Linux path) open for reading
// and sharing reading only, as a DOS program under DOSBox holds the
// bulletin it shows; it lets go when this is destroyed.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) {
    const char* launcher = std::getenv("KAVEL_PELORVAN_LAUNCHER");
    const char* holder = std::getenv("KAVEL_HOLDFILE");
    if (launcher == nullptr || holder == nullptr || *holder == '\0') return;
    const std::string windowsPath = LaunchedPath(path);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execl(launcher, launcher, holder, windowsPath.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
    close(out[0]);
    held_ = said.rfind("held", 0) == 0;  // its line may end in CR LF
    said_ = said;
  }
  ~HeldFile() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }
  const std::string& said() const { return said_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool held_ = false;
  std::string said_;
};

// The bulletin cannot be replaced while another program holds it: the run
// ends with 5 there and the bulletin keeps its earlier bytes.
TEST_F(WindowsTest, BulletinHeldByAnotherProgramIsKept) {
  if (std::getenv("KAVEL_HOLDFILE") == nullptr) GTEST_SKIP() << "KAVEL_HOLDFILE names no holdfile.exe";
  WriteFile(Tg("HELD.BUL"), kEarlier);
  RunResult r;
  {
    HeldFile held(Tg("HELD.BUL"));
    ASSERT_TRUE(held.held()) << held.said();
    r = Run(TwoBulletins("C:\\TG\\HELD.BUL"));
  }
  ExpectRefused(r, "C:\\TG\\HELD.BUL");
  EXPECT_EQ(Bulletin("HELD.BUL"), kEarlier);
}

// The bulletin folder swapped, while a bulletin in it is being written,
// for a link to the data folder (mv BULLETIN BULLETIN.OLD; ln -s DATA
// BULLETIN): the bulletin named USERS.DAT there never replaces the board's
// USERS.DAT, and nothing is left in the data folder. The bulletin is moved
// by handle into the folder that was checked; on Windows it lands in
// BULLETIN.OLD, while wine moves it by that folder's path as it was when
// opened, which now leads into DATA: there the move is refused (the board's
// USERS.DAT is open, or the temporary is not there), the run ends with 5
// or 2 at the bulletin and BULLETIN.OLD keeps its earlier file.
// (A junction instead of the link is for Windows alone: wine makes none.)
TEST_F(WindowsTest, ABulletinFolderSwappedMidRunSendsTheBulletinNowhereElse) {
  MakeBoard("datapath C:\\TG\\DATA\\\ndatadir DATA\n"
            "user name=\"ALICE\" sl=30 posts=10 calls=1\nuser name=\"BOB\" sl=30 posts=20 calls=1\n");
  std::string longTemplate;
  std::string longBulletin;
  for (int i = 0; i < 100000; ++i) {
    longTemplate += kTemplate;
    longBulletin += kBulletin;
  }
  WriteTemplate("LONG.TPL", longTemplate);
  WriteFile(Tg("BULLETIN/USERS.DAT"), kEarlier);
  const std::string folder = Tg("BULLETIN");
  bool swapped = false;
  RunOptions options;
  options.signalWhen = [&](int) {
    if (!swapped && !HiddenFiles("BULLETIN").empty()) {
      swapped = rename(folder.c_str(), (folder + ".OLD").c_str()) == 0 &&
                symlink(Tg("DATA").c_str(), folder.c_str()) == 0;
    }
    return false;
  };
  const RunResult r = Run(Control("S10", {"C:\\TG\\LONG.TPL C:\\TG\\BULLETIN\\USERS.DAT"}), options);
  ASSERT_TRUE(swapped) << "the run wrote its bulletin before the swap";
  EXPECT_TRUE(HiddenFiles("DATA").empty()) << HiddenFiles("DATA")[0];
  if (r.status == 0) {
    EXPECT_EQ(ReadFile(Tg("BULLETIN.OLD/USERS.DAT")), longBulletin);
  } else {
    EXPECT_TRUE(r.status == 2 || r.status == 5) << r.status;
    EXPECT_EQ(r.output, PipeBanner() + "Runtime error 00" + std::to_string(r.status) +
                            " at C:\\TG\\BULLETIN\\USERS.DAT.\n");
    EXPECT_EQ(ReadFile(Tg("BULLETIN.OLD/USERS.DAT")), kEarlier);
  }
}

// Name bytes are CP437: "\x8E" is "Ä", a file Windows (and so the Linux
// side of wine) names with that letter; bulletins and templates alike.
TEST_F(WindowsTest, CP437LettersInNames) {
  WriteFile(Tg("\xC3\x84" "RGER.TPL"), kTemplate);  // ÄRGER.TPL in UTF-8 on the Linux side
  RunResult r = Run(Control("S10", {"C:\\TG\\\x8ERGER.TPL C:\\TG\\M\x94VE.BUL"}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(Tg("M\xC3\xB6VE.BUL")), kBulletin);  // MöVE.BUL
}

// A drive's folder whose name holds a letter CP437 lacks ("\u017B", which
// wine's UTF-8 side spells C5 BB) is a drive as any other: the bulletin is
// written there, and the notes name the folder with its letter, in UTF-8.
TEST_F(WindowsTest, DriveFolderNamedWithALetterCp437Lacks) {
  const std::string folder = dir_ / "\xC5\xBB" "ANETA";
  WriteFile(folder + "/keep", "");
  RunOptions options;
  options.env.push_back({"PELORVAN_DRIVE_D", folder});
  RunResult r = Run(Control("S10", {"C:\\TG\\T.TPL D:\\Z.BUL"}), options);
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, PipeGoodRun());
  EXPECT_EQ(ReadFile(folder + "/Z.BUL"), kBulletin);

  r = Run(Control("S10", {"C:\\TG\\T.TPL D:\\NOPE\\X.BUL"}), options);
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_EQ(r.errors, "pelorvan: cannot create D:\\NOPE\\X.BUL (" + folder + "/NOPE/X.BUL): path not found\n");

  options.env.back().second = folder + "/GONE";
  r = Run(Control("S10", {"C:\\TG\\T.TPL D:\\X.BUL"}), options);
  EXPECT_EQ(r.status, 3) << r.output;
  EXPECT_EQ(r.errors, "pelorvan: cannot create D:\\X.BUL (" + folder + "/GONE/X.BUL): path not found\n"
                      "pelorvan: PELORVAN_DRIVE_D=" + folder + "/GONE names no folder: there is no such folder\n");
}

// The words are the command line's own text, not the C runtime's reading
// of it. Wine hands the Linux argument a"b over as the text a\"b (quoted
// for the runtime, which reads it back as a"b); the program takes that
// text as it stands, backslash and quote included.
TEST(WindowsCommandLine, WordsAreTheCommandLineAsItStands) {
  if (!UnderLauncher()) GTEST_SKIP() << "pelorvan.exe only: scripts/test-windows runs these under wine";
  TempDir dir;
  RunResult r = RunProgram({"a\"b"}, {.cwd = dir.path(), .separateStderr = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\xE2\x96\xA0 ERROR   - Couldn't find A\\\"B"), std::string::npos) << r.output;
  EXPECT_EQ(r.errors.rfind("pelorvan: couldn't find the control file: A\\\"B (", 0), 0u) << r.errors;
}

}  // namespace
}  // namespace kavel::test
