// kavel board, the board writer as a kavel command, against mkboard of the
// build tree: the same board from the same description, the same help on
// standard output, and its usage and description errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/kavel_fixture.h"
#include "support/run.h"
#include "support/support.h"

namespace kavel::test {
namespace {

RunResult RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
  return RunProgram(args, {.cwd = cwd, .separateStderr = true, .program = program});
}

// The demo's description, written by both programs: the same three files,
// of the sizes the board's layouts have (30 user records of 694 bytes).
TEST(KavelBoard, WritesTheBoardMkboardWrites) {
  TempDir dir;
  const std::string description = std::string(KAVEL_SOURCE_DIR) + "/demo/board.txt";
  RunResult kavel = RunTool(KAVEL_KAVEL, {"board", description, dir / "kavel"}, dir.path());
  ASSERT_EQ(kavel.status, 0) << kavel.errors;
  EXPECT_EQ(kavel.output, "");
  EXPECT_EQ(kavel.errors, "");
  RunResult mkboard = RunTool(KAVEL_MKBOARD, {description, dir / "mkboard"}, dir.path());
  ASSERT_EQ(mkboard.status, 0) << mkboard.errors;
  const struct {
    const char* name;
    size_t size;
  } kFiles[] = {{"CONFIG.TG", 7076}, {"DATA/CONFRENC.DAT", 2781}, {"DATA/USERS.DAT", 20820}};
  for (const auto& file : kFiles) {
    const std::string written = ReadFile(dir / ("kavel/" + std::string(file.name)));
    EXPECT_EQ(written.size(), file.size) << file.name;
    EXPECT_TRUE(written == ReadFile(dir / ("mkboard/" + std::string(file.name)))) << file.name << " differs";
  }
}

const UsageCase kUsages[] = {
    {"NoOperand", {"board"}, "kavel: expected a description and an output directory\nTry 'kavel board --help'.\n"},
    {"OneOperand", {"board", "board.txt"},
     "kavel: expected a description and an output directory\nTry 'kavel board --help'.\n"},
    {"ThreeOperands", {"board", "board.txt", "out", "more"}, "kavel: too many arguments\nTry 'kavel board --help'.\n"},
    {"UnknownOption", {"board", "--force", "board.txt", "out"},
     "kavel: unknown option --force\nTry 'kavel board --help'.\n"},
};

class BoardUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BoardUsageTest, IsAUsageErrorAndWritesNothing) {
  TempDir dir;
  WriteFile(dir / "board.txt", "user name=\"A\"\n");
  RunResult r = RunTool(KAVEL_KAVEL, GetParam().args, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors, GetParam().output);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"board.txt"});
}

INSTANTIATE_TEST_SUITE_P(Board, BoardUsageTest, ::testing::ValuesIn(kUsages),
                         [](const auto& info) { return std::string(info.param.name); });

// A mistake in the description: status 1, one line naming the file and the
// line, and no board.
TEST(KavelBoard, AMistakeNamesTheFileAndLine) {
  TempDir dir;
  WriteFile(dir / "board.txt", "datapath C:\\TG\\DATA\\\nuser name=\"A\" post=3\n");
  RunResult r = RunTool(KAVEL_KAVEL, {"board", "board.txt", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_TRUE(r.errors.starts_with("kavel: board.txt: line 2: ")) << r.errors;
  EXPECT_EQ(r.errors.find('\n'), r.errors.size() - 1) << "one line: " << r.errors;
  EXPECT_FALSE(PathExists(dir / "out/CONFIG.TG"));
  r = RunTool(KAVEL_KAVEL, {"board", "missing.txt", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "kavel: cannot read missing.txt\n");
}

// mkboard's help is on standard output with status 0, as kavel board's.
TEST(KavelBoard, MkboardHelpGoesToStandardOutput) {
  TempDir dir;
  for (const char* word : {"--help", "-h"}) {
    RunResult r = RunTool(KAVEL_MKBOARD, {word}, dir.path());
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.errors, "") << word;
    EXPECT_TRUE(r.output.starts_with("usage: mkboard DESCRIPTION-FILE OUTPUT-DIRECTORY\n")) << r.output;
  }
  RunResult wrong = RunTool(KAVEL_MKBOARD, {"only-one"}, dir.path());
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.output, "");
  EXPECT_TRUE(wrong.errors.starts_with("usage: mkboard")) << wrong.errors;
}

}  // namespace
}  // namespace kavel::test
