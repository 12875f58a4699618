// The host's process as the layers above ask for it: the program's path,
// the environment, the clock.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/host.h"
#include "support/reset.h"

namespace kavel {
namespace {

using test::ResetState;

TEST_F(ResetState, ProgramPathIsTheRealAbsolutePath) {
  std::string_view path = ProgramPath();
  ASSERT_FALSE(path.empty());
#ifdef _WIN32
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\");
#else
  EXPECT_EQ(path.front(), '/');
#endif
  EXPECT_NE(path.find("test_platform"), std::string_view::npos);
}

TEST_F(ResetState, GetEnvIsEmptyWhenUnset) {
  EXPECT_EQ(GetEnv("KAVEL_SURELY_NOT_SET"), "");
  EXPECT_NE(GetEnv("PATH"), "");
}

// The host's clock: a date of this century, every field in its range.
TEST(Clock, ReadsTheHostsDateAndTime) {
  const ClockReading now = ReadClock();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
}

}  // namespace
}  // namespace kavel
