#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "bbsfiles/bbsfiles.h"
#include "rankings/rankings.h"
#include "support/printable.h"

namespace kavel {
namespace {

struct RatioCase {
  const char* what;
  int32_t timeOn;
  uint16_t calls;
  uint16_t posts;
  uint16_t downloads;
  uint16_t uploads;
  int32_t downloadK;
  int32_t uploadK;
  int32_t t, r, a, b;
};
void PrintTo(const RatioCase& c, std::ostream* os) { *os << c.what; }

class RatioTest : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioTest, ComputesHundredthsFromTheUser) {
  const RatioCase& c = GetParam();
  UserRec user{};
  user.TimeOn = c.timeOn;
  user.Calls = c.calls;
  user.Posts = c.posts;
  user.Downloads = c.downloads;
  user.Uploads = c.uploads;
  user.DownloadK = c.downloadK;
  user.UploadK = c.uploadK;
  const Ratios ratios = ComputeRatios(user);
  EXPECT_EQ(ratios.T, c.t) << c.what;
  EXPECT_EQ(ratios.R, c.r) << c.what;
  EXPECT_EQ(ratios.A, c.a) << c.what;
  EXPECT_EQ(ratios.B, c.b) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RatioTest,
    ::testing::Values(
        RatioCase{"7 posts in 3 calls", 0, 3, 7, 0, 0, 0, 0, 0, 233, 0, 0},
        RatioCase{"1 post in 8 calls rounds the half up", 0, 8, 1, 0, 0, 0, 0, 0, 13, 0, 0},
        RatioCase{"3 posts in 8 calls", 0, 8, 3, 0, 0, 0, 0, 0, 38, 0, 0},
        RatioCase{"300 down 200 up", 0, 0, 0, 300, 200, 0, 0, 0, 0, 150, 0},
        RatioCase{"1000K down 3K up", 0, 0, 0, 0, 0, 1000, 3, 0, 0, 0, 33333},
        RatioCase{"time on per call", 455, 3, 0, 0, 0, 0, 0, 15167, 0, 0, 0},
        RatioCase{"no calls: no time or post ratio", 500, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0},
        RatioCase{"never uploaded", 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0},
        RatioCase{"no K uploaded", 0, 0, 0, 0, 0, 1000, 0, 0, 0, 0, 0},
        RatioCase{"negative K uploaded counts as none", 0, 0, 0, 0, 0, 1000, -5, 0, 0, 0, 0},
        RatioCase{"16-bit counters are unsigned", 0, 1, 65535, 65535, 1, 0, 0, 0, 6553500,
                  6553500, 0},
        RatioCase{"16-bit divisors are unsigned", 0, 32768, 65535, 65535, 32768, 0, 0, 0, 200,
                  200, 0},
        RatioCase{"-12.5 rounds away from zero", -1, 8, 0, 0, 0, 0, 0, -13, 0, 0, 0},
        RatioCase{"-37.5 rounds away from zero", -3, 8, 0, 0, 0, 0, 0, -38, 0, 0, 0},
        RatioCase{"negative K downloaded", 0, 0, 0, 0, 0, -5000, 3, 0, 0, 0, -166667},
        RatioCase{"just inside the bound", 0, 0, 0, 0, 0, 21474836, 1, 0, 0, 0, 2147483600},
        RatioCase{"B saturates high", 0, 0, 0, 0, 0, 30000000, 1, 0, 0, 0, INT32_MAX},
        RatioCase{"B saturates low", 0, 0, 0, 0, 0, -30000000, 1, 0, 0, 0, INT32_MIN},
        RatioCase{"B at the largest operands", 0, 0, 0, 0, 0, INT32_MAX, 1, 0, 0, 0, INT32_MAX},
        RatioCase{"B at the smallest dividend", 0, 0, 0, 0, 0, INT32_MIN, 1, 0, 0, 0, INT32_MIN},
        RatioCase{"T saturates high", INT32_MAX, 1, 0, 0, 0, 0, 0, INT32_MAX, 0, 0, 0},
        RatioCase{"T saturates low", INT32_MIN, 1, 0, 0, 0, 0, 0, INT32_MIN, 0, 0, 0},
        RatioCase{"all four at once", 100, 4, 6, 5, 2, 9, 4, 2500, 150, 250, 225}));

// Nothing carries from one computation to the next: each gives the ratios
// of its own user only. The users alternate so that a ratio kept from the
// one before (a result held between calls, a zero divisor that leaves the
// last value standing, a result remembered for the same record) shows.
TEST(RatioComputation, EachComputationIsOfItsUserAlone) {
  UserRec busy{};
  busy.Calls = 3;
  busy.Posts = 7;
  busy.TimeOn = 90;
  busy.Downloads = 3;
  busy.Uploads = 2;
  busy.DownloadK = 10;
  busy.UploadK = 5;
  const Ratios first = ComputeRatios(busy);
  EXPECT_EQ(first.T, 3000);
  EXPECT_EQ(first.R, 233);
  EXPECT_EQ(first.A, 150);
  EXPECT_EQ(first.B, 200);

  // Every dividend set, every divisor 0: all four are 0, none the busy
  // user's.
  UserRec idle{};
  idle.TimeOn = 500;
  idle.Posts = 20;
  idle.Downloads = 10;
  idle.DownloadK = 1000;
  idle.UploadK = -5;
  const Ratios none = ComputeRatios(idle);
  EXPECT_EQ(none.T, 0);
  EXPECT_EQ(none.R, 0);
  EXPECT_EQ(none.A, 0);
  EXPECT_EQ(none.B, 0);

  // The same record changed in place gives its new ratios, and the
  // unchanged ones are as before.
  busy.Posts = 1;
  const Ratios changed = ComputeRatios(busy);
  EXPECT_EQ(changed.T, 3000);
  EXPECT_EQ(changed.R, 33);
  EXPECT_EQ(changed.A, 150);
  EXPECT_EQ(changed.B, 200);

  // Computed again, a user gives the same ratios: nothing adds up.
  const Ratios again = ComputeRatios(busy);
  EXPECT_EQ(again.T, 3000);
  EXPECT_EQ(again.R, 33);
  EXPECT_EQ(again.A, 150);
  EXPECT_EQ(again.B, 200);
}

}  // namespace
}  // namespace kavel
