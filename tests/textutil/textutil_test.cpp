#include "textutil/textutil.h"
#include "support/printable.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kavel {
namespace {

std::string S(const Text& t) { return std::string(View(t)); }
Text T(std::string_view s) { return MakeText(s); }

TEST(IntStr, FormatsWithoutPaddingOrLeadingZeros) {
  EXPECT_EQ(S(IntStr(0)), "0");
  EXPECT_EQ(S(IntStr(-5)), "-5");
  EXPECT_EQ(S(IntStr(42)), "42");
  EXPECT_EQ(S(IntStr(INT32_MAX)), "2147483647");
  EXPECT_EQ(S(IntStr(INT32_MIN)), "-2147483648");
}

struct NumberCase {
  const char* text;
  bool ok;
  int32_t value;
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << test::Quoted(c.text); }

class ParseNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumberTest, ReadsTheWholeText) {
  const NumberCase& c = GetParam();
  ParsedNumber n = ParseNumber(T(c.text));
  EXPECT_EQ(n.ok, c.ok) << '"' << c.text << '"';
  EXPECT_EQ(n.value, c.ok ? c.value : 0) << '"' << c.text << '"';
  EXPECT_EQ(StrInt(T(c.text)), c.ok ? c.value : -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumberTest,
    ::testing::Values(NumberCase{" 42", true, 42}, NumberCase{"+7", true, 7}, NumberCase{"007", true, 7},
                      NumberCase{"-0", true, 0}, NumberCase{"$1F", true, 31}, NumberCase{"$1f", true, 31},
                      NumberCase{"-$10", true, -16}, NumberCase{"$FFFFFFFF", true, -1},
                      NumberCase{"$80000000", true, INT32_MIN}, NumberCase{"$000000001", true, 1},
                      NumberCase{"2147483647", true, INT32_MAX}, NumberCase{"-2147483648", true, INT32_MIN},
                      NumberCase{"", false, 0}, NumberCase{"   ", false, 0}, NumberCase{"-", false, 0},
                      NumberCase{"+", false, 0}, NumberCase{"$", false, 0}, NumberCase{"-$", false, 0},
                      NumberCase{"42 ", false, 0}, NumberCase{"4x", false, 0}, NumberCase{"0x10", false, 0},
                      NumberCase{"$G", false, 0}, NumberCase{"2147483648", false, 0},
                      NumberCase{"-2147483649", false, 0}, NumberCase{"4294967295", false, 0},
                      NumberCase{"$100000000", false, 0}, NumberCase{"\t1", false, 0},
                      NumberCase{"99999999999999999999999", false, 0}));

TEST(StrInt, MinusOneForNoNumber) {
  EXPECT_EQ(StrInt(T("12")), 12);
  EXPECT_EQ(StrInt(T("abc")), -1);
  EXPECT_EQ(StrInt(T("")), -1);
  EXPECT_EQ(StrInt(T("-1")), -1);
}

TEST(Case, OnlyAsciiLettersChange) {
  EXPECT_EQ(S(UpStr(T("ab\x84z9["))), "AB\x84Z9[");
  EXPECT_EQ(LoCase('Z'), 'z');
  EXPECT_EQ(LoCase('['), '[');
  EXPECT_EQ(LoCase(0x8E), 0x8E);
}

TEST(Strip, LeadingTrailingAll) {
  Text t = T("   a b ");
  EXPECT_EQ(S(StripLeading(t, ' ')), "a b ");
  EXPECT_EQ(S(StripTrailing(t, ' ')), "   a b");
  EXPECT_EQ(S(StripAll(t, ' ')), "ab");
  for (auto f : {StripLeading, StripTrailing, StripAll}) {
    EXPECT_EQ(f(T("    "), ' ').len, 0);
    EXPECT_EQ(f(T(""), ' ').len, 0);
  }
}

// Each case both ways, a copy given back and the text itself changed: the
// bulletins pad their values in place, everything else by value.
TEST(Pad, JustifiesAndCutsTheEnd) {
  struct Case {
    std::string text;
    unsigned char fill;
    int16_t width;
    bool left;  // PadLeft (right-justified), else PadRight
    std::string expected;
  };
  const Case cases[] = {
      {"Bob", ' ', 6, false, "Bob   "},
      {"42", ' ', 5, true, "   42"},
      {"abcdef", ' ', 4, true, "abcd"},
      {"abcdef", ' ', 4, false, "abcd"},
      {"abc", ' ', 0, false, ""},
      {"abc", ' ', -3, true, ""},
      {"abc", ' ', 3, true, "abc"},
      {"x", '.', 300, false, "x" + std::string(254, '.')},
      {"x", '.', 300, true, std::string(255, '.')},  // cut at the end
      {"x", '.', 255, true, std::string(254, '.') + "x"},
      {std::string(255, 'y'), '.', 255, false, std::string(255, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8) + (c.left ? " left " : " right ") + std::to_string(c.width));
    const Text given = c.left ? PadLeft(T(c.text), c.fill, c.width) : PadRight(T(c.text), c.fill, c.width);
    EXPECT_EQ(S(given), c.expected);
    Text in = T(c.text);
    if (c.left) {
      PadLeftInPlace(in, c.fill, c.width);
    } else {
      PadRightInPlace(in, c.fill, c.width);
    }
    EXPECT_EQ(S(in), c.expected);
  }
}

TEST(ProperName, CapitalisesAfterSpacesOnly) {
  EXPECT_EQ(S(ProperName(T("mARY  aNN"))), "Mary  Ann");
  EXPECT_EQ(S(ProperName(T("x"))), "X");
  EXPECT_EQ(S(ProperName(T(" bob"))), " Bob");
  EXPECT_EQ(S(ProperName(T("JOHN O'BRIEN-SMITH"))), "John O'brien-smith");
  EXPECT_EQ(S(ProperName(T("\x8E" "BC 42"))), "\x8E" "bc 42");
  EXPECT_EQ(ProperName(T("")).len, 0);
}

TEST(AddBackslash, AppendsUnlessPresent) {
  EXPECT_EQ(S(AddBackslash(T("C:\\BBS"))), "C:\\BBS\\");
  EXPECT_EQ(S(AddBackslash(T("C:\\BBS\\"))), "C:\\BBS\\");
  EXPECT_EQ(S(AddBackslash(T(""))), "\\");
  std::string full(255, 'x');
  EXPECT_EQ(S(AddBackslash(T(full))), full);
}

TEST(TextOps, ClipToTheText) {
  Text t = T("abcdef");
  EXPECT_EQ(S(SubText(t, 5, 10)), "ef");
  EXPECT_EQ(SubText(t, 7, 1).len, 0);
  Text d = t;
  DeleteText(d, 5, 10);
  EXPECT_EQ(S(d), "abcd");
  DeleteText(d, 9, 1);
  EXPECT_EQ(S(d), "abcd");
  Text i = t;
  InsertText(i, 7, T("XY"));
  EXPECT_EQ(S(i), "abcdefXY");
  InsertText(i, 1, T("<"));
  EXPECT_EQ(S(i), "<abcdefXY");
  Text full = T(std::string(254, '.'));
  InsertText(full, 2, T("abc"));
  EXPECT_EQ(full.len, 255);
  EXPECT_EQ(S(SubText(full, 1, 4)), ".abc");
  EXPECT_EQ(CharAt(full, 255), '.');
  Text nearEnd = T(std::string(254, '.'));
  InsertText(nearEnd, 255, T("abc"));
  EXPECT_EQ(nearEnd.len, 255);
  EXPECT_EQ(CharAt(nearEnd, 255), 'a');
  // Replacing: the value in place of what was there, the rest behind it
  // and the whole cut to 255, the count clipped to the text.
  Text r = T("ab~-N01cd");
  EXPECT_EQ(ReplaceText(r, 3, 5, T("Ann")), 3);
  EXPECT_EQ(S(r), "abAnncd");
  EXPECT_EQ(ReplaceText(r, 6, 99, T("")), 0);
  EXPECT_EQ(S(r), "abAnn");
  Text longer = T(std::string(250, '.') + "~xyz");
  EXPECT_EQ(ReplaceText(longer, 251, 1, T("12345678")), 5);
  EXPECT_EQ(longer.len, 255);
  EXPECT_EQ(S(SubText(longer, 249, 7)), "..12345");
  Text tail = T(std::string(240, '.') + "~-P01wxyz");
  EXPECT_EQ(ReplaceText(tail, 241, 5, T("1234567890")), 10);
  EXPECT_EQ(S(SubText(tail, 241, 15)), "1234567890wxyz");
  EXPECT_EQ(tail.len, 254);
  EXPECT_EQ(MakeText(std::string(300, 'z')).len, 255);
  EXPECT_EQ(FindChar(T("a~b"), '~'), 2);
  EXPECT_EQ(FindChar(T("ab"), '~'), 0);
}

}  // namespace
}  // namespace kavel
