// What the screen mirror needs beneath it, inside the platform layer: the
// host's standard output (posix/terminal.cpp) and the CP437 glyphs as UTF-8
// (cp437.cpp).
#pragma once

#include <cstddef>

namespace kavel {

// True when standard output is a terminal.
bool StandardOutputIsTerminal();

// Writes `count` bytes to standard output, best effort: an interrupted
// write is retried, any other failure drops the rest.
void WriteStandardOutput(const char* bytes, size_t count);

// Writes the UTF-8 form of CP437 byte `c` as the screen draws it to `out`
// (room for 3 bytes) and returns its length.
int Cp437ToUtf8(unsigned char c, char* out);

}  // namespace kavel
