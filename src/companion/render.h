// A bulletin as a caller's terminal shows it: the colour codes through the
// console's own rules, on a PC text screen 80 columns wide that keeps every
// row instead of scrolling, and that screen written out as text, ANSI or
// HTML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::companion {

// One character cell of the screen: its CP437 character and attribute.
struct Cell {
  unsigned char ch = ' ';
  uint8_t attribute = 0x07;
};

// The screen's width.
constexpr int kColumns = 80;

// The most rows a screen keeps: what is written below them is dropped, and
// the screen says it was cut.
constexpr int kMaxRows = 10000;

// The screen: rows of 80 cells, a cursor and the current attribute. A
// character is written as on the PC: CR to column 1, LF to the next row
// (keeping the column), BS one column back (not past column 1), BEL
// nothing, anything else stored with the cursor moving on and wrapping
// after column 80. The first 25 rows start blank in 07h, as the cleared
// screen; a later row is blank in the attribute current when the cursor
// reaches it, as a row scrolled in is on the PC.
class Canvas {
 public:
  // A cleared screen: one blank row in 07h, the cursor at its start.
  Canvas();
  // Writes one character at the cursor in `attribute`, as above.
  void Write(unsigned char c);
  // The attribute the next character is written in.
  uint8_t attribute = 0x07;
  // Every row the cursor has reached, each of kColumns cells.
  const std::vector<std::vector<Cell>>& rows() const { return rows_; }
  // Whether something was written below kMaxRows rows and dropped.
  bool cut() const { return cut_; }

 private:
  void NextRow();
  std::vector<std::vector<Cell>> rows_;
  bool cut_ = false;
  bool below_ = false;  // the cursor went below the last row kept
  int column_ = 0;  // 0-based
  int row_ = 0;
};

// The screen after `bytes` are shown from a cleared screen (attribute 07h):
// "|" and two digits are colour codes as the console reads them, a Ctrl-Z
// ends the file; it stops once the screen is cut.
Canvas Render(std::string_view bytes);

// The rows worth writing: up to the last that shows anything (a character
// other than a blank, or a background other than black).
int UsedRows(const Canvas& canvas);

// The screen as UTF-8 text: each row without its trailing blanks, then LF.
std::string AsText(const Canvas& canvas);
// As a standard ANSI file: CP437 bytes, colours as SGR sequences (bold for
// the bright foregrounds), CR LF after each row but one that fills all 80
// columns (the terminal wraps there itself); ends with the colours reset.
std::string AsAnsi(const Canvas& canvas);
// For a colour terminal: as AsAnsi but UTF-8 glyphs, bright colours as
// 90-97, each row ending with the colours reset and an LF.
std::string AsTerminal(const Canvas& canvas);
// The used rows (at least one) as the PC's screen memory holds them:
// each cell its character, then its attribute.
std::string AsScreenMemory(const Canvas& canvas);
// A self-contained HTML page: the VGA palette in inline CSS, a <pre> of
// spans, `title` in the page's title.
std::string AsHtml(const Canvas& canvas, std::string_view title);

}  // namespace kavel::companion
