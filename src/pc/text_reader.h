// Text lines out of a buffered host file, the same on every host: a line
// ends at CR LF, CR or LF, a Ctrl-Z ends the file, a line yields at most
// kMaxLineLength characters and the rest of it is skipped. Internal to the
// DOS file layer (files.cpp), which supplies the raw reads.
#pragma once

#include "pc/files.h"

namespace kavel {

constexpr int kTextBufferSize = 4096;

// Reads up to `capacity` bytes of the host file behind `context` into
// `bytes` and sets `*count` (0 at the end of the file). Returns 0 or the
// DOS code of the failure.
using TextFill = int (*)(void* context, unsigned char* bytes, int capacity, int* count);

// The buffered state of one text file being read; all zero is the start.
struct TextReader {
  unsigned char buffer[kTextBufferSize];
  int pos;        // buffer[pos, length) not yet taken
  int length;
  bool hostEnd;   // the host file has no more bytes
};

// Back to the start state (an empty buffer, not at the end).
void ResetTextReader(TextReader& reader);

// Reads the next line into `line` (kMaxLineLength bytes) and sets
// `*length`; at the end of the file the line is empty and this is no error.
int ReadBufferedLine(TextReader& reader, TextFill fill, void* context, unsigned char* line, int* length);

// Sets `*atEnd` when no character is left or the next one is Ctrl-Z.
int BufferedTextAtEnd(TextReader& reader, TextFill fill, void* context, bool* atEnd);

}  // namespace kavel
