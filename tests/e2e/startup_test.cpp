// The run's start, on the real program: the command line, the control file
// and the board directory, seen through a pipe and on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/launched.h"
#include "support/notes_check.h"
#include "support/run.h"
#include "support/support.h"
#include "support/vt.h"

namespace kavel::test {
namespace {

const std::string kErrorMark = "\xE2\x96\xA0 ERROR   - ";  // "■ ERROR   - "

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The message under the help screen: row 18 on, the rows of a message
// longer than the screen is wide joined again.
std::string MessageRows(const std::vector<std::string>& lines) {
  std::string message;
  for (size_t i = 17; i < lines.size(); ++i) message += lines[i];
  return message;
}

struct BadStart {
  const char* title;
  std::vector<std::string> args;
  std::string message;
  std::string note;  // on standard error; "{dir}" stands for the working directory
};

// The note of `start` run in `dir`.
std::string NoteIn(const BadStart& start, const TempDir& dir) {
  std::string note = start.note;
  const size_t at = note.find("{dir}");
  if (at != std::string::npos) note.replace(at, 5, std::filesystem::canonical(dir.path()).string());
  return note;
}

void PrintTo(const BadStart& start, std::ostream* os) { *os << start.title; }

class BadStartTest : public ::testing::TestWithParam<BadStart> {};

// Through a pipe: the help screen's rows as text, its blank row 17, then the
// message as row 18; exit status 1; nothing written. Standard error has the
// note.
TEST_P(BadStartTest, ShowsHelpAndMessageThroughAPipe) {
  TempDir dir;
  RunResult r = RunProgram(GetParam().args, {.cwd = dir.path(), .separateStderr = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, NoteIn(GetParam(), dir));
  std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 18u) << r.output;
  EXPECT_EQ(lines[17], kErrorMark + GetParam().message);
  EXPECT_EQ(lines[16], "");
  EXPECT_NE(lines[1].find("KAVEL v1.00 - Telegard Top Users Bulletin Generator"), std::string::npos);
  EXPECT_EQ(lines[5], "\xE2\x96\xA0 Syntax  - PELORVAN.EXE <config>");
  EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "no escape sequences in a pipe";
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// On a terminal: the same picture drawn with colours, the message on row 18
// and the cursor left at the start of row 19.
TEST_P(BadStartTest, ShowsHelpAndMessageOnATerminal) {
  if (UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  TempDir dir;
  RunResult r = RunProgram(GetParam().args, {.cwd = dir.path(), .terminal = true, .separateStderr = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, NoteIn(GetParam(), dir));
  VtScreen screen = Replay(r.output);
  EXPECT_EQ(screen.RowText(18), kErrorMark + GetParam().message);
  EXPECT_EQ(screen.RowText(17), "");
  EXPECT_EQ(screen.RowText(6), "\xE2\x96\xA0 Syntax  - PELORVAN.EXE <config>");
  EXPECT_EQ(screen.row, 19);
  EXPECT_EQ(screen.column, 1);
  // "■ " light blue, "ERROR   - " light cyan, the message cyan, all on black.
  EXPECT_EQ(screen.fg[17][0], 94);
  EXPECT_EQ(screen.fg[17][2], 96);
  EXPECT_EQ(screen.fg[17][12], 36);
  EXPECT_EQ(screen.bg[17][12], 40);
  EXPECT_NE(r.output.rfind("\x1b[0m"), std::string::npos) << "colours reset at exit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStartTest,
    ::testing::Values(
        BadStart{"NoArgument", {}, "Invalid number of command line parameters",
                 "pelorvan: expected one argument, the control file, but the command line has 0 words\n"},
        BadStart{"TwoArguments", {"a.ctl", "b.ctl"}, "Invalid number of command line parameters",
                 "pelorvan: expected one argument, the control file, but the command line has 2 words\n"},
        // Quotes mean nothing: "a b" is two words, as on DOS.
        BadStart{"QuotedSpace", {"a b"}, "Invalid number of command line parameters",
                 "pelorvan: expected one argument, the control file, but the command line has 2 words\n"},
        BadStart{"MissingControlFile", {"ctrl.txt"}, "Couldn't find CTRL.TXT",
                 "pelorvan: couldn't find the control file: CTRL.TXT ({dir}/CTRL.TXT)\n"},
        // Help is asked for by the one word alone, in its own spelling.
        BadStart{"HelpAndAControlFile", {"--help", "a.ctl"}, "Invalid number of command line parameters",
                 "pelorvan: expected one argument, the control file, but the command line has 2 words\n"},
        BadStart{"HelpInCapitals", {"--HELP"}, "Couldn't find --HELP",
                 "pelorvan: couldn't find the control file: --HELP ({dir}/--HELP)\n"},
        BadStart{"VersionInCapitals", {"--VERSION"}, "Couldn't find --VERSION",
                 "pelorvan: couldn't find the control file: --VERSION ({dir}/--VERSION)\n"}),
    [](const auto& info) { return info.param.title; });

// What `pelorvan --help` adds on standard error: where the manual is.
std::string ManualNote() {
  if (UnderLauncher()) return "pelorvan: the manual is the README of KAVEL, README.md, in its section Windows\n";
  return std::string("pelorvan: the manual is man pelorvan, and man kavel for the companion; the README is in ") +
         KAVEL_DOCDIR + "\n";
}

class HelpWordTest : public ::testing::TestWithParam<std::string> {};

// --help, -h or /? alone: the help screen without an error line, where the
// manual is on standard error, status 0, nothing written.
TEST_P(HelpWordTest, ShowsTheHelpScreenAloneThroughAPipe) {
  TempDir dir;
  RunResult r = RunProgram({GetParam()}, {.cwd = dir.path(), .separateStderr = true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, ManualNote());
  std::vector<std::string> lines = Lines(r.output);
  ASSERT_EQ(lines.size(), 17u) << r.output;
  EXPECT_NE(lines[1].find("KAVEL v1.00 - Telegard Top Users Bulletin Generator"), std::string::npos);
  EXPECT_EQ(lines[5], "\xE2\x96\xA0 Syntax  - PELORVAN.EXE <config>");
  EXPECT_EQ(lines[15], "     Line#:  <template file #> <output file #>");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

TEST_P(HelpWordTest, ShowsTheHelpScreenAloneOnATerminal) {
  if (UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  TempDir dir;
  RunResult r = RunProgram({GetParam()}, {.cwd = dir.path(), .terminal = true, .separateStderr = true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, ManualNote());
  VtScreen screen = Replay(r.output);
  EXPECT_EQ(screen.RowText(6), "\xE2\x96\xA0 Syntax  - PELORVAN.EXE <config>");
  EXPECT_EQ(screen.RowText(17), "");
  EXPECT_EQ(screen.RowText(18), "");
  EXPECT_EQ(screen.row, 18);
  EXPECT_EQ(screen.column, 1);
}

INSTANTIATE_TEST_SUITE_P(Words, HelpWordTest, ::testing::Values("--help", "-h", "/?"),
                         [](const auto& info) {
                           return std::string(info.param == "--help" ? "DashDashHelp"
                                              : info.param == "-h"   ? "DashH"
                                                                     : "SlashQuestionMark");
                         });

// A file named --help or -h in the working directory is a control file,
// and is run as one: here it names no board. (No file there can be named /?.)
TEST(Startup, AFileNamedLikeHelpIsRunAsTheControlFile) {
  for (const std::string word : {"--help", "-h"}) {
    TempDir dir;
    WriteFile(dir / word, "S10\r\n\r\n");
    RunResult r = RunProgram({word}, {.cwd = dir.path(), .separateStderr = true});
    EXPECT_EQ(r.status, 1) << word;
    const std::string message = MessageRows(Lines(r.output));
    EXPECT_TRUE(message.starts_with(kErrorMark + "Couldn't find ")) << r.output;
    EXPECT_TRUE(message.ends_with("CONFIG.TG")) << r.output;
    EXPECT_EQ(r.errors.find("the manual"), std::string::npos) << r.errors;
  }
}

// --version: one plain line, through a pipe and on a terminal, status 0;
// a file named --version is a control file.
TEST(Startup, VersionIsOnePlainLine) {
  TempDir dir;
  RunResult piped = RunProgram({"--version"}, {.cwd = dir.path(), .separateStderr = true});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, "pelorvan 1.0.0\n");
  EXPECT_EQ(piped.errors, "");
  if (!UnderLauncher()) {
    RunResult shown = RunProgram({"--version"}, {.cwd = dir.path(), .terminal = true, .separateStderr = true});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.output, "pelorvan 1.0.0\r\n");
  }
  WriteFile(dir / "--version", "S10\r\n\r\n");
  RunResult file = RunProgram({"--version"}, {.cwd = dir.path(), .separateStderr = true});
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.output.find(kErrorMark + "Couldn't find "), std::string::npos) << file.output;
}

TEST(Startup, NoColourSequencesWithNoColor) {
  if (UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  TempDir dir;
  RunResult r = RunProgram({}, {.cwd = dir.path(), .env = {{"NO_COLOR", "1"}}, .terminal = true,
                                .separateStderr = true});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(std::regex_search(r.output, std::regex("\x1b\\[[0-9;]*m"))) << "no colour sequence";
  EXPECT_NE(r.output.find("\x1b["), std::string::npos) << "the cursor is still positioned";
  EXPECT_EQ(Replay(r.output).RowText(18), kErrorMark + "Invalid number of command line parameters");
}

// The board directory named on line 2 is reported as the program built it:
// upper-cased, spaces gone, a backslash added, the DOS form. The note adds
// the host path, and names line 2 as the one place searched.
TEST(Startup, MissingConfigNamesTheBoardDirectoryAsBuilt) {
  TempDir dir;
  WriteFile(dir / "tg.ctl", "S10\r\n c:\\tg \r\n");
  RunResult r = RunProgram({"tg.ctl"}, {.cwd = dir.path(), .env = {{"PELORVAN_DRIVE_C", dir.path()}},
                                        .separateStderr = true});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines = Lines(r.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kErrorMark + "Couldn't find C:\\TG\\CONFIG.TG");
  EXPECT_EQ(r.errors, "pelorvan: couldn't find CONFIG.TG (line 2 of the control file): C:\\TG\\CONFIG.TG (" +
                          dir.path() + "/TG/CONFIG.TG)\n");
}

// With no variable and a blank line 2 the program's own directory is tried;
// the notes name every place searched: the root the unset variables give,
// and the program's directory.
TEST(Startup, MissingConfigInTheProgramDirectory) {
  TempDir dir;
  WriteFile(dir / "tg.ctl", "S10\r\n\r\n");
  RunResult r = RunProgram({"tg.ctl"}, {.cwd = dir.path(), .separateStderr = true});
  EXPECT_EQ(r.status, 1);
  std::string program = PelorvanPath();
  std::string programDir = program.substr(0, program.rfind('/') + 1);
  EXPECT_EQ(MessageRows(Lines(r.output)), kErrorMark + "Couldn't find " + LaunchedPath(programDir) + "CONFIG.TG");
  EXPECT_EQ(r.errors,
            "pelorvan: couldn't find CONFIG.TG (TELEGARD not set, TG not set, BBS not set): \\CONFIG.TG (/CONFIG.TG)\n"
            "pelorvan: couldn't find CONFIG.TG (the program's directory): " +
                programDir + "CONFIG.TG (" + programDir + "CONFIG.TG)\n");
}

}  // namespace
}  // namespace kavel::test
