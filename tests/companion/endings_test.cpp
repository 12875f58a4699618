// How kavel ends when the run's own code fails inside a command: reported
// on standard error as kavel's own, in the words of the run's notes, with
// where the night would end, and status 1; never the run-time error line
// on standard output, never a DOS code as the status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

struct EndingCase {
  const char* title;
  std::vector<std::string> args;
  std::string errors;  // "{dir}" the test directory
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.title; }

class EndingTest : public KavelTest, public ::testing::WithParamInterface<EndingCase> {
 protected:
  void SetUp() override {
    MakeBoard(R"(
      conf A S20
      user name="ANN ARBOR" sl=20 posts=50 calls=10
      user name="BOB BAKER" sl=20 posts=90 calls=30
    )");
    WriteTemplate("ONE.TPL", "Top: ~PN01\r\n");
    std::filesystem::create_directories(dir_ / "tmp");
  }
};

// Five descriptors: the standard three, the control file and USERS.DAT;
// the scan's C condition then cannot open CONFRENC.DAT.
TEST_P(EndingTest, AFailureInTheRunsCodeIsKavelsOwnReport) {
  const EndingCase& c = GetParam();
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more open files";
  RunResult r = Kavel(c.args, Control("S10CA", {Pair("ONE.TPL", "ONE.BUL")}),
                      {.env = {{"TMPDIR", dir_ / "tmp"}}, .separateStderr = true, .openFileLimit = 5});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors, At(c.errors));
  EXPECT_TRUE(ListDir(dir_ / "tmp").empty());
}

const std::string kNoConferences =
    "kavel: cannot open C:\\TG\\CONFRENC.DAT ({dir}/C/TG/CONFRENC.DAT): too many open files\n"
    "kavel: the night would end here with \"Runtime error 004 at C:\\TG\\CONFRENC.DAT.\"\n";

INSTANTIATE_TEST_SUITE_P(Commands, EndingTest,
                         ::testing::Values(EndingCase{"WhySummary", {"why", "RUN.CTL"}, kNoConferences},
                                           EndingCase{"WhyUser", {"why", "RUN.CTL", "#1"}, kNoConferences},
                                           EndingCase{"Preview", {"preview", "RUN.CTL"}, kNoConferences}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace kavel::test
