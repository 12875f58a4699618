// The one text-line reader of the DOS file layer.
#include "pc/text_reader.h"

namespace kavel {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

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
    // The line's further characters already in the buffer, in one sweep
    // (kept in locals: `line` may alias anything the compiler can see).
    const unsigned char* buffered = reader.buffer;
    const int end = reader.length;
    int pos = reader.pos;
    int taken = *length;
    for (; pos < end; ++pos) {
      const unsigned char next = buffered[pos];
      if (next == '\r' || next == '\n' || next == kCtrlZ) break;
      if (taken < kMaxLineLength) line[taken++] = next;
    }
    reader.pos = pos;
    *length = taken;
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
