// The Windows command line taken apart as DOS would: the program's name
// left out, the rest turned into CP437 and split at every character of
// code 32 or less, quotes meaning nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "pc/command_line.h"
#include "pc/pc.h"
#include "platform/host.h"
#include "platform/win32/process_host.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ResetState;

// The words of Windows command line `line`, as the run takes them.
void SplitWindowsCommandLine(const wchar_t* line) {
  char tail[kCommandLineCapacity];
  SetCommandTail(tail, WindowsCommandTail(line, tail, kCommandLineCapacity));
}

struct SplitCase {
  const char* title;
  std::wstring line;
  std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.title; }

class WindowsCommandLine : public ResetState, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(WindowsCommandLine, SplitsTheTailAsDosDoes) {
  SplitWindowsCommandLine(GetParam().line.c_str());
  ASSERT_EQ(CommandWordCount(), static_cast<int>(GetParam().words.size()));
  for (size_t i = 0; i < GetParam().words.size(); ++i)
    EXPECT_EQ(CommandWord(static_cast<int>(i) + 1), GetParam().words[i]);
  EXPECT_EQ(CommandWord(CommandWordCount() + 1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WindowsCommandLine,
    ::testing::Values(
        SplitCase{"ProgramAlone", L"pelorvan.exe", {}},
        SplitCase{"OneWord", L"pelorvan.exe top.ctl", {"top.ctl"}},
        SplitCase{"QuotedProgramWithASpace", L"\"C:\\Program Files\\KAVEL\\pelorvan.exe\" top.ctl", {"top.ctl"}},
        SplitCase{"QuotesMeanNothing", L"pelorvan \"a b\"", {"\"a", "b\""}},
        SplitCase{"ControlCharactersSeparate", L"pelorvan.exe  x\t\x01y  ", {"x", "y"}},
        SplitCase{"Cp437Letters", L"pelorvan \u00C4RGER.CTL", {"\x8E" "RGER.CTL"}},
        SplitCase{"LetterOutsideTheCodePage", L"pelorvan \u4E2D.CTL", {"?.CTL"}}),
    [](const auto& info) { return info.param.title; });

TEST_F(ResetState, WindowsCommandLineWordIsCutTo255) {
  const std::wstring line = L"pelorvan " + std::wstring(300, L'w');
  SplitWindowsCommandLine(line.c_str());
  ASSERT_EQ(CommandWordCount(), 1);
  EXPECT_EQ(CommandWord(1), std::string(255, 'w'));
}

// Words a caller hands over (not the process's own) are joined and split
// again as on any host.
TEST_F(ResetState, OtherArgumentsAreJoinedAndSplit) {
  const char* argv[] = {"pelorvan", "a b", "c"};
  InitCommandLine(3, argv);
  ASSERT_EQ(CommandWordCount(), 3);
  EXPECT_EQ(CommandWord(1), "a");
  EXPECT_EQ(CommandWord(3), "c");
}

// A value GetEnv gave stays as it was while other variables are asked and
// when its own variable changes; asking again for an unchanged value does
// not use up the store that keeps them (a hundred asks of 20,000
// characters are more than it holds).
TEST_F(ResetState, GetEnvViewsStayValidForTheRun) {
  test::ScopedEnv first("KAVEL_TEST_FIRST", "C:\\NOWHERE");
  test::ScopedEnv second("KAVEL_TEST_SECOND", "X");
  const std::string_view kept = GetEnv("KAVEL_TEST_FIRST");
  EXPECT_EQ(GetEnv("KAVEL_TEST_SECOND"), "X");
  EXPECT_EQ(kept, "C:\\NOWHERE");
  {
    test::ScopedEnv changed("KAVEL_TEST_FIRST", "D:\\ELSEWHERE");
    EXPECT_EQ(GetEnv("KAVEL_TEST_FIRST"), "D:\\ELSEWHERE");
  }
  EXPECT_EQ(kept, "C:\\NOWHERE");
  EXPECT_EQ(GetEnv("KAVEL_TEST_FIRST"), "C:\\NOWHERE");
  const std::string big(20000, 'v');
  test::ScopedEnv large("KAVEL_TEST_LARGE", big.c_str());
  for (int ask = 0; ask < 100; ++ask) ASSERT_EQ(GetEnv("KAVEL_TEST_LARGE"), big) << "ask " << ask;
}

// A drive's folder is read as the host path it is: every letter kept in
// UTF-8, where GetEnv's CP437 has "?" for the letters it lacks.
TEST_F(ResetState, GetEnvHostPathKeepsEveryLetter) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"KAVEL_TEST_FOLDER", L"C:\\\u017Baneta\\\u0414\u00C4"));
  EXPECT_EQ(GetEnvHostPath("KAVEL_TEST_FOLDER"), "C:\\\xC5\xBB" "aneta\\\xD0\x94\xC3\x84");
  EXPECT_EQ(GetEnv("KAVEL_TEST_FOLDER"), "C:\\?aneta\\?\x8E");
  SetEnvironmentVariableW(L"KAVEL_TEST_FOLDER", nullptr);
  EXPECT_EQ(GetEnvHostPath("KAVEL_TEST_FOLDER"), "");
}

}  // namespace
}  // namespace kavel
