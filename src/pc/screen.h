// The PC's colour text screen, modelled in memory, and the run's 80 x 25
// screen mirrored to the host's console. The model is the one truth: cells
// of character and attribute, the cursor and the current attribute behave
// as on the PC, and tests assert on them. The mirror only shows the run's
// model to a person.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/cp437.h"

namespace kavel {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;
constexpr uint8_t kInitialAttribute = 0x07;  // light grey on black

// A cell as screen memory holds it: the character in the low byte, the
// attribute in the high byte.
constexpr uint16_t MakeCell(unsigned char character, uint8_t attribute) {
  return static_cast<uint16_t>(character | attribute << 8);
}
constexpr unsigned char CellCharacter(uint16_t cell) { return static_cast<unsigned char>(cell & 0xFF); }
constexpr uint8_t CellAttribute(uint16_t cell) { return static_cast<uint8_t>(cell >> 8); }

// What a line end on a screen's last row does (a wrap after column 80 is
// one). Either way the row that comes in is blank in the current attribute.
enum class RowPolicy {
  // The PC's: 25 rows in place, which scroll up by one.
  kScroll,
  // A screen that keeps every row: a row is added below, up to a bound.
  // Past the bound the cursor is below the screen: line ends, CR, BS and
  // BEL move nothing there, a character is dropped and the screen is cut.
  kKeep,
};

// A text screen 80 columns wide with its cursor and current attribute.
// It starts cleared: 25 rows of spaces in 07h, the cursor at column 1,
// row 1. Writing follows the PC's rules: CR to column 1, LF to the next row
// (keeping the column), BS one column back (not past column 1), BEL
// nothing, any other byte (NUL included) stored in the current attribute
// with the cursor moving on and wrapping after column 80; a line end on the
// last row follows the policy. The scrolling screen's cells are in place
// (no allocation); the keeping one grows a row at a time.
template <RowPolicy kPolicy>
class ScreenModel {
 public:
  // A screen that keeps its rows keeps at most `rowBound` of them (never
  // fewer than 25); a scrolling one has its 25.
  explicit ScreenModel(int rowBound = kScreenRows);

  // Writes one character at the cursor, as above.
  void Write(unsigned char c);

  // Back to the 25 rows of a cleared screen, spaces in `attribute`; the
  // cursor to 1,1. The current attribute is kept.
  void Clear(uint8_t attribute);

  // Moves the cursor to `column`, `row` (1-based), clamped to the rows
  // there are.
  void MoveCursor(int column, int row);
  int Column() const { return column_; }
  int Row() const { return row_; }

  // The attribute the next character is written in (bit 7 is always clear).
  uint8_t Attribute() const { return attribute_; }
  void SetAttribute(uint8_t attribute) { attribute_ = attribute & 0x7F; }

  // The rows there are: 25 when scrolling; when keeping, every row the
  // cursor has reached, at least 25.
  int Rows() const { return rows_; }

  // The cell at `column`, `row` (1-based); 0 outside the screen.
  uint16_t Cell(int column, int row) const;
  // The 80 cells of `row` (1-based, within Rows()).
  const uint16_t* RowCells(int row) const { return cells_.data() + (row - 1) * kScreenColumns; }
  // Sets the cell at `index` (0-based, row by row); outside, nothing.
  void SetCell(int index, uint16_t cell);

  // Whether a character was dropped below the last row kept (kKeep).
  bool Cut() const { return cut_; }

 private:
  void LineFeed();
  void ScrollUp();

  std::conditional_t<kPolicy == RowPolicy::kScroll, std::array<uint16_t, kScreenCells>, std::vector<uint16_t>> cells_;
  int rows_ = kScreenRows;
  int rowBound_ = kScreenRows;
  int column_ = 1;
  int row_ = 1;
  uint8_t attribute_ = kInitialAttribute;
  bool below_ = false;
  bool cut_ = false;
};

extern template class ScreenModel<RowPolicy::kScroll>;
extern template class ScreenModel<RowPolicy::kKeep>;

// The screen that keeps every row, for showing a whole file.
using KeptScreen = ScreenModel<RowPolicy::kKeep>;

// --- The run's screen ------------------------------------------------------
// One scrolling ScreenModel, the run's console (module state, as the PC has
// one screen), with the mirror that shows it.

// How the model is shown on the host, through the host's terminal sink
// (platform/terminal.h): on a VT the ANSI bytes said here, on an older
// Windows console the same requests carried out on its cells.
enum class MirrorMode {
  kNone,           // nothing is shown (unit tests)
  kTerminal,       // colours and cursor positioning, CP437 as UTF-8
  kTerminalPlain,  // the same without colours (NO_COLOR)
  kText,           // UTF-8 text with a line end where a row ends; no escapes
};

// Chooses the mirror from standard output and the environment: a terminal
// (not TERM=dumb) gets kTerminal, or kTerminalPlain when NO_COLOR is set and
// not empty; anything else gets kText.
MirrorMode DetectMirrorMode();

// Clears the model to spaces in attribute 07h, cursor at column 1, row 1,
// current attribute 07h, and selects `mode` for the mirror.
void InitScreen(MirrorMode mode);

// Tests: collect the mirror's bytes, as a VT gets them, in a string instead
// of standard output (nullptr: the host's terminal again).
void CaptureMirror(std::string* sink);

// Clears the screen to spaces in the current attribute; cursor to 1,1.
void ClearScreen();

// Moves the cursor to `column`, `row` (1-based; out-of-range values are
// clamped to the screen).
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();

// The attribute the next character is written in (bit 7 is always clear).
uint8_t TextAttribute();
void SetTextAttribute(uint8_t attribute);

// Writes one character at the cursor in the current attribute. CR, LF, BS
// and BEL act as on the PC; after column 80 the cursor wraps to the next
// row, and a line end on row 25 scrolls the screen up. A pending Ctrl-Break
// is taken first (TakeBreak, platform/host.h) and handed to the break's
// ending, as DOS ends a program at its next write.
void WriteChar(unsigned char c);

// What a Ctrl-Break taken at a write does: InstallBreakHandler (process.h)
// sets the run's ending, "^C", a line end and status 255. The screen knows
// nothing of how the run ends; with none set, a break goes unheeded.
void SetBreakEnding(void (*ending)());

// Writes every character of `text` with WriteChar.
void WriteChars(std::string_view text);

// The character and attribute of a cell (1-based), as in screen memory:
// the character in the low byte, the attribute in the high byte.
uint16_t ScreenCell(int column, int row);

// Screen memory access by cell index 0..1999 (row by row), for the video
// adapter. A write is shown by the mirror like any other change.
uint16_t ReadScreenMemory(int index);
void WriteScreenMemory(int index, uint16_t cell);

// The text of one row (1-based), the 80 characters as CP437 bytes.
std::string ScreenRowText(int row);

// Sends what the mirror holds to the host console.
void FlushScreen();

// At the end of the run: puts the host cursor where the model's is, resets
// the terminal's colours and flushes.
void FinishScreen();

// Back to the start-up state with no mirror.
void ResetScreen();

}  // namespace kavel
