// The parts of token expansion that need no user file: ratio form, value
// placement, and tokens that name no table.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "rankings/rankings.h"
#include "support/reset.h"

namespace kavel {
namespace {

std::string S(const Text& t) { return std::string(View(t)); }

TEST(RatioForm, PrintsTwoDecimals) {
  const std::pair<int32_t, const char*> cases[] = {
      {233, "2.33"},      {150, "1.50"},     {105, "1.05"},
      {7, "0.07"},        {0, "0.00"},       {33333, "333.33"},
      {100, "1.00"},      {6553500, "65535.00"}, {-13, "-0.13"},
      {-7, "-0.07"},      {-100, "-1.00"},   {-166667, "-1666.67"},
      {INT32_MAX, "21474836.47"}, {INT32_MIN, "-21474836.48"},
  };
  for (auto [hundredths, form] : cases) EXPECT_EQ(S(RatioForm(hundredths)), form) << hundredths;
}

struct PlaceCase {
  const char* line;
  int pos;
  const char* value;
  int width;
  const char* expected;
};

class PlaceValueTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceValueTest, JustifiesAndInserts) {
  const PlaceCase& c = GetParam();
  Text line = MakeText(c.line);
  PlaceValue(line, c.pos, MakeText(c.value), c.width);
  EXPECT_EQ(S(line), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceValueTest,
    ::testing::Values(PlaceCase{"[]", 2, "42", 0, "[42]"},         //
                      PlaceCase{"[]", 2, "42", 5, "[42   ]"},      //
                      PlaceCase{"[]", 2, "42", -5, "[   42]"},     //
                      PlaceCase{"[]", 2, "65000", 3, "[650]"},     //
                      PlaceCase{"[]", 2, "65000", -3, "[650]"},    //
                      PlaceCase{"[]", 2, "abc", 3, "[abc]"},       //
                      PlaceCase{"[]", 3, "end", 4, "[]end "},      //
                      PlaceCase{"", 1, "x", -2, " x"},             //
                      PlaceCase{"[]", 2, "", 0, "[]"},             //
                      PlaceCase{"[]", 2, "", 2, "[  ]"}));

TEST(PlaceValue, CutsTheLineAt255) {
  Text line = MakeText(std::string(250, 'x') + "yz");
  PlaceValue(line, 251, MakeText("VALUE"), 8);
  EXPECT_EQ(S(line), std::string(250, 'x') + "VALUE");
}

class NoTableTokenTest : public test::ResetState {};

TEST_F(NoTableTokenTest, PrintsFromCurUserAsItStands) {
  CurUser.Name = MakeText("JOHN O'BRIEN-SMITH");
  CurUser.AltName = MakeText("jj");
  CurUser.Posts = 65000;
  CurUser.Calls = 8;
  CurUser.Downloads = 3;
  CurUser.Uploads = 2;
  CurUser.DownloadK = -5000;
  CurUser.UploadK = 3;
  CurUser.TimeOn = -1;
  EXPECT_EQ(S(ExpandLine(MakeText("~-N01|~-M01|~-P01|~-C01|~-D01|~-U01|~-K01|~-J01"))),
            "John O'brien-smith|Jj|65000|8|3|2|-5000|3");
  // The ratios are recomputed for every token, so they are CurUser's own.
  EXPECT_EQ(S(ExpandLine(MakeText("~xT99 ~pR00 ~ A.. ~@Bzz"))), "-0.13 8125.00 1.50 -1666.67");
}

TEST_F(NoTableTokenTest, ExpandTokenReplacesTheTokenAndItsSuffix) {
  CurUser.Name = MakeText("ANN");
  Text line = MakeText("ab~-N01}05cd");
  ExpandToken(line, 3);
  EXPECT_EQ(S(line), "ab  Anncd");
  line = MakeText("ab~-Q01{05cd");
  ExpandToken(line, 3);
  EXPECT_EQ(S(line), "abcd");
}

}  // namespace
}  // namespace kavel
