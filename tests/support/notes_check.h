// Checks on what the program writes to standard error: the notes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavel::test {

// True when `text` is well-formed UTF-8 (lead bytes and continuation bytes
// in their places).
inline bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Every line of `errors` is a note: "pelorvan: " and UTF-8 text without
// control characters, ended by a line end.
inline void ExpectOnlyNotes(const std::string& errors) {
  size_t start = 0;
  while (start < errors.size()) {
    size_t end = errors.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "standard error does not end with a line end:\n" << errors;
    const std::string line = errors.substr(start, end - start);
    EXPECT_EQ(line.rfind("pelorvan: ", 0), 0u) << "not a note: " << line;
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "a control character in: " << line;
    EXPECT_TRUE(IsUtf8(line)) << "not UTF-8: " << line;
    start = end + 1;
  }
}

}  // namespace kavel::test
