#include "textutil/textutil.h"

#include <cstring>

#include "pc/files.h"
#include "pc/process.h"

namespace kavel {

Text MakeText(std::string_view s) {
  Text t;
  t.len = static_cast<uint8_t>(s.size() < kTextCapacity ? s.size() : kTextCapacity);
  if (t.len > 0) std::memcpy(t.ch, s.data(), t.len);
  return t;
}

unsigned char CharAt(const Text& t, int pos) {
  return (pos >= 1 && pos <= t.len) ? t.ch[pos - 1] : 0;
}

Text Concat(const Text& a, std::string_view b) {
  Text r = a;
  for (char c : b) {
    if (r.len == kTextCapacity) break;
    r.ch[r.len++] = static_cast<unsigned char>(c);
  }
  return r;
}

Text Concat(const Text& a, const Text& b) { return Concat(a, View(b)); }

void AppendChar(Text& t, unsigned char c) {
  if (t.len < kTextCapacity) t.ch[t.len++] = c;
}

Text SubText(const Text& t, int start, int count) {
  if (start < 1) start = 1;
  if (start > t.len || count <= 0) return Text{};
  int available = t.len - start + 1;
  if (count > available) count = available;
  return MakeText(View(t).substr(start - 1, count));
}

void DeleteText(Text& t, int start, int count) {
  if (start < 1 || start > t.len || count <= 0) return;
  int available = t.len - start + 1;
  if (count > available) count = available;
  std::memmove(t.ch + start - 1, t.ch + start - 1 + count, t.len - (start - 1 + count));
  t.len = static_cast<uint8_t>(t.len - count);
}

void InsertText(Text& t, int pos, const Text& value) { ReplaceText(t, pos, 0, value); }

int ReplaceText(Text& t, int pos, int count, const Text& value) {
  if (pos < 1) pos = 1;
  if (pos > t.len + 1) pos = t.len + 1;
  const int at = pos - 1;
  if (count < 0) count = 0;
  if (count > t.len - at) count = t.len - at;
  const int tail = t.len - at - count;
  const int total = at + value.len + tail < kTextCapacity ? at + value.len + tail : kTextCapacity;
  // The tail that still fits after the value moves first.
  const int tailKept = total - at - value.len;
  if (tailKept > 0) std::memmove(t.ch + at + value.len, t.ch + at + count, static_cast<size_t>(tailKept));
  const int valueKept = value.len < total - at ? value.len : total - at;
  if (valueKept > 0) std::memcpy(t.ch + at, value.ch, static_cast<size_t>(valueKept));
  t.len = static_cast<uint8_t>(total);
  return valueKept;
}

int FindChar(const Text& t, unsigned char c) {
  for (int i = 0; i < t.len; ++i)
    if (t.ch[i] == c) return i + 1;
  return 0;
}

bool operator==(const Text& a, const Text& b) { return View(a) == View(b); }


Text UpStr(Text t) {
  for (int i = 0; i < t.len; ++i) t.ch[i] = UpCase(t.ch[i]);
  return t;
}

Text IntStr(int32_t value) {
  char digits[12];
  int n = 0;
  // Work on the magnitude as unsigned so the smallest value needs no care.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Text t;
  if (value < 0) t.ch[t.len++] = '-';
  while (n > 0) t.ch[t.len++] = static_cast<unsigned char>(digits[--n]);
  return t;
}

int32_t StrInt(const Text& t) {
  ParsedNumber n = ParseNumber(t);
  return n.ok ? n.value : -1;
}

Text StripLeading(Text t, unsigned char c) {
  int skip = 0;
  while (skip < t.len && t.ch[skip] == c) ++skip;
  DeleteText(t, 1, skip);
  return t;
}

Text StripTrailing(Text t, unsigned char c) {
  while (t.len > 0 && t.ch[t.len - 1] == c) --t.len;
  return t;
}

Text StripAll(Text t, unsigned char c) {
  Text r;
  for (int i = 0; i < t.len; ++i)
    if (t.ch[i] != c) r.ch[r.len++] = t.ch[i];
  return r;
}

static void Pad(Text& t, unsigned char fill, int16_t width, bool onLeft) {
  if (width <= 0) {
    t = Text{};
    return;
  }
  if (t.len >= width) {
    t.len = static_cast<uint8_t>(width);  // the end is cut, never the start
    return;
  }
  // The padded text is `width` long; beyond 255 it is cut at its end.
  int n = width - t.len;
  if (onLeft) {
    int fillCount = n < kTextCapacity ? n : kTextCapacity;
    int kept = t.len < kTextCapacity - fillCount ? t.len : kTextCapacity - fillCount;
    std::memmove(t.ch + fillCount, t.ch, kept);
    std::memset(t.ch, fill, fillCount);
    t.len = static_cast<uint8_t>(fillCount + kept);
  } else {
    int fillCount = n < kTextCapacity - t.len ? n : kTextCapacity - t.len;
    std::memset(t.ch + t.len, fill, fillCount);
    t.len = static_cast<uint8_t>(t.len + fillCount);
  }
}

void PadRightInPlace(Text& t, unsigned char fill, int16_t width) { Pad(t, fill, width, false); }
void PadLeftInPlace(Text& t, unsigned char fill, int16_t width) { Pad(t, fill, width, true); }

Text PadRight(Text t, unsigned char fill, int16_t width) {
  Pad(t, fill, width, false);
  return t;
}

Text PadLeft(Text t, unsigned char fill, int16_t width) {
  Pad(t, fill, width, true);
  return t;
}

Text ProperName(const Text& t) {
  Text proper = t;
  for (int i = 0; i < proper.len; ++i)
    proper.ch[i] = (i == 0 || proper.ch[i - 1] == ' ') ? UpCase(proper.ch[i]) : LoCase(proper.ch[i]);
  return proper;
}

bool FileExists(const Text& name) { return FindFirstFile(View(name)); }

Text AddBackslash(Text t) {
  if (t.len > 0 && t.ch[t.len - 1] == '\\') return t;
  AppendChar(t, '\\');
  return t;
}

Text ProgramDir() {
  Text t = MakeText(ProgramPath());
  // On this host the program's path uses "/", on DOS "\": either ends it.
  while (t.len > 0 && t.ch[t.len - 1] != '\\' && t.ch[t.len - 1] != '/') --t.len;
  return t;
}

}  // namespace kavel
