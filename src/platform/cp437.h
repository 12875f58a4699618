// Code page 437, the byte strings of the board and its DOS names, as the
// PC's text screen draws it: the one table of its glyphs, for the screen
// model above and for a host whose names and environment are Unicode.
#pragma once

#include <string>

namespace kavel {

// The Unicode code point the PC shows for CP437 byte `c` (01h-1Fh and 7Fh
// are the screen's pictures, 00h a blank).
char32_t Cp437ToUnicode(unsigned char c);

// Writes the UTF-8 form of CP437 byte `c` as the screen draws it to `out`
// (room for 3 bytes) and returns its length.
int Cp437ToUtf8(unsigned char c, char* out);

// Appends the UTF-8 form of CP437 byte `c` as the screen shows it.
void AppendCp437AsUtf8(std::string& out, unsigned char c);

}  // namespace kavel
