#include "support/vt.h"

#include <cstdlib>

namespace kavel::test {
namespace {

void Utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

struct Vt {
  VtScreen s;
  int curFg = 37, curBg = 40;
  bool pendingWrap = false;

  Vt() {
    s.rows.assign(25, std::u32string(80, U' '));
    s.fg.assign(25, std::vector<int>(80, 37));
    s.bg.assign(25, std::vector<int>(80, 40));
  }
  void LineFeed() {
    if (s.row == 25) {
      s.rows.erase(s.rows.begin());
      s.rows.push_back(std::u32string(80, U' '));
      s.fg.erase(s.fg.begin());
      s.fg.push_back(std::vector<int>(80, curFg));
      s.bg.erase(s.bg.begin());
      s.bg.push_back(std::vector<int>(80, curBg));
    } else {
      ++s.row;
    }
  }
  void Put(char32_t c) {
    if (pendingWrap) {
      s.column = 1;
      LineFeed();
      pendingWrap = false;
    }
    s.rows[s.row - 1][s.column - 1] = c;
    s.fg[s.row - 1][s.column - 1] = curFg;
    s.bg[s.row - 1][s.column - 1] = curBg;
    if (s.column == 80) pendingWrap = true;
    else ++s.column;
  }
  void Sgr(const std::vector<int>& params) {
    if (params.empty()) {
      curFg = 37;
      curBg = 40;
    }
    for (int p : params) {
      if (p == 0) {
        curFg = 37;
        curBg = 40;
      } else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) {
        curFg = p;
      } else if (p >= 40 && p <= 47) {
        curBg = p;
      }
    }
  }
};

}  // namespace

std::string VtScreen::RowText(int r) const {
  std::u32string line = rows[r - 1];
  while (!line.empty() && line.back() == U' ') line.pop_back();
  std::string out;
  for (char32_t c : line) Utf8(out, c);
  return out;
}

VtScreen Replay(const std::string& output) {
  Vt vt;
  size_t i = 0;
  while (i < output.size()) {
    unsigned char c = static_cast<unsigned char>(output[i]);
    if (c == 0x1B && i + 1 < output.size() && output[i + 1] == '[') {
      size_t j = i + 2;
      std::vector<int> params;
      std::string number;
      while (j < output.size() && ((output[j] >= '0' && output[j] <= '9') || output[j] == ';')) {
        if (output[j] == ';') {
          params.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
          number.clear();
        } else {
          number.push_back(output[j]);
        }
        ++j;
      }
      if (!number.empty()) params.push_back(std::atoi(number.c_str()));
      char final = j < output.size() ? output[j] : 0;
      if (final == 'H') {
        vt.s.row = params.size() > 0 && params[0] > 0 ? params[0] : 1;
        vt.s.column = params.size() > 1 && params[1] > 0 ? params[1] : 1;
        vt.pendingWrap = false;
      } else if (final == 'J') {
        for (int r = 0; r < 25; ++r)
          for (int col = 0; col < 80; ++col) {
            vt.s.rows[r][col] = U' ';
            vt.s.fg[r][col] = vt.curFg;
            vt.s.bg[r][col] = vt.curBg;
          }
      } else if (final == 'm') {
        vt.Sgr(params);
      }
      i = j + 1;
      continue;
    }
    if (c == 0x1B && i + 1 < output.size() && output[i + 1] == 'D') {
      vt.pendingWrap = false;
      vt.LineFeed();
      i += 2;
      continue;
    }
    if (c == '\r') {
      vt.s.column = 1;
      vt.pendingWrap = false;
    } else if (c == '\n') {
      // A pseudo-terminal's output processing turns LF into CR LF.
      vt.s.column = 1;
      vt.pendingWrap = false;
      vt.LineFeed();
    } else if (c == '\b') {
      if (vt.s.column > 1) --vt.s.column;
      vt.pendingWrap = false;
    } else if (c == '\a') {
    } else {
      char32_t code = c;
      int extra = 0;
      if (c >= 0xF0) code = c & 0x07, extra = 3;
      else if (c >= 0xE0) code = c & 0x0F, extra = 2;
      else if (c >= 0xC0) code = c & 0x1F, extra = 1;
      for (int k = 0; k < extra && i + 1 < output.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(output[++i]) & 0x3F);
      vt.Put(code);
    }
    ++i;
  }
  return vt.s;
}

}  // namespace kavel::test
