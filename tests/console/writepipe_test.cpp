// The colour-code writer, the banner and the closing message, checked on
// the screen model cell by cell.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/screen.h"
#include "support/reset.h"

namespace kavel {
namespace {

unsigned char CharOf(int column, int row) { return static_cast<unsigned char>(ScreenCell(column, row) & 0xFF); }
uint8_t AttrOf(int column, int row) { return static_cast<uint8_t>(ScreenCell(column, row) >> 8); }

class ConsoleTest : public test::ResetState {
 protected:
  void SetUp() override {
    test::ResetState::SetUp();
    InitScreen(MirrorMode::kNone);
  }
};

TEST_F(ConsoleTest, PrepareConsoleTakesTheAttributeUnderTheCursor) {
  std::string mirror;
  CaptureMirror(&mirror);
  SetTextAttribute(0x4E);
  PrepareConsole();
  EXPECT_EQ(TextAttribute(), kInitialAttribute);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  CaptureMirror(nullptr);
}

struct PipeCase {
  const char* name;
  uint8_t startAttribute;
  std::vector<std::string> calls;  // one WritePipe per element
  std::string shown;               // what row 1 holds from column 1
  std::vector<uint8_t> attributes;  // the attribute of each shown character
  uint8_t endAttribute;
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

const PipeCase kPipeCases[] = {
    {"EmptyText", 0x1E, {""}, "", {}, 0x1E},
    {"FirstDigitAboveTwo", 0x07, {"|30"}, "|30", {0x07, 0x07, 0x07}, 0x07},
    {"SecondCharacterNotADigit", 0x07, {"|0A"}, "|0A", {0x07, 0x07, 0x07}, 0x07},
    {"BarAtTheEnd", 0x07, {"AB|"}, "AB|", {0x07, 0x07, 0x07}, 0x07},
    {"BarAndOneDigitAtTheEnd", 0x07, {"A|1"}, "A|1", {0x07, 0x07, 0x07}, 0x07},
    {"BarAndOneDigitThenText", 0x07, {"|9X"}, "|9X", {0x07, 0x07, 0x07}, 0x07},
    {"DoubleBar", 0x07, {"||09X"}, "|X", {0x07, 0x09}, 0x09},
    {"CodeAtTheVeryEnd", 0x07, {"X|15"}, "X", {0x07}, 0x0F},
    {"ForegroundKeepsBackground", 0x07, {"|17|09A|15B|16C"}, "ABC", {0x19, 0x1F, 0x0F}, 0x0F},
    {"ForegroundZero", 0x4E, {"|00X"}, "X", {0x40}, 0x40},
    {"HighestBackground", 0x0E, {"|23X"}, "X", {0x7E}, 0x7E},
    {"CodesTwentyFourToTwentyNine", 0x1E, {"|24|25|26|27|28|29"}, "", {}, 0x1E},
    {"CodesAboveTwentyNineAreText", 0x07, {"|31"}, "|31", {0x07, 0x07, 0x07}, 0x07},
    {"CodeSplitOverTwoCalls", 0x07, {"A|1", "5B"}, "A|15B", {0x07, 0x07, 0x07, 0x07, 0x07}, 0x07},
    {"AttributeCarriedToTheNextCall", 0x07, {"|12", "X", "|20Y"}, "XY", {0x0C, 0x4C}, 0x4C},
};

class WritePipeTable : public ConsoleTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(WritePipeTable, WritesTextAndActsOnCodes) {
  const PipeCase& c = GetParam();
  SetTextAttribute(c.startAttribute);
  for (const std::string& call : c.calls) WritePipe(MakeText(call));

  ASSERT_EQ(c.shown.size(), c.attributes.size());
  for (std::size_t i = 0; i < c.shown.size(); ++i) {
    int column = static_cast<int>(i) + 1;
    EXPECT_EQ(CharOf(column, 1), static_cast<unsigned char>(c.shown[i])) << "column " << column;
    EXPECT_EQ(AttrOf(column, 1), c.attributes[i]) << "column " << column;
  }
  // Nothing beyond the shown characters was written.
  int next = static_cast<int>(c.shown.size()) + 1;
  EXPECT_EQ(ScreenCell(next, 1), 0x0720);
  EXPECT_EQ(CursorColumn(), next);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(TextAttribute(), c.endAttribute);
}

INSTANTIATE_TEST_SUITE_P(Cases, WritePipeTable, ::testing::ValuesIn(kPipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, WritePipeLeavesControlCharactersToTheConsole) {
  WritePipe(MakeText("|14AB\r\nC"));
  EXPECT_EQ(CharOf(1, 1), 'A');
  EXPECT_EQ(CharOf(2, 1), 'B');
  EXPECT_EQ(CharOf(1, 2), 'C');
  EXPECT_EQ(AttrOf(1, 2), 0x0E);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 2);
}

// --- Banner. ---

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// The attribute of each column of a banner row, from its runs.
struct AttrRun {
  int first, last;
  uint8_t attribute;
};

void ExpectRow(int row, const std::string& text, std::vector<AttrRun> runs) {
  ASSERT_EQ(text.size(), 80u) << "row " << row;
  EXPECT_EQ(ScreenRowText(row), text) << "row " << row;
  for (const AttrRun& run : runs) {
    for (int column = run.first; column <= run.last; ++column)
      EXPECT_EQ(AttrOf(column, row), run.attribute) << "row " << row << " column " << column;
  }
}

TEST_F(ConsoleTest, BannerRowsCellByCell) {
  // Earlier output is cleared away.
  WritePipe(MakeText("|12left over\r\nand more"));
  SetTextAttribute(0x07);
  ShowBanner();

  ExpectRow(1, Repeat('\xDC', 80), {{1, 79, 0x09}, {80, 80, 0x01}});
  // The title keeps 26 spaces before the frame; the notice and the contact
  // are padded to 77 characters.
  ExpectRow(2, "\xB2 KAVEL v1.00 - Telegard Top Users Bulletin Generator" + Repeat(' ', 26) + "\xDB",
            {{1, 2, 0x19}, {3, 79, 0x1F}, {80, 80, 0x08}});
  ExpectRow(3, "\xB1 Freeware for Telegard sysops. Reads the board's files and never writes them. \xDB",
            {{1, 2, 0x19}, {3, 79, 0x19}, {80, 80, 0x08}});
  ExpectRow(4, "\xB0 Questions, fixes and new versions: see the KAVEL README." + Repeat(' ', 21) + "\xDB",
            {{1, 2, 0x19}, {3, 79, 0x17}, {80, 80, 0x08}});
  ExpectRow(5, Repeat('\xDF', 80), {{1, 1, 0x01}, {2, 80, 0x08}});
  for (int row = 6; row <= 25; ++row) ExpectRow(row, Repeat(' ', 80), {{1, 80, 0x07}});

  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(TextAttribute(), 0x08);
}

TEST_F(ConsoleTest, ClosingMessage) {
  MoveCursor(1, 7);
  SetTextAttribute(0x08);
  ShowClosingMessage();
  EXPECT_EQ(ScreenRowText(7).substr(0, 6), "Done. ");
  for (int column = 1; column <= 5; ++column) EXPECT_EQ(AttrOf(column, 7), 0x0A);
  EXPECT_EQ(TextAttribute(), 0x07);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 9);
}

}  // namespace
}  // namespace kavel
