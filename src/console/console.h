// The console: the colour-code writer, the banner and closing message, the
// help screen with the error exit, and the video adapter behind them.
#pragma once

#include <cstdint>

#include "pc/screen.h"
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

// Writes `text` onto `screen` by the same rules as WritePipe (the screen's
// own current attribute is the one the codes change), with no flush and no
// Ctrl-Break: a screen that keeps every row, for showing a whole file.
void WritePipe(KeptScreen& screen, const Text& text);

// Clears the screen and draws the five-row banner box; later output starts
// on row 7.
void ShowBanner();

// "|10Done.|07" and two line ends, after a complete run.
void ShowClosingMessage();

// The title on the banner's second row and the help screen's.
inline constexpr char kBannerTitle[] = "KAVEL v1.00 - Telegard Top Users Bulletin Generator";

// The banner's notice and contact rows, before padding (also on the help
// screen, rows 3 and 4, from column 3). Plain ASCII, at most 77 characters.
inline constexpr char kBannerNotice[] =
    "Freeware for Telegard sysops. Reads the board's files and never writes them.";
inline constexpr char kBannerContact[] =
    "Questions, fixes and new versions: see the KAVEL README.";

// --- Help screen, error exit and video output. ---

// Bytes of the help screen picture: 17 rows of 80 cells, character then
// attribute, the layout of the text screen memory. Built at compile time.
constexpr int kHelpScreenBytes = 2720;
extern const unsigned char (&HelpScreen)[kHelpScreenBytes];

// Segment of the text screen memory (B000h in mode 7, B800h otherwise) and
// whether writes to it must wait for the retrace; set by DetectVideo.
extern uint16_t VideoSeg;
extern bool SnowCheck;
// Set by each screen copy from the BIOS mode byte: 0 in mode 7, else 1.
extern uint8_t ColourScreen;

// Clears the screen, shows the help screen on rows 1-17 and writes CR LF,
// `message`, CR LF (cut as a whole to 255 characters) with WritePipe from
// the start of row 17, so the message begins on row 18. Returns.
void ShowFatalScreen(const Text& message);

// ShowFatalScreen(message), then the run ends with exit status 1.
[[noreturn]] void FatalError(const Text& message);

// Puts `length` bytes of cells (at most one screen; more is ignored) at the
// start of screen memory at VideoSeg: one block copy, or, when SnowCheck is
// set, the screen staged in a buffer with the cells laid over its start and
// the whole buffer put back through CopyToScreen. Every other cell keeps
// what it held.
void ShowHelpScreen(const unsigned char* cells, int length);

// Sets VideoSeg and SnowCheck from the adapter's answers: B000h in mode 7
// (no further call), else B800h, with SnowCheck set unless one of the three
// EGA/VGA calls answers (tried in order, stopping at the first that does).
void DetectVideo();

// Copies 2000 cells to (from) the text screen memory. The BIOS mode byte,
// not VideoSeg, decides the segment and ColourScreen; on a colour screen
// each cell waits for the start of a retrace with interrupts disabled.
void CopyToScreen(const uint16_t* cells);
void CopyFromScreen(uint16_t* cells);

// VideoSeg, SnowCheck, ColourScreen and the staging buffer back to zero.
void ResetConsole();

}  // namespace kavel
