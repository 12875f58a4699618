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
#include "support/unprivileged.h"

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

// `args` and `options` made a run of kavel as the unprivileged user
// (RunUnprivileged), for BoardRunTest::Kavel; SKIP_UNLESS_UNPRIVILEGED_POSSIBLE
// first, and the test directory opened to everyone (OpenToEveryone) before
// the modes the test sets.
inline RunOptions AsUnprivileged(std::vector<std::string>& args, RunOptions options = {}) {
  options.program = KAVEL_KAVEL;
  RunUnprivileged(args, options);
  return options;
}

// Whether `text` has `line` as one of its lines.
inline bool HasLine(const std::string& text, const std::string& line) {
  for (const auto& l : Lines(text))
    if (l == line) return true;
  return false;
}

}  // namespace kavel::test
