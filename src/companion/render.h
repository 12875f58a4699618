// A bulletin as a caller's terminal shows it: the colour codes through the
// console's own writer, on a PC text screen that keeps every row instead of
// scrolling, and that screen written out as text, ANSI or HTML.
#pragma once

#include <string>
#include <string_view>

#include "pc/screen.h"

namespace kavel::companion {

// The most rows a screen keeps: what is written below them is dropped, and
// the screen says it was cut.
constexpr int kMaxRows = 10000;

// The screen a bulletin is shown on: the PC's text screen, 80 columns wide,
// that keeps every row the cursor reaches (up to kMaxRows) instead of
// scrolling. Its first 25 rows start blank in 07h, as the cleared screen;
// a later row comes in blank in the attribute current when the cursor
// reaches it, as a row scrolled in does on the PC.
using Canvas = KeptScreen;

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
