// The help screen picture, the screen FatalError leaves and its exit status.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/screen.h"
#include "support/reset.h"

namespace kavel {
namespace {

struct AttrRun {
  int first, last;
  uint8_t attribute;
};

struct PictureRowCase {
  int row;
  int column;        // where `text` starts
  std::string text;  // every other cell of the row is a space
  std::vector<AttrRun> runs;
};

std::string RowWith(int column, const std::string& text) {
  std::string row(80, ' ');
  row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  return row;
}

// The picture as a sysop sees it: one case per row, every text written out.
std::vector<PictureRowCase> PictureRows() {
  return {
      {1, 1, std::string(80, '\xDC'), {{1, 79, 0x09}, {80, 80, 0x01}}},
      {2, 1, "\xB2 KAVEL v1.00 - Telegard Top Users Bulletin Generator" + std::string(26, ' ') + "\xDB",
       {{1, 2, 0x19}, {3, 79, 0x1F}, {80, 80, 0x08}}},
      {3, 1, "\xB1 Freeware for Telegard sysops. Reads the board's files and never writes them. \xDB",
       {{1, 79, 0x19}, {80, 80, 0x08}}},
      {4, 1, "\xB0 Questions, fixes and new versions: see the KAVEL README." + std::string(21, ' ') + "\xDB",
       {{1, 2, 0x19}, {3, 79, 0x17}, {80, 80, 0x08}}},
      {5, 1, std::string(80, '\xDF'), {{1, 1, 0x01}, {2, 80, 0x08}}},
      {6, 1, "\xFE Syntax  - PELORVAN.EXE <config>",
       {{1, 2, 0x09}, {3, 12, 0x0B}, {13, 33, 0x03}, {34, 66, 0x0F}, {67, 69, 0x03}, {70, 80, 0x07}}},
      {7, 1, "\xFE Notes   -", {{1, 2, 0x09}, {3, 11, 0x0B}, {12, 80, 0x07}}},
      {8, 1, "", {{1, 80, 0x07}}},
      {9, 3, "The <config> parameter specifies the filename of an ASCII text file", {{1, 80, 0x07}}},
      {10, 3, "in the format:", {{1, 80, 0x07}}},
      {11, 1, "", {{1, 80, 0x07}}},
      {12, 6, "Line1:  ACS required for a user to be included in bulletin(s)",
       {{1, 5, 0x07}, {6, 11, 0x0F}, {12, 80, 0x07}}},
      {13, 6, "Line2:  path to CONFIG.TG (or blank)", {{1, 5, 0x07}, {6, 13, 0x0F}, {14, 80, 0x07}}},
      {14, 6, "Line3:  <template file 1> <output file 1>", {{1, 5, 0x07}, {6, 11, 0x0F}, {12, 80, 0x07}}},
      {15, 6, "...", {{1, 5, 0x07}, {6, 8, 0x0F}, {9, 80, 0x07}}},
      {16, 6, "Line#:  <template file #> <output file #>", {{1, 5, 0x07}, {6, 11, 0x0F}, {12, 80, 0x07}}},
      {17, 1, "", {{1, 80, 0x07}}},
  };
}

// A cell as the text screen memory holds it: the character in the low byte,
// the attribute in the high byte.
using CellAt = std::function<uint16_t(int row, int column)>;

// Checks that `cell` shows the picture's 17 rows as written above.
void ExpectPicture(const CellAt& cell) {
  for (const PictureRowCase& c : PictureRows()) {
    std::string expected = RowWith(c.column, c.text);
    ASSERT_EQ(expected.size(), 80u) << "row " << c.row;
    std::string actual;
    for (int column = 1; column <= 80; ++column) actual.push_back(static_cast<char>(cell(c.row, column) & 0xFF));
    EXPECT_EQ(actual, expected) << "row " << c.row;

    int covered = 0;
    for (const AttrRun& run : c.runs) {
      for (int column = run.first; column <= run.last; ++column, ++covered)
        EXPECT_EQ(cell(c.row, column) >> 8, run.attribute) << "row " << c.row << " column " << column;
    }
    EXPECT_EQ(covered, 80) << "row " << c.row;
  }
}

// The picture's bytes are laid out as the text screen memory is, so they
// can be copied to it unchanged: row by row, each cell its character and
// then its attribute.
TEST(HelpScreenPicture, EveryRowTextAndAttributeRun) {
  ExpectPicture([](int row, int column) {
    const int at = ((row - 1) * 80 + column - 1) * 2;
    return static_cast<uint16_t>(HelpScreen[at] | HelpScreen[at + 1] << 8);
  });
}

// --- The fatal screen on the host's video (a VGA whose memory is the model). ---

class FatalScreenTest : public test::ResetState {
 protected:
  void SetUp() override {
    test::ResetState::SetUp();
    InitScreen(MirrorMode::kNone);
    DetectVideo();
    // Leftovers of earlier output, which the fatal screen clears.
    SetTextAttribute(0x4E);
    for (int i = 0; i < 2000; ++i) WriteChar('x');
    SetTextAttribute(0x07);
  }

  void ExpectPictureOnRows1To17() {
    ExpectPicture([](int row, int column) { return ScreenCell(column, row); });
  }
};

TEST_F(FatalScreenTest, PictureThenMessageOnRow18) {
  ShowFatalScreen(MakeText("|12\xFE ERROR   - |07Something failed"));
  ExpectPictureOnRows1To17();
  std::string row18 = ScreenRowText(18);
  EXPECT_EQ(row18, RowWith(1, "\xFE ERROR   - Something failed"));
  EXPECT_EQ(ScreenCell(1, 18) >> 8, 0x0C);
  EXPECT_EQ(ScreenCell(12, 18) >> 8, 0x0C);
  EXPECT_EQ(ScreenCell(13, 18) >> 8, 0x07);
  for (int row = 19; row <= 25; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << "row " << row;
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 19);
}

TEST_F(FatalScreenTest, MessageTakesTheBackgroundOfTheCurrentAttribute) {
  SetTextAttribute(0x17);
  ShowFatalScreen(MakeText("|14X"));
  ExpectPictureOnRows1To17();
  EXPECT_EQ(ScreenCell(1, 18), 0x1E00 | 'X');
  EXPECT_EQ(ScreenCell(2, 18), 0x1700 | ' ');  // cleared in the current attribute
}

TEST_F(FatalScreenTest, LongMessageWrapsToRow19) {
  ShowFatalScreen(MakeText(std::string(100, 'A')));
  ExpectPictureOnRows1To17();
  EXPECT_EQ(ScreenRowText(18), std::string(80, 'A'));
  EXPECT_EQ(ScreenRowText(19), RowWith(1, std::string(20, 'A')));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 20);
}

// The built text is CR LF + message + CR LF, cut to 255 characters.
struct CutCase {
  int messageLength;
  int visible;  // message characters shown
  int cursorColumn, cursorRow;
};

TEST_F(FatalScreenTest, BuiltTextIsCutTo255Characters) {
  const CutCase cases[] = {
      {251, 251, 1, 22},   // exactly 255: both final line end characters kept
      {252, 252, 1, 21},   // the LF is lost: the CR alone returns to column 1
      {253, 253, 14, 21},  // the whole final line end is lost
      {255, 253, 14, 21},  // the message itself is cut
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.messageLength);
    SetTextAttribute(0x07);
    ShowFatalScreen(MakeText(std::string(static_cast<std::size_t>(c.messageLength), 'M')));
    ExpectPictureOnRows1To17();
    std::string shown;
    for (int row = 18; row <= 25; ++row) shown += ScreenRowText(row);
    EXPECT_EQ(shown.find_first_not_of('M'), static_cast<std::size_t>(c.visible));
    EXPECT_EQ(shown.find_first_not_of(' ', static_cast<std::size_t>(c.visible)), std::string::npos);
    EXPECT_EQ(CursorColumn(), c.cursorColumn);
    EXPECT_EQ(CursorRow(), c.cursorRow);
  }
}

TEST(FatalErrorDeathTest, ExitsWithStatus1) {
  EXPECT_EXIT(
      {
        ResetAllState();
        InitScreen(MirrorMode::kNone);
        DetectVideo();
        FatalError(MakeText("|12\xFE ERROR   - Invalid number of command line parameters"));
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace kavel
