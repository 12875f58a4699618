// The screen model (cells, cursor, attribute, wrap, scroll, control
// characters), its mirrors' exact bytes, the mirror's choice and the CP437
// glyph table.
#include "pc/screen.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "pc/process.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::ScopedEnv;

uint16_t Cell(unsigned char character, uint8_t attribute) {
  return static_cast<uint16_t>(character | attribute << 8);
}

std::string Utf8(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

class ScreenTest : public test::ResetState {
 protected:
  // Starts the screen with `mode` and collects what the mirror sends.
  void Mirror(MirrorMode mode) {
    InitScreen(mode);
    CaptureMirror(&captured_);
  }

  // What the mirror has sent since the last call, after a flush.
  std::string Sent() {
    FlushScreen();
    std::string sent = captured_;
    captured_.clear();
    return sent;
  }

  std::string captured_;
};

// --- The model -------------------------------------------------------------

TEST_F(ScreenTest, StartsBlankInLightGreyWithTheCursorHome) {
  InitScreen(MirrorMode::kNone);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(TextAttribute(), 0x07);
  for (int index = 0; index < kScreenCells; ++index) ASSERT_EQ(ReadScreenMemory(index), 0x0720) << index;
}

struct CursorCase {
  const char* name;
  int startColumn, startRow;
  std::string text;
  int column, row;
};

TEST_F(ScreenTest, CursorMovesAsOnThePc) {
  const CursorCase cases[] = {
      {"printable advances", 1, 1, "abc", 4, 1},
      {"column 80 wraps to the next row", 79, 3, "ab", 1, 4},
      {"a full row from column 1 wraps", 1, 1, std::string(80, 'x'), 1, 2},
      {"wrap on row 25 scrolls and stays", 80, 25, "a", 1, 25},
      {"CR goes to column 1", 10, 5, "\r", 1, 5},
      {"LF keeps the column", 10, 5, "\n", 10, 6},
      {"LF on row 25 stays on row 25", 10, 25, "\n", 10, 25},
      {"CR LF", 10, 5, "\r\n", 1, 6},
      {"BS goes one left", 10, 5, "\b", 9, 5},
      {"BS at column 1 stays", 1, 5, "\b", 1, 5},
      {"BS does not go back over a wrap", 1, 5, "\b\b", 1, 5},
      {"BEL does not move", 10, 5, "\a", 10, 5},
      {"NUL is a character", 10, 5, std::string(1, '\0'), 11, 5},
      {"other control bytes are characters", 10, 5, "\x1b\t\x0c\x7f", 14, 5},
  };
  for (const CursorCase& c : cases) {
    InitScreen(MirrorMode::kNone);
    MoveCursor(c.startColumn, c.startRow);
    WriteChars(c.text);
    EXPECT_EQ(CursorColumn(), c.column) << c.name;
    EXPECT_EQ(CursorRow(), c.row) << c.name;
  }
}

TEST_F(ScreenTest, CharactersAreStoredInTheCurrentAttribute) {
  InitScreen(MirrorMode::kNone);
  MoveCursor(79, 2);
  SetTextAttribute(0x1E);
  WriteChars("ab");
  SetTextAttribute(0x4F);
  WriteChars(std::string("\0\t\x01", 3));
  EXPECT_EQ(ScreenCell(79, 2), Cell('a', 0x1E));
  EXPECT_EQ(ScreenCell(80, 2), Cell('b', 0x1E));
  EXPECT_EQ(ScreenCell(1, 3), Cell(0x00, 0x4F));
  EXPECT_EQ(ScreenCell(2, 3), Cell('\t', 0x4F));
  EXPECT_EQ(ScreenCell(3, 3), Cell(0x01, 0x4F));
  EXPECT_EQ(ScreenCell(4, 3), Cell(' ', 0x07));
}

TEST_F(ScreenTest, ControlCharactersWriteNoCell) {
  InitScreen(MirrorMode::kNone);
  WriteChars("abc\b\b\a\r\n");
  EXPECT_EQ(ScreenRowText(1), "abc" + std::string(77, ' '));  // BS erases nothing
  EXPECT_EQ(ScreenRowText(2), std::string(80, ' '));
  WriteChars("X");
  EXPECT_EQ(ScreenCell(1, 2), Cell('X', 0x07));
}

TEST_F(ScreenTest, BackspaceThenCharacterOverwrites) {
  InitScreen(MirrorMode::kNone);
  WriteChars("ab\bc");
  EXPECT_EQ(ScreenRowText(1).substr(0, 3), "ac ");
}

TEST_F(ScreenTest, AttributeBit7IsAlwaysClear) {
  InitScreen(MirrorMode::kNone);
  SetTextAttribute(0x9F);
  EXPECT_EQ(TextAttribute(), 0x1F);
  WriteChar('z');
  EXPECT_EQ(ScreenCell(1, 1), Cell('z', 0x1F));
  SetTextAttribute(0xFF);
  ClearScreen();
  EXPECT_EQ(ScreenCell(40, 12), Cell(' ', 0x7F));
}

// Marks every row with its own letter so a scroll shows where each went.
void FillRowsWithLetters() {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      WriteScreenMemory((row - 1) * kScreenColumns + column - 1, Cell(static_cast<unsigned char>('A' + row - 1), 0x02));
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrollsInTheCurrentAttribute) {
  InitScreen(MirrorMode::kNone);
  FillRowsWithLetters();
  SetTextAttribute(0x5E);
  MoveCursor(7, 25);
  WriteChar('\n');
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(ScreenRowText(1), std::string(80, 'B'));
  EXPECT_EQ(ScreenRowText(24), std::string(80, 'Y'));
  EXPECT_EQ(ScreenCell(80, 24), Cell('Y', 0x02));
  for (int column = 1; column <= kScreenColumns; ++column) ASSERT_EQ(ScreenCell(column, 25), Cell(' ', 0x5E)) << column;
}

TEST_F(ScreenTest, WrapOnTheLastRowScrolls) {
  InitScreen(MirrorMode::kNone);
  FillRowsWithLetters();
  SetTextAttribute(0x30);
  MoveCursor(80, 25);
  WriteChars("!?");
  EXPECT_EQ(ScreenRowText(24), std::string(79, 'Y') + "!");
  EXPECT_EQ(ScreenCell(80, 24), Cell('!', 0x30));
  EXPECT_EQ(ScreenCell(1, 25), Cell('?', 0x30));
  EXPECT_EQ(ScreenCell(2, 25), Cell(' ', 0x30));
  EXPECT_EQ(ScreenRowText(1), std::string(80, 'B'));
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 25);
}

// --- The row policy --------------------------------------------------------

// `count` line ends, CR LF each.
std::string LineEnds(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\r\n";
  return text;
}

struct RowPolicyCase {
  const char* name;
  RowPolicy policy;
  int rowBound;      // of the screen that keeps its rows
  std::string text;  // written from a cleared screen in attribute 1Eh
  int column, row, rows;
  bool cut;
  int markRow;            // the row the "A" written on row 2 is on now (0: gone)
  uint16_t lastRowStart;  // the first cell of the last row there is
};

struct RowPolicyOutcome {
  int column, row, rows;
  bool cut;
  int markRow;
  uint16_t lastRowStart;
};

template <RowPolicy kPolicy>
RowPolicyOutcome WriteOn(ScreenModel<kPolicy> screen, const std::string& text) {
  screen.SetAttribute(0x1E);
  for (char c : text) screen.Write(static_cast<unsigned char>(c));
  int markRow = 0;
  for (int row = 1; row <= screen.Rows(); ++row)
    if (screen.Cell(1, row) == Cell('A', 0x1E)) markRow = row;
  return {screen.Column(), screen.Row(), screen.Rows(), screen.Cut(), markRow, screen.Cell(1, screen.Rows())};
}

TEST(ScreenModelTest, LineEndsOnTheLastRowFollowTheRowPolicy) {
  const std::string mark = "\r\nA";  // "A" at the start of row 2
  const RowPolicyCase cases[] = {
      {"scroll: line ends down to row 25 only move the cursor", RowPolicy::kScroll, 0, mark + LineEnds(23), 1, 25,
       25, false, 2, Cell(' ', 0x07)},
      {"scroll: a line end on row 25 scrolls the rows up", RowPolicy::kScroll, 0, mark + LineEnds(24), 1, 25, 25,
       false, 1, Cell(' ', 0x1E)},
      {"scroll: a wrap on row 25 scrolls the rows up", RowPolicy::kScroll, 0, mark + LineEnds(23) + std::string(80, 'x'),
       1, 25, 25, false, 1, Cell(' ', 0x1E)},
      {"scroll: every row scrolled off is gone, nothing is cut", RowPolicy::kScroll, 0, mark + LineEnds(60) + "z", 2,
       25, 25, false, 0, Cell('z', 0x1E)},
      {"keep: a line end on row 25 adds row 26", RowPolicy::kKeep, 100, mark + LineEnds(24), 1, 26, 26, false, 2,
       Cell(' ', 0x1E)},
      {"keep: a wrap on row 25 goes on to row 26", RowPolicy::kKeep, 100, mark + LineEnds(23) + std::string(80, 'x'),
       1, 26, 26, false, 2, Cell(' ', 0x1E)},
      {"keep: a line feed keeps the column on the row it adds", RowPolicy::kKeep, 100, mark + LineEnds(23) + "abc\n", 4,
       26, 26, false, 2, Cell(' ', 0x1E)},
      {"keep: every row stays", RowPolicy::kKeep, 100, mark + LineEnds(60) + "z", 2, 62, 62, false, 2,
       Cell('z', 0x1E)},
      {"keep: the bound's own row is kept", RowPolicy::kKeep, 30, mark + LineEnds(28) + "z", 2, 30, 30, false, 2,
       Cell('z', 0x1E)},
      {"keep: line ends past the bound move nothing and cut nothing", RowPolicy::kKeep, 30,
       mark + LineEnds(31) + "\b\a\n", 1, 30, 30, false, 2, Cell(' ', 0x1E)},
      {"keep: a character past the bound is dropped and cuts", RowPolicy::kKeep, 30, mark + LineEnds(29) + "z\r\nz", 1,
       30, 30, true, 2, Cell(' ', 0x1E)},
      {"keep: a wrap past the bound cuts the next character", RowPolicy::kKeep, 30,
       mark + LineEnds(28) + std::string(80, 'x') + "z", 1, 30, 30, true, 2, Cell('x', 0x1E)},
      {"keep: a bound under 25 keeps the cleared screen's rows", RowPolicy::kKeep, 10, mark + LineEnds(24) + "z", 1,
       25, 25, true, 2, Cell(' ', 0x07)},
  };
  for (const RowPolicyCase& c : cases) {
    const RowPolicyOutcome got = c.policy == RowPolicy::kScroll
                                     ? WriteOn(ScreenModel<RowPolicy::kScroll>(), c.text)
                                     : WriteOn(ScreenModel<RowPolicy::kKeep>(c.rowBound), c.text);
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_EQ(got.row, c.row) << c.name;
    EXPECT_EQ(got.rows, c.rows) << c.name;
    EXPECT_EQ(got.cut, c.cut) << c.name;
    EXPECT_EQ(got.markRow, c.markRow) << c.name;
    EXPECT_EQ(got.lastRowStart, c.lastRowStart) << c.name;
  }
}

TEST_F(ScreenTest, ClearScreenFillsInTheCurrentAttribute) {
  InitScreen(MirrorMode::kNone);
  FillRowsWithLetters();
  MoveCursor(33, 9);
  SetTextAttribute(0x4F);
  ClearScreen();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(TextAttribute(), 0x4F);
  for (int index = 0; index < kScreenCells; ++index) ASSERT_EQ(ReadScreenMemory(index), Cell(' ', 0x4F)) << index;
}

TEST_F(ScreenTest, MoveCursorClampsToTheScreen) {
  struct {
    int column, row, wantColumn, wantRow;
  } const cases[] = {
      {1, 1, 1, 1}, {80, 25, 80, 25}, {0, 0, 1, 1}, {-5, 30, 1, 25}, {81, 26, 80, 25}, {40, 12, 40, 12},
  };
  InitScreen(MirrorMode::kNone);
  for (const auto& c : cases) {
    MoveCursor(c.column, c.row);
    EXPECT_EQ(CursorColumn(), c.wantColumn) << c.column << "," << c.row;
    EXPECT_EQ(CursorRow(), c.wantRow) << c.column << "," << c.row;
  }
}

TEST_F(ScreenTest, ScreenMemoryIsRowByRow) {
  InitScreen(MirrorMode::kNone);
  WriteScreenMemory(0, Cell('a', 0x19));
  WriteScreenMemory(81, Cell('b', 0x8F));  // column 2, row 2; blink bit kept in memory
  WriteScreenMemory(1999, Cell('z', 0x70));
  WriteScreenMemory(-1, Cell('!', 0x07));
  WriteScreenMemory(2000, Cell('!', 0x07));
  EXPECT_EQ(ScreenCell(1, 1), Cell('a', 0x19));
  EXPECT_EQ(ScreenCell(2, 2), Cell('b', 0x8F));
  EXPECT_EQ(ScreenCell(80, 25), Cell('z', 0x70));
  EXPECT_EQ(ReadScreenMemory(81), Cell('b', 0x8F));
  EXPECT_EQ(ReadScreenMemory(-1), 0);
  EXPECT_EQ(ReadScreenMemory(2000), 0);
  EXPECT_EQ(ScreenRowText(2), " b" + std::string(78, ' '));
  EXPECT_EQ(ScreenRowText(0), "");
  EXPECT_EQ(ScreenRowText(26), "");
  // A direct write moves neither the cursor nor the attribute.
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(TextAttribute(), 0x07);
}

TEST_F(ScreenTest, ResetForgetsEverything) {
  InitScreen(MirrorMode::kText);
  std::string sink;
  CaptureMirror(&sink);
  SetTextAttribute(0x1F);
  WriteChars("hello");
  ResetScreen();
  EXPECT_EQ(ScreenCell(1, 1), 0x0720);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(TextAttribute(), 0x07);
  WriteChars("more");
  FlushScreen();
  EXPECT_EQ(sink, "");  // neither the unflushed text nor anything after the reset
}

// --- Ctrl-Break --------------------------------------------------------------

TEST_F(ScreenTest, CtrlBreakShowsCaretCAndEndsWith255) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the mirror's bytes become visible to the test
        InitScreen(MirrorMode::kText);
        WriteChars("ab");
        InstallBreakHandler();
        raise(SIGINT);
        WriteChar('x');
      },
      ::testing::ExitedWithCode(255), "^ab\\^C\n$");
}

TEST_F(ScreenTest, CtrlBreakOnTheTerminalEndsTheLineAndResetsColours) {
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        InitScreen(MirrorMode::kTerminal);
        MoveCursor(5, 3);
        InstallBreakHandler();
        raise(SIGINT);
        WriteChar('x');
      },
      ::testing::ExitedWithCode(255), "^\x1b\\[3;5H\x1b\\[37;40m\\^C\r\n\x1b\\[0m$");
}

// --- The terminal mirror ---------------------------------------------------

TEST_F(ScreenTest, TerminalColoursAreExplicitForEveryAttribute) {
  struct {
    uint8_t attribute;
    const char* sgr;
  } const cases[] = {
      {0x07, "\x1b[37;40m"}, {0x00, "\x1b[30;40m"}, {0x01, "\x1b[34;40m"}, {0x02, "\x1b[32;40m"},
      {0x03, "\x1b[36;40m"}, {0x04, "\x1b[31;40m"}, {0x05, "\x1b[35;40m"}, {0x06, "\x1b[33;40m"},
      {0x08, "\x1b[90;40m"}, {0x09, "\x1b[94;40m"}, {0x0A, "\x1b[92;40m"}, {0x0B, "\x1b[96;40m"},
      {0x0C, "\x1b[91;40m"}, {0x0D, "\x1b[95;40m"}, {0x0E, "\x1b[93;40m"}, {0x0F, "\x1b[97;40m"},
      {0x17, "\x1b[37;44m"}, {0x2A, "\x1b[92;42m"}, {0x3C, "\x1b[91;46m"}, {0x40, "\x1b[30;41m"},
      {0x5D, "\x1b[95;45m"}, {0x6E, "\x1b[93;43m"}, {0x70, "\x1b[30;47m"}, {0x1F, "\x1b[97;44m"},
  };
  for (const auto& c : cases) {
    Mirror(MirrorMode::kTerminal);
    SetTextAttribute(c.attribute);
    WriteChar('x');
    EXPECT_EQ(Sent(), std::string(c.sgr) + "x") << int(c.attribute);
  }
}

TEST_F(ScreenTest, TerminalSendsColoursOnlyWhenTheyChange) {
  Mirror(MirrorMode::kTerminal);
  WriteChars("ab");
  SetTextAttribute(0x07);
  WriteChar('c');
  SetTextAttribute(0x1E);
  WriteChars("de");
  SetTextAttribute(0x1E);
  WriteChar('f');
  SetTextAttribute(0x07);
  WriteChar('g');
  EXPECT_EQ(Sent(), "\x1b[37;40mabc\x1b[93;44mdef\x1b[37;40mg");
}

TEST_F(ScreenTest, TerminalControlCharacters) {
  Mirror(MirrorMode::kTerminal);
  WriteChars("ab\r\n");  // LF at column 1: a plain line feed
  WriteChars("cd\n");    // LF elsewhere: index, the column kept
  WriteChars("\b\a");
  MoveCursor(1, 5);
  WriteChars("\b");  // BS at column 1 sends nothing
  WriteChars("e");
  EXPECT_EQ(Sent(), "\x1b[37;40mab\r\ncd\x1b" "D\b\a\x1b[5;1He");
}

TEST_F(ScreenTest, TerminalShowsCp437AsUtf8) {
  Mirror(MirrorMode::kTerminal);
  WriteChars("\xDB\xFE\x01\x7F");
  EXPECT_EQ(Sent(), "\x1b[37;40m\xE2\x96\x88\xE2\x96\xA0\xE2\x98\xBA\xE2\x8C\x82");
}

TEST_F(ScreenTest, TerminalSendsALineEndWhereTheModelWraps) {
  Mirror(MirrorMode::kTerminal);
  MoveCursor(79, 3);
  WriteChars("xyz");
  EXPECT_EQ(Sent(), "\x1b[3;79H\x1b[37;40mxy\r\nz");
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ScreenTest, TerminalPositionsLazilyAndOnlyWhenTheCursorMoved) {
  Mirror(MirrorMode::kTerminal);
  MoveCursor(10, 10);
  MoveCursor(20, 4);
  EXPECT_EQ(Sent(), "");
  WriteChar('a');
  MoveCursor(21, 4);  // where the terminal already is
  WriteChar('b');
  MoveCursor(1, 1);
  FinishScreen();
  EXPECT_EQ(Sent(), "\x1b[4;20H\x1b[37;40mab\x1b[1;1H\x1b[0m");
}

TEST_F(ScreenTest, TerminalClearSendsColoursThenClears) {
  Mirror(MirrorMode::kTerminal);
  SetTextAttribute(0x1F);
  ClearScreen();
  EXPECT_EQ(Sent(), "\x1b[97;44m\x1b[2J");
  WriteChar('a');  // the clear leaves the terminal's cursor where it was
  EXPECT_EQ(Sent(), "\x1b[1;1Ha");
}

TEST_F(ScreenTest, TerminalShowsDirectWritesAtOnceAndPutsTheCursorBack) {
  Mirror(MirrorMode::kTerminal);
  MoveCursor(5, 2);
  WriteScreenMemory(160, Cell('X', 0x4E));
  WriteScreenMemory(161, Cell('Y', 0x4E));
  WriteScreenMemory(239, Cell('Z', 0xCE));  // row 3, column 80; blink bit not shown
  WriteScreenMemory(240, Cell('W', 0x4E));
  EXPECT_EQ(Sent(), "\x1b[3;1H\x1b[93;41mXY\x1b[3;80HZ\x1b[4;1HW");
  WriteChar('z');
  FinishScreen();
  EXPECT_EQ(Sent(), "\x1b[2;5H\x1b[37;40mz\x1b[0m");
}

TEST_F(ScreenTest, TerminalScrollSetsTheNewRowsColoursFirst) {
  Mirror(MirrorMode::kTerminal);
  WriteScreenMemory(24 * 80, Cell('q', 0x4E));
  MoveCursor(3, 25);
  WriteChar('\n');
  EXPECT_EQ(Sent(), "\x1b[25;1H\x1b[93;41mq\x1b[25;3H\x1b[37;40m\x1b" "D");
}

TEST_F(ScreenTest, TerminalPlainSendsNoColours) {
  Mirror(MirrorMode::kTerminalPlain);
  SetTextAttribute(0x1F);
  ClearScreen();
  WriteChars("ab\r\n");
  SetTextAttribute(0x0E);
  MoveCursor(78, 2);
  WriteChars("cd\n\xB0");
  WriteScreenMemory(400, Cell('Q', 0x4E));
  FinishScreen();
  EXPECT_EQ(Sent(), "\x1b[2J\x1b[1;1Hab\r\n\x1b[2;78Hcd\x1b" "D\xE2\x96\x91\r\n\x1b[6;1HQ\x1b[4;1H");
}

// --- The text mirror -------------------------------------------------------

TEST_F(ScreenTest, TextHasOneLineEndPerRowEnd) {
  Mirror(MirrorMode::kText);
  SetTextAttribute(0x1E);
  ClearScreen();
  WriteChars("ab\r\n");                        // CR LF: one line end
  WriteChars("c\rd\be\a\n");                   // lone CR, BS, BEL: nothing; lone LF: a line end
  WriteChars("\r");
  WriteChars(std::string(80, '-'));            // a full row ends in a wrap
  WriteChars("\r\n");                          // and CR LF after it leaves an empty row
  MoveCursor(30, 20);                              // cursor moves send nothing
  WriteChars("\xDB\x01");
  EXPECT_EQ(Sent(), "ab\ncde\n" + std::string(80, '-') + "\n\n\xE2\x96\x88\xE2\x98\xBA");
  FinishScreen();
  EXPECT_EQ(Sent(), "");  // no colour reset, no positioning
}

// Puts `text` into screen memory at the start of `row`, in `attribute`.
void PutRow(int row, const std::string& text, uint8_t attribute) {
  for (size_t i = 0; i < text.size(); ++i)
    WriteScreenMemory((row - 1) * kScreenColumns + static_cast<int>(i), Cell(static_cast<unsigned char>(text[i]), attribute));
}

TEST_F(ScreenTest, TextShowsTheHelpScreenLikeTheScreen) {
  Mirror(MirrorMode::kText);
  ClearScreen();
  for (int row = 1; row <= 17; ++row) {
    std::string text(80, ' ');
    if (row != 8 && row != 17) text.replace(2, 4, std::string("r").append(std::to_string(100 + row)));
    if (row == 1) text = std::string(80, '\xDC');
    PutRow(row, text, 0x09);
  }
  MoveCursor(1, 17);
  WriteChars("\r\n\xFE ERROR\r\n");

  std::string want;
  for (int i = 0; i < 80; ++i) want += "\xE2\x96\x84";
  want += "\n";
  for (int row = 2; row <= 16; ++row) want += row == 8 ? "\n" : "  r" + std::to_string(100 + row) + "\n";
  want += "\n\xE2\x96\xA0 ERROR\n";
  EXPECT_EQ(Sent(), want);
}

TEST_F(ScreenTest, TextSendsDirectWritesAsWholeRowsAtTheNextFlush) {
  Mirror(MirrorMode::kText);
  WriteChars("ab");
  PutRow(5, "  five  ", 0x07);
  PutRow(3, "three", 0x07);
  PutRow(7, "   ", 0x07);  // touched but blank: a trailing blank row is not sent
  EXPECT_EQ(Sent(), "ab\nthree\n\n  five\n");
  PutRow(9, std::string(1, '\0'), 0x07);  // NUL shows as a blank
  EXPECT_EQ(Sent(), "");
}

TEST_F(ScreenTest, TextSendsPendingRowsBeforeAClear) {
  Mirror(MirrorMode::kText);
  PutRow(2, "shown", 0x07);
  ClearScreen();
  WriteChars("x");
  EXPECT_EQ(Sent(), "shown\nx");
}

TEST_F(ScreenTest, NoMirrorSendsNothing) {
  Mirror(MirrorMode::kNone);
  ClearScreen();
  WriteChars("abc\r\n\a");
  PutRow(3, "row", 0x07);
  FinishScreen();
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(ScreenCell(1, 3), Cell('r', 0x07));
}

TEST_F(ScreenTest, LongOutputPassesThroughTheBufferIntact) {
  Mirror(MirrorMode::kText);
  std::string want;
  for (int row = 0; row < 75; ++row) {  // three screens of shade: well over one buffer
    WriteChars(std::string(80, '\xB2'));
    for (int i = 0; i < 80; ++i) want += "\xE2\x96\x93";
    want += "\n";
  }
  EXPECT_EQ(Sent(), want);
}

// Runs `body` with standard output replaced by `fd`.
template <typename Body>
void WithStandardOutput(int fd, Body body) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  body();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

TEST_F(ScreenTest, MirrorIsWrittenToStandardOutput) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  WithStandardOutput(pipeFds[1], [] {
    InitScreen(MirrorMode::kText);
    WriteChars("Runtime error 002 at X.\r\n");
    FinishScreen();
  });
  close(pipeFds[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  EXPECT_EQ(got, "Runtime error 002 at X.\n");
}

TEST_F(ScreenTest, MirrorModeFollowsTheTerminalAndTheEnvironment) {
  struct {
    const char* term;
    const char* noColor;
    MirrorMode want;
  } const cases[] = {
      {"xterm", nullptr, MirrorMode::kTerminal},   {nullptr, nullptr, MirrorMode::kTerminal},
      {"xterm", "", MirrorMode::kTerminal},        {"xterm", "1", MirrorMode::kTerminalPlain},
      {"dumb", nullptr, MirrorMode::kText},        {"dumb", "1", MirrorMode::kText},
      {"dumber", nullptr, MirrorMode::kTerminal},
  };
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::vector<MirrorMode> onTerminal;
  WithStandardOutput(slave, [&] {
    for (const auto& c : cases) {
      ScopedEnv term("TERM", c.term);
      ScopedEnv noColor("NO_COLOR", c.noColor);
      onTerminal.push_back(DetectMirrorMode());
    }
  });
  close(slave);
  close(master);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(onTerminal[i], cases[i].want) << (cases[i].term ? cases[i].term : "(unset)") << " "
                                            << (cases[i].noColor ? cases[i].noColor : "(unset)");

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  std::vector<MirrorMode> onPipe;
  WithStandardOutput(pipeFds[1], [&] {
    for (const auto& c : cases) {
      ScopedEnv term("TERM", c.term);
      ScopedEnv noColor("NO_COLOR", c.noColor);
      onPipe.push_back(DetectMirrorMode());
    }
  });
  close(pipeFds[0]);
  close(pipeFds[1]);
  for (MirrorMode mode : onPipe) EXPECT_EQ(mode, MirrorMode::kText);
}

// --- CP437 -----------------------------------------------------------------

bool ValidCodePoint(char32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

TEST(Cp437, EveryByteHasAGlyph) {
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) {
    const char32_t code = Cp437ToUnicode(static_cast<unsigned char>(c));
    EXPECT_TRUE(ValidCodePoint(code)) << c;
    EXPECT_GE(code, 0x20u) << "byte " << c << " maps to a control character";
    EXPECT_FALSE(code >= 0x7F && code < 0xA0) << "byte " << c << " maps to a control character";
    if (c >= 0x20 && c <= 0x7E) {
      EXPECT_EQ(code, static_cast<char32_t>(c)) << c;
    }
    if (c != 0x00) {
      EXPECT_TRUE(seen.insert(code).second) << "byte " << c << " repeats a glyph";
    }
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');  // the one blank that repeats another
}

TEST(Cp437, KnownGlyphs) {
  struct {
    unsigned char byte;
    char32_t code;
  } const cases[] = {
      {0x01, U'☺'}, {0x02, U'☻'}, {0x03, U'♥'}, {0x0D, U'♪'}, {0x10, U'►'}, {0x1B, U'←'}, {0x1F, U'▼'},
      {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9E, U'₧'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xC9, U'╔'},
      {0xDB, U'█'}, {0xDC, U'▄'}, {0xDF, U'▀'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFE, U'■'}, {0xFF, 0x00A0},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.code) << int(c.byte);
}

TEST(Cp437, Utf8FormsOfOneTwoAndThreeBytes) {
  struct {
    unsigned char byte;
    std::string utf8;
  } const cases[] = {
      {'A', "A"}, {0x00, " "}, {0xE1, "\xC3\x9F"}, {0xFF, "\xC2\xA0"}, {0x9F, "\xC6\x92"},
      {0xB0, "\xE2\x96\x91"}, {0x01, "\xE2\x98\xBA"}, {0x7F, "\xE2\x8C\x82"},
  };
  for (const auto& c : cases) {
    std::string out = "<";
    AppendCp437AsUtf8(out, c.byte);
    EXPECT_EQ(out, "<" + c.utf8) << int(c.byte);
  }
  for (int c = 0; c < 256; ++c) {
    std::string out;
    AppendCp437AsUtf8(out, static_cast<unsigned char>(c));
    EXPECT_EQ(out, Utf8(Cp437ToUnicode(static_cast<unsigned char>(c)))) << c;
  }
}

}  // namespace
}  // namespace kavel
