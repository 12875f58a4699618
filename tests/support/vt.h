// A small terminal emulator for end-to-end tests: enough of VT100/ANSI to
// replay what the program sends to a terminal (cursor positioning, erase,
// index, CR, LF, BS, SGR colours) onto an 80 x 25 grid of characters.
#pragma once

#include <string>
#include <vector>

namespace kavel::test {

struct VtScreen {
  std::vector<std::u32string> rows;  // 25 rows of 80 code points
  std::vector<std::vector<int>> fg;  // SGR foreground code of each cell (30-37, 90-97)
  std::vector<std::vector<int>> bg;  // SGR background code of each cell (40-47)
  int column = 1;
  int row = 1;
  // Row `r` (1-based) as UTF-8, trailing spaces removed.
  std::string RowText(int r) const;
};

// Replays `output` on a fresh 80 x 25 screen.
VtScreen Replay(const std::string& output);

}  // namespace kavel::test
