// The notes on standard error, on the real program: for each problem the
// exact line (the DOS name as built, its host path, the reason in words),
// the exit status it leaves unchanged, PELORVAN_QUIET, and where the notes
// stand: after the screen's last byte, through a pipe and on a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/board_run.h"
#include "e2e/launched.h"
#include "support/notes_check.h"
#include "support/support.h"
#include "support/vt.h"

namespace kavel::test {
namespace {

namespace fs = std::filesystem;

const std::string kJohn = "user name=\"JOHN SMITH\" sl=30 posts=42 calls=1\n";


struct NoteCase {
  const char* title;
  std::vector<std::string> pairs;  // the pair lines, from line 3 on
  std::function<void(const std::string& dir)> prepare = nullptr;  // given the test's directory
  std::vector<std::pair<std::string, std::string>> env = {};  // values expanded as in At
  int status = 0;
  std::string errors;          // standard error, "{dir}" and "{program}" as in At
  std::string control = "";    // the whole control file instead of the pairs
  long fileSizeLimit = -1;
  long openFileLimit = -1;
  bool needsRoot = false;
  // The sanitizers' runtime needs descriptors of its own to check a call.
  bool notUnderSanitizers = false;
};

void PrintTo(const NoteCase& c, std::ostream* os) { *os << c.title; }

class NoteTest : public BoardRunTest, public ::testing::WithParamInterface<NoteCase> {
 protected:
  void SetUp() override {
    if (UnderLauncher()) {
      const NoteCase& c = GetParam();
      const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
      if (suite.starts_with("DriveMapping/")) GTEST_SKIP() << kNoDriveNotesUnderLauncher;
      if (c.needsRoot) GTEST_SKIP() << kNoUnixFilesUnderLauncher;
      if (c.fileSizeLimit >= 0) GTEST_SKIP() << kNoFullDiskUnderLauncher;
      if (c.openFileLimit >= 0) GTEST_SKIP() << kNoOpenFileLimitUnderLauncher;
    }
    MakeBoard(kJohn);
    WriteTemplate("T.TPL", "~PN01\r\n");
  }

  RunResult RunTheCase(RunOptions options = {}) {
    const NoteCase& c = GetParam();
    if (c.prepare && !prepared_) c.prepare(dir_.path());
    prepared_ = true;
    for (const auto& [name, value] : c.env) options.env.push_back({name, At(value)});
    options.fileSizeLimit = c.fileSizeLimit;
    options.openFileLimit = c.openFileLimit;
    return Run(c.control.empty() ? Control("", c.pairs) : c.control, options);
  }

  bool prepared_ = false;
};

// `notes` as a terminal shows them: each line end is CR LF.
std::string OnTerminal(const std::string& notes) {
  std::string out;
  for (char c : notes) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Through a pipe: the status is the run's own, the notes are exactly these.
TEST_P(NoteTest, WritesTheNotes) {
  const NoteCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs a file of another user, made as root";
  if (c.notUnderSanitizers && kSanitized) GTEST_SKIP() << "the sanitizers need more open files";
  RunResult r = RunTheCase();
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_EQ(r.errors, At(c.errors));
}

// Under a terminal that has standard error too: the picture byte for byte
// as without the notes, then the notes.
TEST_P(NoteTest, UnderATerminalTheNotesFollowThePicture) {
  if (UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  const NoteCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs a file of another user, made as root";
  if (c.notUnderSanitizers && kSanitized) GTEST_SKIP() << "the sanitizers need more open files";
  RunResult screen = RunTheCase({.terminal = true, .separateStderr = true});
  RunResult r = RunTheCase({.terminal = true});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(screen.errors, At(c.errors));
  EXPECT_EQ(r.output, screen.output + OnTerminal(At(c.errors)));
}

// PELORVAN_QUIET=1 leaves out the warnings and nothing else.
TEST_P(NoteTest, QuietKeepsOnlyTheErrors) {
  const NoteCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs a file of another user, made as root";
  if (c.notUnderSanitizers && kSanitized) GTEST_SKIP() << "the sanitizers need more open files";
  RunResult r = RunTheCase({.env = {{"PELORVAN_QUIET", "1"}}});
  EXPECT_EQ(r.status, c.status);
  if (c.status == 0) {
    EXPECT_EQ(r.errors, "") << "a complete run has warnings only";
  } else {
    // The error notes are the last ones: the run ends at its error.
    const std::string all = At(c.errors);
    EXPECT_TRUE(all.ends_with(r.errors)) << r.errors;
    EXPECT_NE(r.errors, "");
  }
}

void Remove(const std::string& path) { fs::remove_all(path); }

INSTANTIATE_TEST_SUITE_P(
    RunTimeErrors, NoteTest,
    ::testing::Values(
        NoteCase{.title = "FileNotFound",
                 .pairs = {Pair("T.TPL", "T.BUL")},
                 .prepare = [](const std::string& dir) { Remove(dir + "/C/TG/USERS.DAT"); },
                 .status = 2,
                 .errors = "pelorvan: cannot open C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT): file not found\n"},
        NoteCase{.title = "PathNotFound",
                 .pairs = {Pair("T.TPL", "NOPE\\X.BUL")},
                 .status = 3,
                 .errors = "pelorvan: cannot create C:\\TG\\NOPE\\X.BUL ({dir}/C/TG/NOPE/X.BUL): path not found\n"},
        // Standard input, output and error, the control file: no room for CONFIG.TG.
        NoteCase{.title = "TooManyOpenFiles",
                 .pairs = {Pair("T.TPL", "T.BUL")},
                 .status = 4,
                 .errors = "pelorvan: cannot open C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG): too many open files\n",
                 .openFileLimit = 4,
                 .notUnderSanitizers = true},
        NoteCase{.title = "BulletinIsADirectory",
                 .pairs = {Pair("T.TPL", "DIR.BUL")},
                 .prepare = [](const std::string& dir) { fs::create_directories(dir + "/C/TG/DIR.BUL"); },
                 .status = 5,
                 .errors = "pelorvan: cannot create C:\\TG\\DIR.BUL ({dir}/C/TG/DIR.BUL): access denied: not a "
                           "regular file (a directory, device, FIFO or socket)\n"},
        NoteCase{.title = "BulletinIsTheUserFile",
                 .pairs = {Pair("T.TPL", "users.dat")},
                 .status = 5,
                 .errors = "pelorvan: cannot create C:\\TG\\USERS.DAT ({dir}/C/TG/USERS.DAT): access denied: it is "
                           "the control file or one of the board's own files, which are never written\n"},
        NoteCase{.title = "AnotherUsersLink",
                 .pairs = {Pair("T.TPL", "LINK.BUL")},
                 .prepare =
                     [](const std::string& dir) {
                       const std::string link = dir + "/C/TG/LINK.BUL";
                       fs::create_symlink("ELSEWHERE.BUL", link);
                       // An owner with no account: the note gives the number alone.
                       if (geteuid() == 0) {
                         ASSERT_EQ(lchown(link.c_str(), 4242, 4242), 0);
                       }
                     },
                 .status = 5,
                 .errors = "pelorvan: cannot create C:\\TG\\LINK.BUL ({dir}/C/TG/LINK.BUL): access denied: the "
                           "symbolic link {dir}/C/TG/LINK.BUL on the way belongs to another user (uid 4242)\n",
                 .needsRoot = true},
        NoteCase{.title = "RecordCutShort",
                 .pairs = {Pair("T.TPL", "T.BUL")},
                 .prepare = [](const std::string& dir) { fs::resize_file(dir + "/C/TG/CONFIG.TG", 7075); },
                 .status = 100,
                 .errors = "pelorvan: cannot read C:\\TG\\CONFIG.TG ({dir}/C/TG/CONFIG.TG): disk read error (the "
                           "file ends inside a record)\n"},
        NoteCase{.title = "FileSizeLimit",
                 .pairs = {Pair("T.TPL", "T.BUL")},
                 .status = 101,
                 .errors = "pelorvan: cannot write C:\\TG\\T.BUL ({dir}/C/TG/T.BUL): disk write error: the "
                           "file-size limit (ulimit -f) was reached\n",
                 .fileSizeLimit = 0},
        // The limit falls inside the bulletin: the write that reaches it is
        // cut short, and the next one is refused. The file-size limit all
        // the same, not a full disk.
        NoteCase{.title = "FileSizeLimitInsideTheBulletin",
                 .pairs = {Pair("T.TPL", "T.BUL")},
                 .prepare = [](const std::string& dir) { WriteFile(dir + "/C/TG/T.TPL", std::string(3000, 'x')); },
                 .status = 101,
                 .errors = "pelorvan: cannot write C:\\TG\\T.BUL ({dir}/C/TG/T.BUL): disk write error: the "
                           "file-size limit (ulimit -f) was reached\n",
                 .fileSizeLimit = 100}),
    [](const auto& info) { return info.param.title; });

INSTANTIATE_TEST_SUITE_P(
    DriveMapping, NoteTest,
    ::testing::Values(
        NoteCase{.title = "DriveNotMapped",
                 .pairs = {Pair("T.TPL", "T.BUL"), "C:\\TG\\T.TPL D:\\X.BUL"},
                 .status = 3,
                 .errors = "pelorvan: cannot create D:\\X.BUL (drive D: is not mapped): path not found\n"
                           "pelorvan: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands "
                           "for D:\n"},
        NoteCase{.title = "VariableInLowerCase",
                 .pairs = {"C:\\TG\\T.TPL d:\\X.BUL"},
                 .env = {{"pelorvan_drive_d", "/tmp"}},
                 .status = 3,
                 .errors = "pelorvan: cannot create D:\\X.BUL (drive D: is not mapped): path not found\n"
                           "pelorvan: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands "
                           "for D: (pelorvan_drive_d is set, but the name is read in capitals only)\n"},
        NoteCase{.title = "VariableEmpty",
                 .pairs = {"C:\\TG\\T.TPL D:\\X.BUL"},
                 .env = {{"PELORVAN_DRIVE_D", ""}},
                 .status = 3,
                 .errors = "pelorvan: cannot create D:\\X.BUL (drive D: is not mapped): path not found\n"
                           "pelorvan: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands "
                           "for D: (it is set, but empty)\n"},
        NoteCase{.title = "VariableNamingNothing",
                 .pairs = {"C:\\TG\\T.TPL D:\\X.BUL"},
                 .env = {{"PELORVAN_DRIVE_D", "NOWHERE"}},
                 .status = 3,
                 .errors = "pelorvan: cannot create D:\\X.BUL ({dir}/NOWHERE/X.BUL): path not found\n"
                           "pelorvan: PELORVAN_DRIVE_D=NOWHERE (from {dir}) names no directory: there is no such "
                           "directory\n"},
        NoteCase{.title = "VariableNamingAFile",
                 .pairs = {"C:\\TG\\T.TPL D:\\X.BUL"},
                 .prepare = [](const std::string& dir) { WriteFile(dir + "/FILE", "not a directory"); },
                 .env = {{"PELORVAN_DRIVE_D", "FILE"}},
                 .status = 3,
                 .errors = "pelorvan: cannot create D:\\X.BUL ({dir}/FILE/X.BUL): path not found\n"
                           "pelorvan: PELORVAN_DRIVE_D=FILE (from {dir}) names no directory: it is not a directory\n"},
        // Every place searched for CONFIG.TG, with the variable or line
        // that gave it; a drive named there that has no mapping is told.
        NoteCase{.title = "EveryPlaceSearchedForTheBoard",
                 .env = {{"TELEGARD", "NOWHERE"}, {"TG", "D:\\TG"}},
                 .status = 1,
                 .errors = "pelorvan: couldn't find CONFIG.TG (TELEGARD=NOWHERE): NOWHERE\\CONFIG.TG "
                           "({dir}/NOWHERE/CONFIG.TG)\n"
                           "pelorvan: couldn't find CONFIG.TG (TG=D:\\TG): D:\\TG\\CONFIG.TG (drive D: is not "
                           "mapped)\n"
                           "pelorvan: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands "
                           "for D:\n"
                           "pelorvan: couldn't find CONFIG.TG (BBS not set): \\CONFIG.TG (/CONFIG.TG)\n"
                           "pelorvan: couldn't find CONFIG.TG (the program's directory): {program}CONFIG.TG ({program}CONFIG.TG)\n",
                 .control = "\r\n\r\n"},
        // "\" is the root of the current drive: E:, which holds the working directory.
        NoteCase{.title = "RootOfTheCurrentDrive",
                 .env = {{"PELORVAN_DRIVE_E", "{dir}"}, {"BBS", "\\BBS"}},
                 .status = 1,
                 .errors = "pelorvan: couldn't find CONFIG.TG (TELEGARD not set, TG not set): \\CONFIG.TG "
                           "({dir}/CONFIG.TG)\n"
                           "pelorvan: couldn't find CONFIG.TG (BBS=\\BBS): \\BBS\\CONFIG.TG ({dir}/BBS/CONFIG.TG)\n"
                           "pelorvan: couldn't find CONFIG.TG (the program's directory): {program}CONFIG.TG ({program}CONFIG.TG)\n",
                 .control = "\r\n\r\n"}),
    [](const auto& info) { return info.param.title; });

// Notepad's UTF-8 mark before line 1: named as what it is, once.
INSTANTIATE_TEST_SUITE_P(
    ControlFile, NoteTest,
    ::testing::Values(NoteCase{
        .title = "ByteOrderMark",
        .errors = "pelorvan: RUN.CTL ({dir}/RUN.CTL) starts with a byte-order mark (the bytes EF BB BF, as Notepad "
                  "saves UTF-8): they are read as three conditions of the ACS of line 1 that test nothing; save "
                  "the file without it\n",
        .control = "\xEF\xBB\xBFS10\r\nC:\\TG\r\nC:\\TG\\T.TPL C:\\TG\\T.BUL\r\n"}),
    [](const auto& info) { return info.param.title; });

// The mark changes nothing else: the screen, the status and the bulletin
// are those of the same file without it (its three bytes pass as
// conditions that test nothing).
TEST_F(BoardRunTest, AByteOrderMarkChangesOnlyTheNotes) {
  MakeBoard(kJohn);
  WriteTemplate("T.TPL", "~PN01\r\n");
  const std::string rest = "S10\r\nC:\\TG\r\nC:\\TG\\T.TPL C:\\TG\\T.BUL\r\n";
  RunResult plain = Run(rest, {.separateStderr = true});
  const std::string bulletin = ReadFile(Tg("T.BUL"));
  RunResult marked = Run("\xEF\xBB\xBF" + rest, {.separateStderr = true});
  EXPECT_EQ(marked.status, plain.status);
  EXPECT_EQ(marked.output, plain.output);
  EXPECT_EQ(ReadFile(Tg("T.BUL")), bulletin);
  EXPECT_EQ(plain.errors, "");
  EXPECT_NE(marked.errors.find("byte-order mark"), std::string::npos) << marked.errors;
}

// The board search keeps each variable's value for its note while it asks
// for the next: every note names its own variable's value, on both hosts.
INSTANTIATE_TEST_SUITE_P(
    BoardSearch, NoteTest,
    ::testing::Values(NoteCase{
        .title = "EachVariableNamedWithItsOwnValue",
        .env = {{"TELEGARD", "C:\\NOWHERE"}, {"TG", "X"}},
        .status = 1,
        .errors = "pelorvan: couldn't find CONFIG.TG (TELEGARD=C:\\NOWHERE): C:\\NOWHERE\\CONFIG.TG "
                  "({dir}/C/NOWHERE/CONFIG.TG)\n"
                  "pelorvan: couldn't find CONFIG.TG (TG=X): X\\CONFIG.TG ({dir}/X/CONFIG.TG)\n"
                  "pelorvan: couldn't find CONFIG.TG (BBS not set): \\CONFIG.TG (/CONFIG.TG)\n"
                  "pelorvan: couldn't find CONFIG.TG (the program's directory): {program}CONFIG.TG ({program}CONFIG.TG)\n",
        .control = "\r\n\r\n"}),
    [](const auto& info) { return info.param.title; });

// The conversion the warning suggests: iconv on Linux; on Windows (the
// program under wine) Windows PowerShell, through code page 437 itself.
const std::string kIconv = "with iconv -f UTF-8 -t CP437";
const std::string kPowerShell =
    "in PowerShell: Set-Content -Encoding Byte NEW.TPL -Value "
    "([Text.Encoding]::GetEncoding(437).GetBytes((Get-Content -Raw -Encoding UTF8 OLD.TPL)))";

// `warning` with the conversion of the host the program under test runs on.
std::string OnThisHost(std::string warning) {
  const size_t at = warning.find(kIconv);
  if (UnderLauncher() && at != std::string::npos) warning.replace(at, kIconv.size(), kPowerShell);
  return warning;
}

// "├⌐" is CP437 whose two bytes are also the UTF-8 of "é".
const std::string kBoxUtf8 = "\xE2\x95\x90";  // "═" as UTF-8
const std::string kBoxSeen = "\xCE\x93\xC3\xB2\xC3\x89";  // "ΓòÉ", its bytes as CP437

INSTANTIATE_TEST_SUITE_P(
    Warnings, NoteTest,
    ::testing::Values(
        // A typo in a template's name: the run is complete, the pair is not.
        NoteCase{.title = "TemplateMissing",
                 .pairs = {Pair("T.TPL", "T.BUL"), Pair("TYPO.TPL", "TOP.BUL"), "; a comment",
                           Pair("NOPE.TPL", "NOPE.BUL")},
                 .errors = "pelorvan: RUN.CTL line 4: no template C:\\TG\\TYPO.TPL ({dir}/C/TG/TYPO.TPL), so the "
                           "pair is skipped and C:\\TG\\TOP.BUL is not written\n"
                           "pelorvan: RUN.CTL line 6: no template C:\\TG\\NOPE.TPL ({dir}/C/TG/NOPE.TPL), so the "
                           "pair is skipped and C:\\TG\\NOPE.BUL is not written\n"},
        // An empty line is no problem; a line with only a template is.
        NoteCase{.title = "NoBulletinName",
                 .pairs = {"", "  c:\\tg\\t.tpl  "},
                 .errors = "pelorvan: RUN.CTL line 4: C:\\TG\\T.TPL names no bulletin (a template, one space, "
                           "the bulletin): the line is skipped\n"},
        NoteCase{.title = "TwoSpaces",
                 .pairs = {"C:\\TG\\T.TPL  X.BUL"},
                 .errors = "pelorvan: RUN.CTL line 3: two spaces after the template, so the bulletin's name "
                           "starts with a space: \" X.BUL\"\n"},
        // The tab is shown as the PC shows byte 9.
        NoteCase{.title = "Tab",
                 .pairs = {"C:\\TG\\T.TPL\tC:\\TG\\X.BUL"},
                 .errors = "pelorvan: RUN.CTL line 3: a tab in the line, which is part of a name: only a space "
                           "separates the template from the bulletin\n"
                           "pelorvan: RUN.CTL line 3: C:\\TG\\T.TPL\xE2\x97\x8B"
                           "C:\\TG\\X.BUL names no bulletin (a template, one space, the bulletin): the line is "
                           "skipped\n"}),
    [](const auto& info) { return info.param.title; });

// --- Templates that look like UTF-8. ---

struct EncodingCase {
  const char* title;
  std::string bytes;    // the template
  std::string warning;  // after "template C:\TG\E.TPL ({dir}/C/TG/E.TPL) "; empty: none
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.title; }

class TemplateEncodingTest : public BoardRunTest, public ::testing::WithParamInterface<EncodingCase> {};

// The bulletin is written as ever, byte for byte; the warning only tells.
TEST_P(TemplateEncodingTest, WarnsOfUtf8Only) {
  const EncodingCase& c = GetParam();
  MakeBoard(kJohn);
  WriteTemplate("E.TPL", c.bytes);
  RunResult r = Run(Control("", {Pair("E.TPL", "E.BUL")}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, PipeGoodRun());
  EXPECT_TRUE(PathExists(Tg("E.BUL")));
  if (c.warning.empty()) {
    EXPECT_EQ(r.errors, "");
  } else {
    EXPECT_EQ(r.errors, "pelorvan: template C:\\TG\\E.TPL (" + dir_.path() + "/C/TG/E.TPL) " + OnThisHost(c.warning) +
                            "\n");
  }
}

const std::string kConvert = "; convert it " + kIconv;

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateEncodingTest,
    ::testing::Values(
        EncodingCase{"Utf8LineArt", kBoxUtf8 + kBoxUtf8 + " ~PN01\r\nplain\r\n" + kBoxUtf8 + "\r\n",
                     "looks like UTF-8; callers will see " + kBoxSeen + " where you typed " + kBoxUtf8 + kConvert},
        EncodingCase{"ByteOrderMarkAlone", "\xEF\xBB\xBFTop ~PN01\r\n",
                     "looks like UTF-8 (it starts with a byte-order mark, which callers will see as "
                     "\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90); remove the mark and convert it " + kIconv},
        EncodingCase{"ByteOrderMarkAndLineArt", "\xEF\xBB\xBF" + kBoxUtf8 + "\r\n",
                     "looks like UTF-8 (it starts with a byte-order mark); callers will see " + kBoxSeen +
                         " where you typed " + kBoxUtf8 + "; remove the mark and convert it " + kIconv},
        // A mark anywhere but at the start is CP437 text like any other.
        EncodingCase{"ByteOrderMarkOnLineTwo", "Top\r\n\xEF\xBB\xBF\xCD\xCD\r\n", ""},
        EncodingCase{"Cp437LineArt", "\xC9\xCD\xCD\xBB\r\n\xBA ~PN01 \xBA\r\n\xC8\xCD\xCD\xBC\r\n", ""},
        // One pair of CP437 bytes that is UTF-8 on its own does not make the file UTF-8.
        EncodingCase{"Cp437WithOneUtf8Pair", "\xC3\xA9 ~PN01\r\n\xC9\xCD\xBB\r\n", ""},
        EncodingCase{"AsciiOnly", "Top ~PN01\r\n", ""},
        // A line longer than 255 characters is cut inside its 86th "═": what is
        // read of it is still UTF-8.
        EncodingCase{"LongLineCutInsideACharacter", "x" + Repeat(kBoxUtf8, 86) + "\r\n",
                     "looks like UTF-8; callers will see " + kBoxSeen + " where you typed " + kBoxUtf8 + kConvert}),
    [](const auto& info) { return info.param.title; });

// --- Where the notes stand. ---

class NotePlaceTest : public BoardRunTest {
 protected:
  void SetUp() override {
    MakeBoard(kJohn);
    WriteTemplate("T.TPL", "~PN01\r\n");
  }
  const std::string kSkipped = "pelorvan: RUN.CTL line 3: no template C:\\TG\\TYPO.TPL ({dir}/C/TG/TYPO.TPL), so the "
                               "pair is skipped and C:\\TG\\T.BUL is not written";
  const std::string kFailed = "pelorvan: cannot create C:\\TG\\NOPE\\X.BUL ({dir}/C/TG/NOPE/X.BUL): path not found";
  std::string Control2() const { return Control("", {Pair("TYPO.TPL", "T.BUL"), Pair("T.TPL", "NOPE\\X.BUL")}); }
};

// Standard error down the same pipe as the screen ("2>&1" in a cron line):
// the screen whole, the run-time error line last of it, then the notes.
TEST_F(NotePlaceTest, ThroughOnePipeTheNotesFollowTheScreen) {
  RunResult r = Run(Control2(), {}, /*mergeStderr=*/true);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.output, PipeBanner() + "Runtime error 003 at C:\\TG\\NOPE\\X.BUL.\n" +
                          At(kSkipped + "\n" + kFailed + "\n"));
}

// On a terminal: the picture exactly as without notes, then the notes
// (with the terminal's CR LF), below the error line.
TEST_F(NotePlaceTest, OnATerminalTheNotesComeBelowThePicture) {
  if (UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  RunResult screenOnly = Run(Control2(), {.terminal = true, .separateStderr = true});
  RunResult r = Run(Control2(), {.terminal = true});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(screenOnly.errors, At(kSkipped + "\n" + kFailed + "\n"));
  EXPECT_EQ(r.output, screenOnly.output + At(kSkipped + "\r\n" + kFailed + "\r\n"));
  VtScreen screen = Replay(r.output);
  EXPECT_EQ(screen.RowText(7), "Runtime error 003 at C:\\TG\\NOPE\\X.BUL.");
  EXPECT_EQ(screen.RowText(8).rfind("pelorvan: RUN.CTL line 3: no template", 0), 0u) << screen.RowText(8);
}

// A complete run with a warning: "Done." and its blank line, then the note.
TEST_F(NotePlaceTest, OnATerminalAWarningFollowsDone) {
  if (UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  RunResult r = Run(Control("", {Pair("TYPO.TPL", "T.BUL")}), {.terminal = true});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.output.ends_with(At(kSkipped + "\r\n"))) << r.output;
  VtScreen screen = Replay(r.output);
  EXPECT_EQ(screen.RowText(7), "Done.");
  EXPECT_EQ(screen.RowText(8), "");
  EXPECT_EQ(screen.RowText(9).rfind("pelorvan: RUN.CTL line 3: no template", 0), 0u) << screen.RowText(9);
}

// PELORVAN_QUIET is on when set and not empty, whatever its value.
TEST_F(NotePlaceTest, QuietWhenSetAndNotEmpty) {
  for (const char* value : {"1", "0", "yes"}) {
    RunResult r = Run(Control("", {Pair("TYPO.TPL", "T.BUL")}), {.env = {{"PELORVAN_QUIET", value}}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, "") << "PELORVAN_QUIET=" << value;
  }
  RunResult r = Run(Control("", {Pair("TYPO.TPL", "T.BUL")}), {.env = {{"PELORVAN_QUIET", ""}}});
  EXPECT_EQ(r.errors, At(kSkipped + "\n")) << "PELORVAN_QUIET empty";
}

// Hundreds of skipped pairs: the notes stop at a bound with a count of the
// rest, and the error that ends the run is still told.
TEST_F(NotePlaceTest, ManyWarningsLeaveRoomForTheError) {
  std::vector<std::string> pairs;
  for (int i = 0; i < 300; ++i) pairs.push_back(Pair("TYPO" + std::to_string(i) + ".TPL", "T.BUL"));
  pairs.push_back(Pair("T.TPL", "NOPE\\X.BUL"));
  RunResult r = Run(Control("", pairs));
  EXPECT_EQ(r.status, 3);
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = r.errors.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.errors.substr(start, end - start));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_LT(lines.size(), 100u);
  EXPECT_EQ(lines[0], At("pelorvan: RUN.CTL line 3: no template C:\\TG\\TYPO0.TPL ({dir}/C/TG/TYPO0.TPL), so the "
                         "pair is skipped and C:\\TG\\T.BUL is not written"));
  EXPECT_EQ(lines[lines.size() - 2], At(kFailed));
  EXPECT_EQ(lines.back(), "pelorvan: " + std::to_string(300 - (lines.size() - 2)) + " more notes left out");
}

}  // namespace
}  // namespace kavel::test
