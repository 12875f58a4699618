// The console: the colour-code writer, the banner and closing message, the
// help screen with the error exit, and the video adapter behind them.
#pragma once

#include <cstdint>

#include "textutil/textutil.h"

namespace kavel {

// --- Colour-code writer and banner. ---

// Makes the console ready: the screen model and its mirror are set up, the
// current attribute is that of the cell under the cursor (07h on the host).
void PrepareConsole();

// Writes `text` at the cursor. "|" and two digits 00-29 are colour codes
// (00-15 foreground, 16-23 background, 24-29 nothing); every other
// character, a malformed code's included, is written as it stands.
void WritePipe(const Text& text);

// Clears the screen and draws the five-row banner box; later output starts
// on row 7.
void ShowBanner();

// "|10Done.|07" and two line ends, after a complete run.
void ShowClosingMessage();

// The banner's notice and contact rows, before padding (also on the help
// screen, rows 3 and 4).
extern const char kBannerNotice[];
extern const char kBannerContact[];

// --- Help screen, error exit and video output. ---

// Bytes of the help screen picture: 17 rows of 80 cells, character then
// attribute.
constexpr int kHelpScreenBytes = 2720;
extern const unsigned char HelpScreen[kHelpScreenBytes];

// Segment of the text screen memory (B000h in mode 7, B800h otherwise) and
// whether writes to it must wait for the retrace; set by DetectVideo.
extern uint16_t VideoSeg;
extern bool SnowCheck;
// Set by each screen copy from the BIOS mode byte: 0 in mode 7, else 1.
extern uint8_t ColourScreen;

// Clears the screen, shows the help screen, writes `message` on row 18 and
// ends the run with exit status 1.
[[noreturn]] void FatalError(const Text& message);

// Puts `length` bytes of cells (at most one screen) at the start of screen
// memory: one block copy, or through CopyToScreen when SnowCheck is set.
void ShowHelpScreen(const unsigned char* cells, int length);

// Sets VideoSeg and SnowCheck from the adapter's answers.
void DetectVideo();

// Copies 2000 cells to (from) the text screen memory, one cell per retrace
// on a colour screen.
void CopyToScreen(const uint16_t* cells);
void CopyFromScreen(uint16_t* cells);

// VideoSeg, SnowCheck and ColourScreen back to zero.
void ResetConsole();

}  // namespace kavel
