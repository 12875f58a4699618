// The colour-code writer, the banner, the closing message and the error
// exit. Everything shown goes through WritePipe onto the screen model.
#include "console/console.h"

#include "pc/process.h"
#include "pc/screen.h"

namespace kavel {
namespace {

constexpr unsigned char kBlinkBit = 0x80;
constexpr unsigned char kForegroundBits = 0x0F;
constexpr unsigned char kBackgroundBits = 0x70;

// CP437 half blocks of the banner box's top and bottom edges.
constexpr unsigned char kLowerHalf = 0xDC;
constexpr unsigned char kUpperHalf = 0xDF;

// The title row holds the title and this many spaces between "|15" and the
// right edge; with the two leading cells it fills 80 columns.
constexpr int kTitleGap = 26;
// Notice and contact fill columns 3-79.
constexpr int kBoxTextWidth = 77;

static_assert(sizeof(kBannerTitle) - 1 + kTitleGap + 3 == kScreenColumns);
static_assert(sizeof(kBannerNotice) - 1 <= kBoxTextWidth);
static_assert(sizeof(kBannerContact) - 1 <= kBoxTextWidth);

bool IsDigitIn(unsigned char c, unsigned char last) { return c >= '0' && c <= last; }

// `count` times `c`.
Text Repeated(unsigned char c, int16_t count) { return PadRight(Text{}, c, count); }

// One line of the banner box: its opening codes and frame, the padded text,
// and the closing codes and frame.
Text BoxLine(std::string_view opening, const Text& body, std::string_view closing) {
  return Concat(Concat(MakeText(opening), body), closing);
}

// The colour code "|" and two digits 00-29 starting at `pos` of `text`
// (all three inside it) as a number 0-29, or -1 when none starts there.
int ColourCodeAt(const Text& text, int pos) {
  if (!(pos + 2 <= text.len && CharAt(text, pos) == '|' && IsDigitIn(CharAt(text, pos + 1), '2') &&
        IsDigitIn(CharAt(text, pos + 2), '9')))
    return -1;
  // Two digits 00-29 always read as a number.
  return ParseNumber(SubText(text, pos + 1, 2)).value;
}

// The current attribute after colour code `code` (0-29): 00-15 set the
// foreground, 16-23 the background, 24-29 change nothing.
uint8_t ApplyColourCode(uint8_t attribute, int code) {
  if (code <= 15) return static_cast<uint8_t>((attribute & kBackgroundBits) | code);
  if (code <= 23) return static_cast<uint8_t>((attribute & kForegroundBits) | ((code - 16) << 4));
  return attribute;  // 24-29 are consumed and change nothing
}

// The run's screen as WriteColourCoded writes on it: through WriteChar,
// which takes a pending Ctrl-Break and drives the mirror.
struct RunScreen {
  static uint8_t Attribute() { return TextAttribute(); }
  static void SetAttribute(uint8_t attribute) { SetTextAttribute(attribute); }
  static void Write(unsigned char c) { WriteChar(c); }
};

// Writes `text` onto `screen`, the colour codes changing its attribute.
template <typename Screen>
void WriteColourCoded(Screen& screen, const Text& text) {
  int pos = 1;
  while (pos <= text.len) {
    const int code = ColourCodeAt(text, pos);
    if (code >= 0) {
      screen.SetAttribute(ApplyColourCode(screen.Attribute(), code));
      pos += 3;
    } else {
      screen.Write(CharAt(text, pos));
      pos += 1;
    }
  }
}

}  // namespace

void PrepareConsole() {
  InitScreen(DetectMirrorMode());
  const uint8_t underCursor = CellAttribute(ScreenCell(CursorColumn(), CursorRow()));
  SetTextAttribute(underCursor & static_cast<uint8_t>(~kBlinkBit));
}

void WritePipe(const Text& text) {
  RunScreen screen;
  WriteColourCoded(screen, text);
  // The screen is shown as it is written: a banner must be visible while
  // the scan runs, not only when the run ends.
  FlushScreen();
}

void WritePipe(KeptScreen& screen, const Text& text) { WriteColourCoded(screen, text); }

void ShowBanner() {
  ClearScreen();
  // Each line is 80 characters once its codes are gone, so the wrap after
  // column 80 starts the next one; the fifth leaves the cursor on row 6.
  WritePipe(BoxLine("|16|09", Repeated(kLowerHalf, kScreenColumns - 1), "|01\xDC"));
  WritePipe(BoxLine("|17|09\xB2 |15", Concat(MakeText(kBannerTitle), Repeated(' ', kTitleGap)), "|16|08\xDB"));
  WritePipe(BoxLine("|17|09\xB1 |09", PadRight(MakeText(kBannerNotice), ' ', kBoxTextWidth), "|16|08\xDB"));
  WritePipe(BoxLine("|17|09\xB0 |07", PadRight(MakeText(kBannerContact), ' ', kBoxTextWidth), "|16|08\xDB"));
  WritePipe(BoxLine("|16|01\xDF|08", Repeated(kUpperHalf, kScreenColumns - 1), ""));
  WritePipe(MakeText("\r\n"));
}

void ShowClosingMessage() { WritePipe(MakeText("|10Done.|07\r\n\r\n")); }

void ShowFatalScreen(const Text& message) {
  ClearScreen();
  ShowHelpScreen(HelpScreen, kHelpScreenBytes);
  // Row 17 of the picture is blank: the message's first line end moves off
  // it, so the picture is never written over.
  MoveCursor(1, 17);
  WritePipe(Concat(Concat(MakeText("\r\n"), message), "\r\n"));
}

void FatalError(const Text& message) {
  ShowFatalScreen(message);
  EndProcess(1);
}

}  // namespace kavel
