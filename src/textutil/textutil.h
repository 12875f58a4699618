// Texts and the string, number and path helpers every subsystem shares.
//
// A Text is the system's string: 0 to 255 CP437 bytes with a length.
// Positions count from 1. Helpers take texts by value and return new texts;
// a result longer than 255 characters is cut to its first 255, and
// sub-text operations clip to the text. No host locale is ever involved.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace kavel {

constexpr int kTextCapacity = 255;

struct Text {
  uint8_t len = 0;
  unsigned char ch[kTextCapacity] = {};
};

// --- Building and taking apart. ---

// The first 255 bytes of `s`.
Text MakeText(std::string_view s);
// The bytes of `t`.
std::string_view View(const Text& t);
// The character at `pos` (1-based); 0 when `pos` is outside the text.
unsigned char CharAt(const Text& t, int pos);
// `a` followed by `b`, cut to 255.
Text Concat(const Text& a, const Text& b);
Text Concat(const Text& a, std::string_view b);
// Appends one character unless the text is full.
void AppendChar(Text& t, unsigned char c);
// `count` characters from `start`; clipped to the text.
Text SubText(const Text& t, int start, int count);
// Removes `count` characters from `start`; clipped to the text.
void DeleteText(Text& t, int start, int count);
// Inserts `value` before position `pos` (1..len+1); cut to 255.
void InsertText(Text& t, int pos, const Text& value);
// Position of the first `c`, or 0.
int FindChar(const Text& t, unsigned char c);
bool operator==(const Text& a, const Text& b);

// --- Case. Only ASCII letters change; every other byte stays. ---

Text UpStr(Text t);
unsigned char UpCase(unsigned char c);
unsigned char LoCase(unsigned char c);

// --- Numbers. ---

// Decimal text of `value`: no padding, "-" for negatives.
Text IntStr(int32_t value);

struct ParsedNumber {
  int32_t value;
  bool ok;
};
// The one rule for reading a number from a text: leading spaces, an
// optional sign, then decimal digits or "$" and hex digits running to the
// end of the text; decimal within the signed 32-bit range, hex within 32
// bits (two's complement). Invalid: {0, false}.
ParsedNumber ParseNumber(const Text& t);
// ParseNumber's value, or -1 when the text holds no number.
int32_t StrInt(const Text& t);

// --- Stripping and padding. ---

Text StripLeading(Text t, unsigned char c);
Text StripTrailing(Text t, unsigned char c);
Text StripAll(Text t, unsigned char c);
// `t` left-justified (PadRight) or right-justified (PadLeft) in `width`
// columns with `fill`; a longer text is cut to its first `width`
// characters; a width of 0 or less gives the empty text.
Text PadRight(Text t, unsigned char fill, int16_t width);
Text PadLeft(Text t, unsigned char fill, int16_t width);

// First character and every character after a space upper-cased, all other
// letters lower-cased.
Text ProperName(Text t);

// --- Text files. ---

// The next line of the open text file `file` as a Text (CR LF, CR or LF ends
// it; at most 255 characters); empty at the end. A failed read ends the run.
Text ReadLine(DosFile& file);
// True when `file` has nothing left to read (its end, or a Ctrl-Z next); a
// failed read ends the run.
bool TextFileAtEnd(DosFile& file);

// --- Paths. ---

// True when an ordinary (not hidden, not a directory) file of that name
// exists; wildcards are honoured; the name is cut to 79 characters.
bool FileExists(const Text& name);
// The text with "\" appended unless it already ends in one ("" gives "\").
Text AddBackslash(Text t);
// The directory of the running program, ending in its separator; empty when
// the program's path holds none.
Text ProgramDir();

}  // namespace kavel
