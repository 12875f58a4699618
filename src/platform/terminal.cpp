// The VT sink: ANSI sequences and UTF-8 through one fixed buffer. Standard
// output for the companion's reports.
#include "platform/terminal.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/palette.h"

namespace kavel {

void VtSink::Emit(const char* bytes, int count) {
  if (used_ + count > kCapacity) Flush();
  std::memcpy(buffer_ + used_, bytes, static_cast<size_t>(count));
  used_ += count;
}

// A small non-negative number in decimal, as escape sequences take it.
void VtSink::EmitNumber(int value) {
  char digits[3];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < 3);
  while (count > 0) Emit(&digits[--count], 1);
}

void VtSink::SetColours(uint8_t attribute) {
  Emit("\033[");
  EmitNumber(AnsiForeground(attribute & 0x0F));
  Emit(";");
  EmitNumber(AnsiBackground((attribute >> 4) & 0x07));
  Emit("m");
}

void VtSink::ResetColours() { Emit("\033[0m"); }

void VtSink::MoveCursor(int column, int row) {
  Emit("\033[");
  EmitNumber(row);
  Emit(";");
  EmitNumber(column);
  Emit("H");
}

void VtSink::Glyph(unsigned char character) {
  char bytes[3];
  Emit(bytes, Cp437ToUtf8(character, bytes));
}

void VtSink::CarriageReturn() { Emit("\r"); }

// A terminal may turn "\n" into CR LF: it is sent only where the cursor is
// at a row's start or is meant to go there.
void VtSink::LineEnd() { Emit("\n"); }

void VtSink::Index() { Emit("\033D"); }

void VtSink::Backspace() { Emit("\b"); }

void VtSink::Bell() { Emit("\a"); }

void VtSink::Clear() { Emit("\033[2J"); }

void VtSink::Flush() {
  if (used_ == 0) return;
  if (capture_ != nullptr)
    capture_->append(buffer_, static_cast<size_t>(used_));
  else
    WriteStandardOutput(buffer_, static_cast<size_t>(used_));
  used_ = 0;
}

bool OutputIsTerminal() { return StandardOutputIsTerminal(); }

void WriteTerminal(std::string_view text) { WriteStandardOutput(text.data(), text.size()); }

}  // namespace kavel
