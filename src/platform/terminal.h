// The terminal the PC's screen is shown on, and standard output for text a
// person reads beside it.
//
// The screen's mirror drives a TerminalSink: the picture as the PC holds it
// (a cursor, colours as a PC attribute, CP437 glyphs), which each kind of
// terminal shows in its own way. A VT (any terminal, a pipe or a file, a
// Windows console in virtual-terminal mode) gets the ANSI sequences and
// UTF-8 of VtSink, the same bytes on every host; an older Windows console
// has its cells written with their attributes.
//
// The companion program's reports are UTF-8 with an ANSI terminal's colour
// sequences, written with WriteTerminal: to a pipe or a file as they stand,
// on a Windows console as a terminal shows them (in virtual-terminal mode
// where the console has it, by colour attributes otherwise), and the
// console's mode is given back when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavel {

// What a terminal is asked to do. Columns and rows are 1-based.
class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  // What follows is in the colours of PC attribute `attribute` (bit 7
  // clear), given explicitly, never as the terminal's defaults.
  virtual void SetColours(uint8_t attribute) = 0;
  // The terminal's own colours again.
  virtual void ResetColours() = 0;
  virtual void MoveCursor(int column, int row) = 0;
  // CP437 `character` at the cursor, which moves on; after the last column
  // the terminal waits to wrap until the next glyph.
  virtual void Glyph(unsigned char character) = 0;
  // To column 1.
  virtual void CarriageReturn() = 0;
  // To the start of the next row, scrolling at the bottom.
  virtual void LineEnd() = 0;
  // Down one row in the same column, scrolling at the bottom.
  virtual void Index() = 0;
  // One column back.
  virtual void Backspace() = 0;
  virtual void Bell() = 0;
  // Blanks the whole terminal in the current colours; the cursor stays.
  virtual void Clear() = 0;
  // Shows everything asked so far.
  virtual void Flush() = 0;
  // Forgets what is asked and not yet shown, where anything waits.
  virtual void Discard() = 0;
};

// A VT's sink: every request as its ANSI sequence or UTF-8 glyph, gathered
// in one fixed buffer and sent to standard output when it fills and at
// Flush (or, for tests, appended to a string).
class VtSink final : public TerminalSink {
 public:
  // Sends to `capture` when it is set, else to standard output.
  constexpr explicit VtSink(std::string* capture = nullptr) : capture_(capture) {}
  void SetColours(uint8_t attribute) override;
  void ResetColours() override;
  void MoveCursor(int column, int row) override;
  void Glyph(unsigned char character) override;
  void CarriageReturn() override;
  void LineEnd() override;
  void Index() override;
  void Backspace() override;
  void Bell() override;
  void Clear() override;
  void Flush() override;
  void Discard() override { used_ = 0; }
  // From now on sends to `capture` when it is set, else to standard output.
  void SendTo(std::string* capture) { capture_ = capture; }

 private:
  void Emit(const char* bytes, int count);
  void Emit(std::string_view text) { Emit(text.data(), static_cast<int>(text.size())); }
  void EmitNumber(int value);

  static constexpr int kCapacity = 4096;
  std::string* capture_;
  char buffer_[kCapacity];
  int used_ = 0;
};

// The host's terminal sink for standard output: a VtSink, or on an older
// Windows console one that writes its cells.
TerminalSink& HostTerminal();

// True when standard output is a terminal or a console.
bool OutputIsTerminal();

// Writes `text` to standard output at once (unbuffered), best effort.
void WriteTerminal(std::string_view text);

}  // namespace kavel
