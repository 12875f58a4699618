// The parts of token expansion that need no user file: ratio form, value
// placement, tokens that name no table, and the writer's starting user.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "bbsfiles/bbsfiles.h"
#include "bulletins/bulletins.h"
#include "rankings/rankings.h"
#include "support/reset.h"
#include "support/printable.h"

namespace kavel {
namespace {

std::string S(const Text& t) { return std::string(View(t)); }

// `line` expanded; none of these lines reads the user file, so none fails.
std::string Expanded(Text line, const Rankings& rankings, TokenUser& current) {
  EXPECT_FALSE(ExpandLine(line, rankings, current));
  return S(line);
}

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

// Tokens that name no table print from the current user as it stands: its
// record and the ratios that came with it. The lines below place the
// values of one such user.
TokenUser PlacedUser() {
  UserRec user{};
  user.Name = MakeText("ABC");
  user.Posts = 65000;
  user.Calls = 42;
  return FirstTokenUser(user);
}

struct PlaceCase {
  const char* line;
  const char* expected;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << test::Quoted(c.line); }

class PlaceValueTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceValueTest, JustifiesAndInserts) {
  const PlaceCase& c = GetParam();
  const Rankings rankings{};
  TokenUser current = PlacedUser();
  EXPECT_EQ(Expanded(MakeText(c.line), rankings, current), c.expected) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceValueTest,
    ::testing::Values(PlaceCase{"[~-C01]", "[42]"},            //
                      PlaceCase{"[~-C01{05]", "[42   ]"},      //
                      PlaceCase{"[~-C01}05]", "[   42]"},      //
                      PlaceCase{"[~-P01{03]", "[650]"},        //
                      PlaceCase{"[~-P01}03]", "[650]"},        //
                      PlaceCase{"[~-N01{03]", "[Abc]"},        //
                      PlaceCase{"[]~-N01{04", "[]Abc "},       // the value ends the line
                      PlaceCase{"~-C01}03", " 42"},            // the value starts it
                      PlaceCase{"[~-M01]", "[]"},              // an empty value
                      PlaceCase{"[~-M01{02]", "[  ]"}));       // an empty value, padded

TEST(PlaceValue, CutsTheLineAt255) {
  const Rankings rankings{};
  TokenUser current{};
  current.user.Name = MakeText("VALUE");
  const Text line = MakeText(std::string(250, 'x') + "~-N01{08yz");
  EXPECT_EQ(Expanded(line, rankings, current), std::string(250, 'x') + "Value");
  // The value whole, and of what follows it, what still fits.
  const Text tail = MakeText(std::string(245, 'x') + "~-N01{08yzw");
  EXPECT_EQ(Expanded(tail, rankings, current), std::string(245, 'x') + "Value   yz");
}

class NoTableTokenTest : public test::ResetState {};

TEST_F(NoTableTokenTest, PrintsFromTheCurrentUserAsItStands) {
  UserRec user{};
  user.Name = MakeText("JOHN O'BRIEN-SMITH");
  user.AltName = MakeText("jj");
  user.Posts = 65000;
  user.Calls = 8;
  user.Downloads = 3;
  user.Uploads = 2;
  user.DownloadK = -5000;
  user.UploadK = 3;
  user.TimeOn = -1;
  const Rankings rankings{};
  TokenUser current = FirstTokenUser(user);
  EXPECT_EQ(Expanded(MakeText("~-N01|~-M01|~-P01|~-C01|~-D01|~-U01|~-K01|~-J01"), rankings,
                     current),
            "John O'brien-smith|Jj|65000|8|3|2|-5000|3");
  // The starting user comes with its own ratios.
  EXPECT_EQ(Expanded(MakeText("~xT99 ~pR00 ~ A.. ~@Bzz"), rankings, current),
            "-0.13 8125.00 1.50 -1666.67");
}

TEST_F(NoTableTokenTest, ReplacesTheTokenAndItsSuffix) {
  const Rankings rankings{};
  TokenUser current{};
  current.user.Name = MakeText("ANN");
  EXPECT_EQ(Expanded(MakeText("ab~-N01}05cd"), rankings, current), "ab  Anncd");
  EXPECT_EQ(Expanded(MakeText("ab~-Q01{05cd"), rankings, current), "abcd");
}

// The writer starts from the record the scan read last, passed over as
// deleted or not, and prints that record's own ratios; a scan of no records
// hands over zeros, which print as an empty name and zero counts and ratios.
TEST_F(NoTableTokenTest, StartFromTheLastScannedRecordWithItsRatios) {
  const Rankings rankings{};
  const Text line = MakeText("~-N01|~-P01|~-C01|~-T01|~-R01|~-A01|~-B01");

  UserRec last{};
  last.Name = MakeText("LAST");
  last.Flags2 = 0x02;  // deleted
  last.Posts = 7;
  last.Calls = 3;
  last.Downloads = 3;
  last.Uploads = 2;
  last.TimeOn = 455;
  last.DownloadK = 1000;
  last.UploadK = 3;
  TokenUser fromLast = FirstTokenUser(last);
  EXPECT_EQ(Expanded(line, rankings, fromLast), "Last|7|3|151.67|2.33|1.50|333.33");

  TokenUser fromNone = FirstTokenUser(UserRec{});
  EXPECT_EQ(Expanded(line, rankings, fromNone), "|0|0|0.00|0.00|0.00|0.00");
}

}  // namespace
}  // namespace kavel
