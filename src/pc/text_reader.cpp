// The one text-line reader of the DOS file layer.
#include "pc/text_reader.h"

#include <cstdint>
#include <cstring>

namespace kavel {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// Whether any of the eight bytes of `word` is `byte` (the high bit of each
// byte that is: a byte minus one borrows into its high bit only from zero).
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;
inline bool HasByte(uint64_t word, unsigned char byte) {
  const uint64_t x = word ^ (kOnes * byte);
  return ((x - kOnes) & ~x & kHighs) != 0;
}

// The first position from `pos` before `end` of a CR, an LF or a Ctrl-Z in
// `bytes`, or `end`: eight bytes at a time while none of them is one.
inline int LineStop(const unsigned char* bytes, int pos, int end) {
  for (; pos + 8 <= end; pos += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + pos, sizeof word);
    if (HasByte(word, '\r') || HasByte(word, '\n') || HasByte(word, kCtrlZ)) break;
  }
  while (pos < end && bytes[pos] != '\r' && bytes[pos] != '\n' && bytes[pos] != kCtrlZ) ++pos;
  return pos;
}

// Fills the buffer when it is empty; a read error gives its code.
int Refill(TextReader& reader, TextFill fill, void* context) {
  if (reader.pos < reader.length || reader.hostEnd) return kDosOk;
  int count = 0;
  int code = fill(context, reader.buffer, kTextBufferSize, &count);
  if (code != kDosOk) return code;
  reader.pos = 0;
  reader.length = count;
  if (count == 0) reader.hostEnd = true;
  return kDosOk;
}

// The next character without taking it, or -1 at the end of the host file.
int Peek(TextReader& reader, TextFill fill, void* context, int* c) {
  int code = Refill(reader, fill, context);
  if (code != kDosOk) return code;
  *c = reader.pos < reader.length ? reader.buffer[reader.pos] : -1;
  return kDosOk;
}

}  // namespace

void ResetTextReader(TextReader& reader) {
  reader.pos = 0;
  reader.length = 0;
  reader.hostEnd = false;
}

int ReadBufferedLine(TextReader& reader, TextFill fill, void* context, unsigned char* line, int* length) {
  *length = 0;
  for (;;) {
    int c;
    int code = Peek(reader, fill, context, &c);
    if (code != kDosOk) return code;
    if (c < 0 || c == kCtrlZ) return kDosOk;  // the Ctrl-Z stays: the file remains at its end
    ++reader.pos;
    if (c == '\n') return kDosOk;
    if (c == '\r') {
      code = Peek(reader, fill, context, &c);
      if (code != kDosOk) return code;
      if (c == '\n') ++reader.pos;
      return kDosOk;
    }
    if (*length < kMaxLineLength) line[(*length)++] = static_cast<unsigned char>(c);
    // The line's further characters already in the buffer, found in one
    // sweep and copied in one piece, as far as the line has room.
    const int stop = LineStop(reader.buffer, reader.pos, reader.length);
    const int room = kMaxLineLength - *length;
    const int run = stop - reader.pos;
    const int kept = run < room ? run : room;
    std::memcpy(line + *length, reader.buffer + reader.pos, static_cast<size_t>(kept));
    *length += kept;
    reader.pos = stop;
  }
}

int BufferedTextAtEnd(TextReader& reader, TextFill fill, void* context, bool* atEnd) {
  *atEnd = true;
  int c;
  int code = Peek(reader, fill, context, &c);
  if (code != kDosOk) return code;
  *atEnd = c < 0 || c == kCtrlZ;
  return kDosOk;
}

}  // namespace kavel
