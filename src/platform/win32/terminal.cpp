// The host side of the terminal on Windows. Through a pipe or a file the
// screen mirror's VT bytes are written as they are: the same UTF-8 text as
// on Linux. On a console that takes virtual-terminal sequences (Windows 10
// and later) they are UTF-8 turned into UTF-16 and written with
// WriteConsoleW, exactly as a Linux terminal gets them. An older console
// gets the mirror's requests as cells: colours as the PC attribute they
// are (a console attribute is one), the glyphs put into its cells with
// WriteConsoleOutputW. The companion's reports, ANSI text, have the few
// sequences they use carried out onto the same cells.
#include <windows.h>

#include <cstddef>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/palette.h"
#include "platform/terminal.h"
#include "platform/win32/process_host.h"

namespace kavel {
namespace {

enum class Output { kUnknown, kStream, kVtConsole, kOldConsole };

Output output = Output::kUnknown;
HANDLE handle = INVALID_HANDLE_VALUE;
DWORD originalMode = 0;
bool modeChanged = false;

// UTF-8 bytes of a character cut off at the end of the last write.
unsigned char pending[4];
int pendingCount = 0;

Output Detect() {
  handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return Output::kStream;
  originalMode = mode;
  const DWORD wanted = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  if (wanted == mode) return Output::kVtConsole;
  if (SetConsoleMode(handle, wanted)) {
    modeChanged = true;
    // A program that returns from main (kavel) gives the mode back too.
    std::atexit(RestoreConsoleMode);
    return Output::kVtConsole;
  }
  std::atexit(RestoreConsoleMode);  // the colours it started with
  return Output::kOldConsole;
}

Output Kind() {
  if (output == Output::kUnknown) output = Detect();
  return output;
}

// The bytes as they are, to a pipe or a file behind `to`.
void WriteStream(HANDLE to, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD chunk = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(to, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

// --- The older console: its cells written by hand. -----------------------

// The picture on the console, and the state of the parser of the
// companion's sequences.
struct OldConsole {
  bool ready = false;
  WORD startAttribute = 0x07;
  WORD attribute = 0x07;
  SMALL_RECT window{};
  int column = 0;  // 0-based, within the window
  int row = 0;
  bool wrapPending = false;  // the last column was written; the next glyph wraps
  int state = 0;             // 0 text, 1 after ESC, 2 in "ESC ["
  int params[4] = {};
  int paramCount = 0;
};

OldConsole old;

int Width() { return old.window.Right - old.window.Left + 1; }
int Height() { return old.window.Bottom - old.window.Top + 1; }

void PlaceCursor() {
  COORD at{static_cast<SHORT>(old.window.Left + old.column), static_cast<SHORT>(old.window.Top + old.row)};
  SetConsoleCursorPosition(handle, at);
}

void ReadyOldConsole() {
  if (old.ready) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(handle, &info)) {
    old.startAttribute = old.attribute = info.wAttributes & 0xFF;
    old.window = info.srWindow;
    old.column = info.dwCursorPosition.X - info.srWindow.Left;
    old.row = info.dwCursorPosition.Y - info.srWindow.Top;
    if (old.row < 0 || old.row >= Height()) old.row = 0;
  } else {
    old.window = SMALL_RECT{0, 0, 79, 24};
  }
  old.ready = true;
}

void LineFeedOld() {
  if (old.row + 1 < Height()) {
    ++old.row;
    return;
  }
  // Scroll the window up by one row; the new row is blank in the current attribute.
  SMALL_RECT area = old.window;
  COORD to{old.window.Left, static_cast<SHORT>(old.window.Top - 1)};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = old.attribute;
  ScrollConsoleScreenBufferW(handle, &area, &area, to, &fill);
}

void GlyphOld(wchar_t glyph) {
  if (old.wrapPending) {
    old.wrapPending = false;
    old.column = 0;
    LineFeedOld();
  }
  CHAR_INFO cell;
  cell.Char.UnicodeChar = glyph;
  cell.Attributes = old.attribute;
  COORD size{1, 1};
  COORD from{0, 0};
  SMALL_RECT at{static_cast<SHORT>(old.window.Left + old.column), static_cast<SHORT>(old.window.Top + old.row),
                static_cast<SHORT>(old.window.Left + old.column), static_cast<SHORT>(old.window.Top + old.row)};
  WriteConsoleOutputW(handle, &cell, size, from, &at);
  if (old.column + 1 < Width())
    ++old.column;
  else
    old.wrapPending = true;
}

void CarriageReturnOld() {
  old.column = 0;
  old.wrapPending = false;
}

// To the start of the next row.
void LineEndOld() {
  old.wrapPending = false;
  old.column = 0;
  LineFeedOld();
}

void BackspaceOld() {
  if (old.column > 0) --old.column;
  old.wrapPending = false;
}

void BellOld() {
  DWORD written;
  WriteConsoleW(handle, L"\a", 1, &written, nullptr);  // the console's own bell
}

void SetAttributeOld(WORD attribute) {
  old.attribute = attribute;
  SetConsoleTextAttribute(handle, old.attribute);
}

void MoveCursorOld(int column, int row) {
  old.row = row <= Height() ? row - 1 : Height() - 1;
  old.column = column <= Width() ? column - 1 : Width() - 1;
  old.wrapPending = false;
}

void ClearOld() {
  for (int row = 0; row < Height(); ++row) {
    COORD at{old.window.Left, static_cast<SHORT>(old.window.Top + row)};
    DWORD done;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(Width()), at, &done);
    FillConsoleOutputAttribute(handle, old.attribute, static_cast<DWORD>(Width()), at, &done);
  }
}

void SelectGraphics() {
  if (old.paramCount == 0) old.params[old.paramCount++] = 0;
  WORD attribute = old.attribute;
  for (int i = 0; i < old.paramCount; ++i) {
    const int p = old.params[i];
    if (p == 0)
      attribute = old.startAttribute;
    else if (p >= 30 && p <= 37)
      attribute = static_cast<WORD>((attribute & 0xF0) | AnsiToPcColour(p - 30));
    else if (p >= 90 && p <= 97)
      attribute = static_cast<WORD>((attribute & 0xF0) | 8 | AnsiToPcColour(p - 90));
    else if (p >= 40 && p <= 47)
      attribute = static_cast<WORD>((attribute & 0x0F) | AnsiToPcColour(p - 40) << 4);
  }
  SetAttributeOld(attribute);
}

void EndSequence(wchar_t final) {
  switch (final) {
    case L'm':
      SelectGraphics();
      break;
    case L'H': {
      const int row = old.paramCount > 0 && old.params[0] > 0 ? old.params[0] : 1;
      const int column = old.paramCount > 1 && old.params[1] > 0 ? old.params[1] : 1;
      MoveCursorOld(column, row);
      break;
    }
    case L'J':
      ClearOld();
      break;
    default:
      break;
  }
  old.state = 0;
}

void CharacterOld(wchar_t c) {
  if (old.state == 1) {
    old.state = 0;
    if (c == L'[') {
      old.state = 2;
      old.paramCount = 0;
      old.params[0] = 0;
    } else if (c == L'D') {
      LineFeedOld();
    }
    return;
  }
  if (old.state == 2) {
    if (c >= L'0' && c <= L'9') {
      if (old.paramCount == 0) old.paramCount = 1;
      int& p = old.params[old.paramCount - 1];
      if (p < 1000) p = p * 10 + (c - L'0');
    } else if (c == L';') {
      if (old.paramCount == 0) old.paramCount = 1;
      if (old.paramCount < 4) old.params[old.paramCount++] = 0;
    } else {
      EndSequence(c);
    }
    return;
  }
  switch (c) {
    case 0x1B:
      old.state = 1;
      return;
    case L'\r':
      CarriageReturnOld();
      return;
    case L'\n':
      LineEndOld();
      return;
    case L'\b':
      BackspaceOld();
      return;
    case L'\a':
      BellOld();
      return;
    default:
      GlyphOld(c);
  }
}

// --- UTF-8 to UTF-16. -----------------------------------------------------

int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;  // a stray byte stands for itself
}

wchar_t Decode(const unsigned char* s, int length) {
  switch (length) {
    case 2:
      return static_cast<wchar_t>((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
    case 3:
      return static_cast<wchar_t>((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
    case 4:
      return L'?';  // the screen's glyphs all lie in the Basic Multilingual Plane
    default:
      return s[0];
  }
}

// Sends the UTF-16 units to the console in use.
void SendWide(const wchar_t* units, int count) {
  if (Kind() == Output::kVtConsole) {
    DWORD written;
    WriteConsoleW(handle, units, static_cast<DWORD>(count), &written, nullptr);
    return;
  }
  ReadyOldConsole();
  for (int i = 0; i < count; ++i) CharacterOld(units[i]);
  PlaceCursor();
}

void WriteConsoleText(const unsigned char* bytes, size_t count) {
  wchar_t units[1024];
  int used = 0;
  size_t i = 0;
  while (i < count) {
    unsigned char sequence[4];
    int have = 0;
    if (pendingCount > 0) {
      for (int k = 0; k < pendingCount; ++k) sequence[have++] = pending[k];
      pendingCount = 0;
    } else {
      sequence[have++] = bytes[i++];
    }
    const int need = SequenceLength(sequence[0]);
    while (have < need && i < count) sequence[have++] = bytes[i++];
    if (have < need) {  // the rest comes with the next write
      for (int k = 0; k < have; ++k) pending[k] = sequence[k];
      pendingCount = have;
      break;
    }
    units[used++] = Decode(sequence, need);
    if (used == static_cast<int>(sizeof units / sizeof units[0])) {
      SendWide(units, used);
      used = 0;
    }
  }
  if (used > 0) SendWide(units, used);
}

// The screen mirror's sink on an older console: each request carried out on
// its cells at once; the console's own cursor is put in place at a flush.
class OldConsoleSink final : public TerminalSink {
 public:
  void SetColours(uint8_t attribute) override {
    ReadyOldConsole();
    SetAttributeOld(attribute);
  }
  void ResetColours() override {
    ReadyOldConsole();
    SetAttributeOld(old.startAttribute);
  }
  void MoveCursor(int column, int row) override {
    ReadyOldConsole();
    MoveCursorOld(column, row);
  }
  void Glyph(unsigned char character) override {
    ReadyOldConsole();
    // The screen's glyphs all lie in the Basic Multilingual Plane.
    GlyphOld(static_cast<wchar_t>(Cp437ToUnicode(character)));
  }
  void CarriageReturn() override {
    ReadyOldConsole();
    CarriageReturnOld();
  }
  void LineEnd() override {
    ReadyOldConsole();
    LineEndOld();
  }
  void Index() override {
    ReadyOldConsole();
    LineFeedOld();
  }
  void Backspace() override {
    ReadyOldConsole();
    BackspaceOld();
  }
  void Bell() override { BellOld(); }
  void Clear() override {
    ReadyOldConsole();
    ClearOld();
  }
  void Flush() override {
    ReadyOldConsole();
    PlaceCursor();
  }
  void Discard() override {}
};

OldConsoleSink oldConsoleSink;
VtSink vtSink;

}  // namespace

TerminalSink& HostTerminal() {
  if (Kind() == Output::kOldConsole) return oldConsoleSink;
  return vtSink;
}

bool StandardOutputIsTerminal() { return Kind() != Output::kStream; }

// The mirror is best effort: a closed pipe or a full disk under standard
// output must not end a run that is writing bulletins.
void WriteStandardOutput(const char* bytes, size_t count) {
  if (Kind() == Output::kStream)
    WriteStream(handle, bytes, count);
  else
    WriteConsoleText(reinterpret_cast<const unsigned char*>(bytes), count);
}

// The notes are plain UTF-8 text: as they are to a pipe or a file, as
// UTF-16 to a console.
void WriteStandardError(const char* bytes, size_t count) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == INVALID_HANDLE_VALUE || error == nullptr) return;
  DWORD mode;
  if (GetConsoleMode(error, &mode)) {
    wchar_t units[4096];
    while (count > 0) {
      // Whole UTF-8 sequences only: cut before a continuation byte.
      size_t chunk = count < 4000 ? count : 4000;
      while (chunk < count && chunk > 0 && (static_cast<unsigned char>(bytes[chunk]) & 0xC0) == 0x80) --chunk;
      const int n = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(chunk), units, 4096);
      DWORD written;
      if (n <= 0 || !WriteConsoleW(error, units, static_cast<DWORD>(n), &written, nullptr)) return;
      bytes += chunk;
      count -= chunk;
    }
    return;
  }
  WriteStream(error, bytes, count);
}

void RestoreConsoleMode() {
  if (modeChanged) SetConsoleMode(handle, originalMode);
  modeChanged = false;
  if (output == Output::kOldConsole && old.ready) SetConsoleTextAttribute(handle, old.startAttribute);
}

}  // namespace kavel
