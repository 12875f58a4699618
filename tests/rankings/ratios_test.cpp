#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "bbsfiles/bbsfiles.h"
#include "rankings/rankings.h"
#include "support/reset.h"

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

class RatioTest : public test::ResetState, public ::testing::WithParamInterface<RatioCase> {};

TEST_P(RatioTest, ComputesHundredthsFromCurUser) {
  const RatioCase& c = GetParam();
  CurUser.TimeOn = c.timeOn;
  CurUser.Calls = c.calls;
  CurUser.Posts = c.posts;
  CurUser.Downloads = c.downloads;
  CurUser.Uploads = c.uploads;
  CurUser.DownloadK = c.downloadK;
  CurUser.UploadK = c.uploadK;
  ComputeRatios();
  EXPECT_EQ(RatioT, c.t) << c.what;
  EXPECT_EQ(RatioR, c.r) << c.what;
  EXPECT_EQ(RatioA, c.a) << c.what;
  EXPECT_EQ(RatioB, c.b) << c.what;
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

class RatioStateTest : public test::ResetState {};

TEST_F(RatioStateTest, RatiosFollowCurUserWhenItIsCleared) {
  CurUser.Calls = 3;
  CurUser.Posts = 7;
  CurUser.TimeOn = 90;
  CurUser.Downloads = 3;
  CurUser.Uploads = 2;
  CurUser.DownloadK = 10;
  CurUser.UploadK = 5;
  ComputeRatios();
  ASSERT_NE(RatioR, 0);
  CurUser = UserRec{};
  ComputeRatios();
  EXPECT_EQ(RatioT, 0);
  EXPECT_EQ(RatioR, 0);
  EXPECT_EQ(RatioA, 0);
  EXPECT_EQ(RatioB, 0);
}

TEST_F(RatioStateTest, RatiosAreLeftAloneUntilTheNextComputation) {
  CurUser.Calls = 3;
  CurUser.Posts = 7;
  ComputeRatios();
  CurUser.Posts = 1;
  EXPECT_EQ(RatioR, 233);
  ComputeRatios();
  EXPECT_EQ(RatioR, 33);
}

}  // namespace
}  // namespace kavel
