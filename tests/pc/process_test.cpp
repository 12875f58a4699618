// The process as DOS runs a program: the command line, the run's end with
// a run-time error, the failure on its way up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "support/printable.h"
#include "support/reset.h"

namespace kavel {
namespace {

using test::ResetState;

struct CommandLineCase {
  std::vector<const char*> args;  // without the program name
  std::vector<std::string> words;
};
// The arguments, each in double quotes.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
  if (c.args.empty()) *os << "no arguments";
  for (size_t i = 0; i < c.args.size(); ++i) *os << (i ? " " : "") << test::Quoted(c.args[i]);
}

class CommandLineTest : public ResetState, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, SplitsAtEveryControlCharacterOrSpace) {
  std::vector<const char*> argv{"pelorvan"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  InitCommandLine(static_cast<int>(argv.size()), argv.data());
  ASSERT_EQ(CommandWordCount(), static_cast<int>(GetParam().words.size()));
  for (size_t i = 0; i < GetParam().words.size(); ++i)
    EXPECT_EQ(CommandWord(static_cast<int>(i) + 1), GetParam().words[i]);
  EXPECT_EQ(CommandWord(0), "");
  EXPECT_EQ(CommandWord(CommandWordCount() + 1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, {}}, CommandLineCase{{"top.ctl"}, {"top.ctl"}},
                      CommandLineCase{{"a b"}, {"a", "b"}},
                      CommandLineCase{{"\"a", "b\""}, {"\"a", "b\""}},
                      CommandLineCase{{"  x\t\x01y  "}, {"x", "y"}}, CommandLineCase{{"", ""}, {}},
                      CommandLineCase{{"\xFE\x80"}, {"\xFE\x80"}}));

TEST_F(ResetState, LongWordIsCutTo255) {
  std::string longWord(300, 'w');
  const char* argv[] = {"pelorvan", longWord.c_str()};
  InitCommandLine(2, argv);
  EXPECT_EQ(CommandWordCount(), 1);
  EXPECT_EQ(CommandWord(1).size(), 255u);
}

TEST(ProcessDeathTest, RunTimeErrorEndsWithTheCode) {
  EXPECT_EXIT(RunTimeError(2, "C:\\TG\\DATA\\USERS.DAT"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(RunTimeError(100, "X"), ::testing::ExitedWithCode(100), "");
  EXPECT_EXIT(EndWithFailure(FailedAt(5, "X")), ::testing::ExitedWithCode(5), "");
}

// The line the screen shows, in the one place it is built: three digits,
// the location as given, a full stop.
TEST(RunTimeErrorText, IsTheLineTheScreenShows) {
  EXPECT_EQ(RunTimeErrorText(5, "C:\\TG\\USERS.DAT").view(), "Runtime error 005 at C:\\TG\\USERS.DAT.");
  EXPECT_EQ(RunTimeErrorText(100, "X").view(), "Runtime error 100 at X.");
  EXPECT_EQ(RunTimeErrorText(2, " C:\\A.BUL").view(), "Runtime error 002 at  C:\\A.BUL.");
  EXPECT_EQ(RunTimeErrorText(3, std::string(255, 'N')).view(), "Runtime error 003 at " + std::string(255, 'N') + ".");
}

// Code 0 is no failure, and leaves the location of the last one as it was.
TEST(Failures, CodeZeroIsNoFailure) {
  const Failure failed = FailedAt(3, "C:\\TG\\X.BUL");
  EXPECT_TRUE(failed);
  EXPECT_EQ(failed.code, 3);
  EXPECT_FALSE(FailedAt(0, "C:\\OTHER"));
  DosFile unopened;
  EXPECT_FALSE(FailedAt(0, unopened));
  EXPECT_EQ(FailureLocation(), "C:\\TG\\X.BUL");
}

// The location is a copy: the name it came from may be gone when the top
// of the program reads it. A name longer than a DOS text is cut.
TEST(Failures, TheLocationIsKeptWhenItsNameIsGone) {
  {
    std::string name = "C:\\TG\\GONE.BUL";
    const Failure failed = FailedAt(5, name);
    EXPECT_TRUE(failed);
    name.assign(name.size(), 'x');
  }
  EXPECT_EQ(FailureLocation(), "C:\\TG\\GONE.BUL");
  const Failure cut = FailedAt(5, std::string(300, 'N'));
  EXPECT_TRUE(cut);
  EXPECT_EQ(FailureLocation(), std::string(255, 'N'));
}


}  // namespace
}  // namespace kavel
