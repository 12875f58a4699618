// kavel's command line: subcommands, --help, --version, the exit statuses,
// and colour only on a terminal without NO_COLOR.
#include <gtest/gtest.h>

#include <string>

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

using CliTest = KavelTest;

TEST_F(CliTest, VersionIsTheProjectsVersion) {
  RunResult r = Kavel({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "kavel (KAVEL) 1.0.0\n");
}

struct HelpCase {
  const char* name;
  std::vector<std::string> args;
  std::string firstLine;
};
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.name; }

const HelpCase kHelpCases[] = {
    {"Main", {"--help"}, "Usage: kavel [--version] [--help] COMMAND [ARGS...]"},
    {"HelpCommand", {"help"}, "Usage: kavel [--version] [--help] COMMAND [ARGS...]"},
    {"Check", {"check", "--help"}, "Usage: kavel check [--verbose | --quiet] CONTROLFILE"},
    {"Show", {"show", "-h"}, "Usage: kavel show [--format=txt|ans|html|png] [--output=OUT] FILE"},
    {"Preview", {"preview", "--help"}, "Usage: kavel preview [--keep] CONTROLFILE"},
    {"Why", {"why", "--help"}, "Usage: kavel why CONTROLFILE [NAME | #RECORD]"},
    {"HelpWhy", {"help", "why"}, "Usage: kavel why CONTROLFILE [NAME | #RECORD]"},
    {"Board", {"board", "--help"}, "Usage: kavel board DESCRIPTION OUTDIR"},
    {"HelpBoard", {"help", "board"}, "Usage: kavel board DESCRIPTION OUTDIR"},
};

class HelpTest : public KavelTest, public ::testing::WithParamInterface<HelpCase> {};

// Help goes to standard output with status 0, even with other arguments.
TEST_P(HelpTest, GoesToStandardOutput) {
  RunResult r = Kavel(GetParam().args);
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(Lines(r.output)[0], GetParam().firstLine);
  EXPECT_EQ(r.output.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Cli, HelpTest, ::testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.name); });

const UsageCase kUsageCases[] = {
    // The main help, on standard error.
    {"NoCommand", {}, "Usage: kavel [--version] [--help] COMMAND [ARGS...]"},
    {"UnknownCommand", {"frobnicate"}, "kavel: no such command: frobnicate\nTry 'kavel --help'.\n"},
    {"UnknownOption", {"--colour"}, "kavel: unknown option --colour\nTry 'kavel --help'.\n"},
    {"CheckWithoutFile", {"check"}, "kavel: no control file given\nTry 'kavel check --help'.\n"},
    {"CheckTwoFiles", {"check", "A", "B"}, "kavel: too many arguments\nTry 'kavel check --help'.\n"},
    {"WhyThreeOperands", {"why", "A", "B", "C"}, "kavel: too many arguments\nTry 'kavel why --help'.\n"},
    {"PreviewUnknownOption", {"preview", "--all", "A"},
     "kavel: unknown option --all\nTry 'kavel preview --help'.\n"},
    {"HelpOnNoSuchCommand", {"help", "frob"}, "kavel: no such command: frob\nTry 'kavel --help'.\n"},
    // A typo of a command's name, as git names the likely one.
    {"MistypedCommand", {"chek", "RUN.CTL"},
     "kavel: no such command: chek (did you mean 'check'?)\nTry 'kavel --help'.\n"},
    {"MistypedCommandTransposed", {"preveiw"},
     "kavel: no such command: preveiw (did you mean 'preview'?)\nTry 'kavel --help'.\n"},
    {"NothingLikeACommand", {"xyzzy"}, "kavel: no such command: xyzzy\nTry 'kavel --help'.\n"},
    {"OptionWithoutItsValue", {"show", "T.BUL", "--format"},
     "kavel: option --format needs a value\nTry 'kavel show --help'.\n"},
    {"FlagWithAValue", {"preview", "--keep=yes", "RUN.CTL"},
     "kavel: option --keep takes no value\nTry 'kavel preview --help'.\n"},
    {"UnknownShortOption", {"show", "-x", "T.BUL"}, "kavel: unknown option -x\nTry 'kavel show --help'.\n"},
};

class UsageTest : public KavelTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, ExitsWithTwo) {
  RunResult r = Kavel(GetParam().args);
  EXPECT_EQ(r.status, 2);
  if (GetParam().args.empty()) {
    EXPECT_EQ(Lines(r.output)[0], GetParam().output);
  } else {
    EXPECT_EQ(r.output, GetParam().output);
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, UsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Usage errors and problems are written to standard error only.
TEST_F(CliTest, ErrorsGoToStandardError) {
  for (const std::string command : {"frobnicate", "check NOSUCH.CTL", "show NOSUCH.BUL"}) {
    RunResult r = Kavel({"-c", std::string(KAVEL_KAVEL) + " " + command + " 2>/dev/null; echo status $?"}, "",
                        {.program = "/bin/sh"});
    EXPECT_EQ(r.output, command == "frobnicate" ? "status 2\n" : command.rfind("check", 0) == 0
                                                                      ? At("NOSUCH.CTL: problem: cannot find the control file NOSUCH.CTL ({dir}/NOSUCH.CTL)\n\n1 problem found.\nstatus 1\n")
                                                                      : "status 1\n")
        << command;
  }
}

TEST_F(CliTest, ColourOnlyOnATerminalWithoutNoColor) {
  WriteFile(dir_ / "T.BUL", "|09Hi\r\n");
  RunResult terminal = Kavel({"show", "T.BUL"}, "", {.terminal = true});
  EXPECT_EQ(terminal.status, 0);
  // The terminal turns each LF into CR LF.
  EXPECT_EQ(terminal.output, "\033[0;94;40mHi\033[0m\r\n");
  RunResult plain = Kavel({"show", "T.BUL"}, "", {.env = {{"NO_COLOR", "1"}}, .terminal = true});
  EXPECT_EQ(plain.output, "Hi\r\n");
}

}  // namespace
}  // namespace kavel::test
