// Runs of the real kavel on boards written by the board writer, in C:\TG as
// the end-to-end tests of pelorvan have them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/board_fixture.h"
#include "support/run.h"
#include "support/support.h"

namespace kavel::test {

class KavelTest : public BoardRunTest {
 protected:
  // Runs kavel (or options.program) with `args` in the test's directory, drive C: mapped, after
  // writing `control` to RUN.CTL when it is not empty. The board's files
  // must come out as they went in.
  RunResult Kavel(const std::vector<std::string>& args, const std::string& control = "",
                  RunOptions options = {}) {
    if (!control.empty()) WriteFile(dir_ / "RUN.CTL", control);
    std::map<std::string, std::string> before;
    for (const auto& file : boardFiles_)
      if (PathExists(file)) before[file] = ReadFile(file);
    if (options.cwd.empty()) options.cwd = dir_.path();
    options.env.push_back({"PELORVAN_DRIVE_C", dir_ / "C"});
    if (options.program.empty()) options.program = KAVEL_KAVEL;
    RunResult result = RunProgram(args, options);
    for (const auto& [file, bytes] : before)
      EXPECT_TRUE(ReadFile(file) == bytes) << file << " was changed by kavel";
    return result;
  }

  // `text` with every "{dir}" replaced by the test directory's path.
  std::string At(std::string text) const {
    const std::string key = "{dir}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + dir_.path().size()))
      text.replace(at, key.size(), dir_.path());
    return text;
  }
};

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
