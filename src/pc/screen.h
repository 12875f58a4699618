// The PC's 80 x 25 colour text screen, modelled in memory and mirrored to
// the host's console. The model is the one truth: cells of character and
// attribute, the cursor and the current attribute behave as on the PC, and
// tests assert on them. The mirror only shows the model to a person.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp437.h"

namespace kavel {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenCells = kScreenColumns * kScreenRows;
constexpr uint8_t kInitialAttribute = 0x07;  // light grey on black

// How the model is shown on the host.
enum class MirrorMode {
  kNone,           // nothing is shown (unit tests)
  kTerminal,       // ANSI colours and cursor positioning, CP437 as UTF-8
  kTerminalPlain,  // the same without colour sequences (NO_COLOR)
  kText,           // UTF-8 text with a line end where a row ends; no escapes
};

// Chooses the mirror from standard output and the environment: a terminal
// (not TERM=dumb) gets kTerminal, or kTerminalPlain when NO_COLOR is set and
// not empty; anything else gets kText.
MirrorMode DetectMirrorMode();

// Clears the model to spaces in attribute 07h, cursor at column 1, row 1,
// current attribute 07h, and selects `mode` for the mirror.
void InitScreen(MirrorMode mode);

// Tests: collect the mirror's bytes in a string instead of standard output.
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
