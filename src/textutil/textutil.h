// Texts and the string, number and path helpers every subsystem shares.
//
// A Text is the system's string: 0 to 255 CP437 bytes with a length.
// Positions count from 1. Helpers take texts by value and return new texts;
// a result longer than 255 characters is cut to its first 255, and
// sub-text operations clip to the text. No host locale is ever involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
inline std::string_view View(const Text& t) {
  return {reinterpret_cast<const char*>(t.ch), t.len};
}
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
// Puts `value` in place of the `count` characters from `pos` (both clipped
// to the text): what deleting them and inserting `value` there gives, cut
// to 255, with the rest of the text moved once. Gives how many characters
// of `value` stand in `t` afterwards.
int ReplaceText(Text& t, int pos, int count, const Text& value);
// Position of the first `c`, or 0.
int FindChar(const Text& t, unsigned char c);
bool operator==(const Text& a, const Text& b);

// --- Case. Only ASCII letters change; every other byte stays. ---

Text UpStr(Text t);
inline unsigned char UpCase(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline unsigned char LoCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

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
// bits (two's complement). Invalid: {0, false}. Inline: the ACS of every
// user scanned holds numbers.
inline ParsedNumber ParseNumber(std::string_view t) {
  constexpr ParsedNumber kInvalid{0, false};
  const size_t n = t.size();
  size_t i = 0;
  while (i < n && t[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i < n && t[i] == '$') {
    if (++i == n) return kInvalid;
    uint64_t value = 0;
    for (; i < n; ++i) {
      const unsigned char c = static_cast<unsigned char>(t[i]);
      int d = (c >= '0' && c <= '9') ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : -1;
      if (d < 0) return kInvalid;
      value = value * 16 + static_cast<uint64_t>(d);
      if (value > 0xFFFFFFFFull) return kInvalid;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) bits = 0u - bits;
    return {static_cast<int32_t>(bits), true};
  }
  if (i == n) return kInvalid;
  int64_t magnitude = 0;
  for (; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c < '0' || c > '9') return kInvalid;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483648LL) return kInvalid;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return kInvalid;
  return {static_cast<int32_t>(value), true};
}
inline ParsedNumber ParseNumber(const Text& t) { return ParseNumber(View(t)); }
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
// The same, `t` itself made what PadRight or PadLeft gives: no copy of
// the text, for the bulletins' thousands of values.
void PadRightInPlace(Text& t, unsigned char fill, int16_t width);
void PadLeftInPlace(Text& t, unsigned char fill, int16_t width);

// First character and every character after a space upper-cased, all other
// letters lower-cased.
Text ProperName(const Text& t);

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
