// kavel.exe, the companion program's Windows build, run through wine
// (scripts/test-windows names it in KAVEL_KAVEL_EXE) against the Linux
// kavel: the same bytes through a pipe, /? as help, and the advice a
// Windows sysop can follow; on a console (under wine, a pseudo-terminal
// becomes one), colours and glyphs drawn rather than printed as text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "e2e/launched.h"
#include "support/run.h"
#include "support/support.h"

namespace kavel::test {
namespace {

// A bulletin with line drawing (CP437) and colour codes: light cyan "Top",
// yellow " ten".
const std::string kBulletin = "\xC9\xCD\xCD\xBB |11Top|14 ten\r\n\xBA ok \xBA\r\n";
const std::string kBoxTop = "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97";  // "╔══╗" in UTF-8

class WindowsKavelTest : public BoardRunTest {
 protected:
  void SetUp() override {
    const char* exe = std::getenv("KAVEL_KAVEL_EXE");
    if (!UnderLauncher() || exe == nullptr) GTEST_SKIP() << "kavel.exe only: scripts/test-windows runs these under wine";
    exe_ = exe;
    MakeBoard("user name=\"JOHN SMITH\" sl=30 posts=42 calls=1\n");
    WriteFile(dir_ / "T.BUL", kBulletin);
  }

  // kavel.exe with `args` through the launcher, or the Linux kavel; in the
  // test's directory with drive C: mapped.
  RunResult Windows(const std::vector<std::string>& args, RunOptions options = {}) {
    std::vector<std::string> all = {exe_};
    all.insert(all.end(), args.begin(), args.end());
    options.program = std::getenv("KAVEL_PELORVAN_LAUNCHER");
    return In(all, options);
  }
  RunResult Linux(const std::vector<std::string>& args, RunOptions options = {}) {
    options.program = KAVEL_KAVEL;
    return In(args, options);
  }

 private:
  RunResult In(const std::vector<std::string>& args, RunOptions options) {
    options.cwd = dir_.path();
    bool mapped = false;  // a test's own mapping of C: stands
    for (const auto& [name, value] : options.env) mapped = mapped || name == "PELORVAN_DRIVE_C";
    if (!mapped) options.env.push_back({"PELORVAN_DRIVE_C", dir_ / "C"});
    options.separateStderr = true;
    return RunProgram(args, options);
  }
  std::string exe_;
};

// Through a pipe kavel.exe writes what the Linux kavel writes, byte for
// byte: UTF-8, LF line ends (no CR added), no colour sequences; the help
// and the version alike.
TEST_F(WindowsKavelTest, ThroughAPipeTheBytesAreTheLinuxOnes) {
  const std::vector<std::vector<std::string>> cases = {
      {"show", "T.BUL"}, {"show", "--format=html", "T.BUL"}, {"show", "--format=ans", "T.BUL"},
      {"--help"}, {"show", "--help"}, {"--version"}};
  for (const auto& args : cases) {
    const RunResult linux = Linux(args);
    const RunResult windows = Windows(args);
    EXPECT_EQ(windows.status, linux.status) << args[0] << " " << args.back();
    EXPECT_EQ(windows.output, linux.output) << args[0] << " " << args.back();
    EXPECT_EQ(windows.errors, "") << args[0] << " " << args.back();
  }
  EXPECT_EQ(Windows({"show", "T.BUL"}).output, kBoxTop + " Top ten\n\xE2\x95\x91 ok \xE2\x95\x91\n");
}

// A Windows path of the file is shown too, also on a letter that a
// variable maps (as a DOS name, Z:\... there is another file, which does
// not exist).
TEST_F(WindowsKavelTest, ShowTakesAWindowsPath) {
  const RunResult r = Windows({"show", LaunchedPath(dir_ / "T.BUL")}, {.env = {{"PELORVAN_DRIVE_Z", dir_ / "C"}}});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, kBoxTop + " Top ten\n\xE2\x95\x91 ok \xE2\x95\x91\n");
}

// "/?" is help, as --help, for the program and for each command.
TEST_F(WindowsKavelTest, SlashQuestionMarkIsHelp) {
  const RunResult help = Windows({"/?"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output, Linux({"--help"}).output);
  const RunResult checkHelp = Windows({"check", "/?"});
  EXPECT_EQ(checkHelp.status, 0);
  EXPECT_EQ(checkHelp.output, Linux({"check", "--help"}).output);
}

// The Windows build has no PNG pictures: it says so and offers the page.
TEST_F(WindowsKavelTest, PngSaysTheWindowsWay) {
  const RunResult r = Windows({"show", "--format=png", "--output=T.PNG", "T.BUL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors,
            "kavel: the Windows build of kavel makes no png pictures (it has no libansilove).\n"
            "--format=html --output=PAGE.html writes the same screen as a page in the VGA\n"
            "palette; kavel on Linux makes the picture.\n");
  EXPECT_FALSE(PathExists(dir_ / "T.PNG"));
}

// A UTF-8 template: kavel check gives the conversion in Windows
// PowerShell, through code page 437 itself.
TEST_F(WindowsKavelTest, CheckSuggestsTheConversionInPowerShell) {
  WriteTemplate("T.TPL", "\xE2\x95\x94\xE2\x95\x90 Top ~PN01\r\n");
  WriteFile(dir_ / "RUN.CTL", Control("", {Pair("T.TPL", "T.BUL")}));
  const RunResult r = Windows({"check", "RUN.CTL"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("C:\\TG\\T.TPL: problem: the text is UTF-8, not CP437: callers see two or three odd "
                          "characters for each of its 2 non-ASCII characters (convert it in PowerShell: "
                          "Set-Content -Encoding Byte NEW.TPL -Value ([Text.Encoding]::GetEncoding(437).GetBytes("
                          "(Get-Content -Raw -Encoding UTF8 OLD.TPL))))\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("iconv"), std::string::npos);
}

// The preview's scratch directory is a host path: with drive C: mapped to
// the board, as the README maps it, and the temporary directory on wine's
// own C:, the preview is made there, not sent through the mapping.
TEST_F(WindowsKavelTest, PreviewsTemporaryDirectoryNeverGoesThroughTheMapping) {
  WriteTemplate("T.TPL", "Top ~PN01\r\n");
  WriteFile(dir_ / "RUN.CTL", Control("", {Pair("T.TPL", "T.BUL")}));
  const RunResult r = Windows({"preview", "RUN.CTL"}, {.env = {{"PELORVAN_DRIVE_C", LaunchedPath(dir_ / "C")}}});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.output, "== C:\\TG\\T.BUL (from C:\\TG\\T.TPL)\nTop John Smith\n");
  EXPECT_FALSE(PathExists(Tg("T.BUL")));
  // Nor is the directory left in wine's own temporary folder.
  if (const char* prefix = std::getenv("WINEPREFIX")) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::string(prefix) + "/drive_c/users", std::filesystem::directory_options::skip_permission_denied,
             error))
      EXPECT_NE(entry.path().filename().string().rfind("kavel-preview-", 0), 0u) << entry.path();
  }
}

// --output is a host path too: on a letter a variable maps, the file is
// the Windows one, not the mapped one.
TEST_F(WindowsKavelTest, OutputIsAHostPath) {
  const RunResult r = Windows({"show", "--format=txt", "--output=" + LaunchedPath(dir_ / "OUT.TXT"), "T.BUL"},
                              {.env = {{"PELORVAN_DRIVE_Z", dir_ / "C"}}});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(ReadFile(dir_ / "OUT.TXT"), kBoxTop + " Top ten\n\xE2\x95\x91 ok \xE2\x95\x91\n");
  EXPECT_FALSE(PathExists(dir_ / ("C" + dir_.path() + "/OUT.TXT")));
  // And what the run would refuse is refused: a folder.
  std::filesystem::create_directories(dir_ / "SUB");
  const RunResult folder = Windows({"show", "--output=" + LaunchedPath(dir_ / "SUB"), "T.BUL"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.errors.find("access denied: not a regular file"), std::string::npos) << folder.errors;
}

// On a console the bulletin is drawn: the glyphs as glyphs and the colours
// as colours, with no sequence printed as text. (What reaches the
// pseudo-terminal is wine's own rendering of its console, so the test
// reads the text and the colours it shows, not the program's bytes.)
TEST_F(WindowsKavelTest, OnAConsoleColoursAndGlyphsAreDrawn) {
  const RunResult r = Windows({"show", "T.BUL"}, {.terminal = true});
  EXPECT_EQ(r.status, 0);
  const std::string shown = std::regex_replace(r.output, std::regex("\x1b\\[\\?25[lh]"), "");
  const std::string text = std::regex_replace(shown, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
  EXPECT_NE(text.find(kBoxTop + " Top ten"), std::string::npos) << text;
  EXPECT_NE(text.find("\xE2\x95\x91 ok \xE2\x95\x91"), std::string::npos) << text;
  EXPECT_EQ(text.find('['), std::string::npos) << "a colour sequence printed as text: " << text;
  EXPECT_NE(shown.find("96;40mTop"), std::string::npos) << "light cyan on black";
  EXPECT_NE(shown.find("93;40m ten"), std::string::npos) << "yellow on black";
}

}  // namespace
}  // namespace kavel::test
