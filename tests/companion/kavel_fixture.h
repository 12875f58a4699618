// Runs of the real kavel on boards written by the board writer, in C:\TG as
// the end-to-end tests of pelorvan have them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/board_run.h"
#include "support/run.h"
#include "support/support.h"

namespace kavel::test {

// kavel's runs are the board runs' own (BoardRunTest::Kavel, ::At).
using KavelTest = BoardRunTest;

// A command line kavel must refuse as a usage error, and what it writes.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;
};
inline void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// The lines of `text`.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Whether `text` has `line` as one of its lines.
inline bool HasLine(const std::string& text, const std::string& line) {
  for (const auto& l : Lines(text))
    if (l == line) return true;
  return false;
}

}  // namespace kavel::test
