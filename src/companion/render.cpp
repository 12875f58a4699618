#include "companion/render.h"

#include "console/console.h"
#include "pc/screen.h"
#include "platform/palette.h"
#include "textutil/textutil.h"

namespace kavel::companion {
namespace {

// The VGA palette, by PC colour number.
constexpr const char* kVgaColour[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

bool Blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// A cell that shows nothing on a black screen.
bool Empty(const Cell& cell) { return Blank(cell) && (cell.attribute & 0x70) == 0; }

// The row's length without trailing cells for which `empty` holds.
template <typename Pred>
int Length(const std::vector<Cell>& row, Pred empty) {
  int length = kColumns;
  while (length > 0 && empty(row[length - 1])) --length;
  return length;
}

std::string Sgr(uint8_t attribute, bool terminal) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string code = "\033[0;";
  if (terminal) {
    code += std::to_string(foreground < 8 ? 30 + kAnsiColour[foreground] : 90 + kAnsiColour[foreground - 8]);
  } else {
    if (foreground >= 8) code += "1;";
    code += std::to_string(30 + kAnsiColour[foreground & 7]);
  }
  code += ';';
  code += std::to_string(40 + kAnsiColour[background]);
  code += 'm';
  return code;
}

std::string Coloured(const Canvas& canvas, bool terminal) {
  std::string out;
  const int rows = UsedRows(canvas);
  int current = -1;
  for (int r = 0; r < rows; ++r) {
    const std::vector<Cell>& row = canvas.rows()[r];
    const int length = Length(row, Empty);
    for (int c = 0; c < length; ++c) {
      const Cell& cell = row[c];
      if (cell.attribute != current) {
        out += Sgr(cell.attribute, terminal);
        current = cell.attribute;
      }
      unsigned char ch = cell.ch;
      if (terminal) {
        AppendCp437AsUtf8(out, ch);
      } else {
        // Bytes an ANSI reader would act on are shown as blanks.
        if (ch == 0 || ch == '\t' || ch == 0x1A || ch == 0x1B) ch = ' ';
        out.push_back(static_cast<char>(ch));
      }
    }
    if (terminal) {
      out += "\033[0m\n";
      current = -1;
    } else if (length < kColumns) {
      // A row of black after colours: reset first, so the line end does
      // not carry a background.
      if (current != 0x07) {
        out += "\033[0m";
        current = 0x07;
      }
      out += "\r\n";
    }
  }
  if (!terminal) out += "\033[0m";
  return out;
}

}  // namespace

Canvas::Canvas() { rows_.emplace_back(kColumns, Cell{' ', kInitialAttribute}); }

void Canvas::NextRow() {
  if (row_ + 1 == kMaxRows) {
    below_ = true;
    return;
  }
  ++row_;
  // The 25 rows of the cleared screen are blank in 07h; every later row
  // scrolls in blank in the attribute of the moment.
  if (row_ == static_cast<int>(rows_.size()))
    rows_.emplace_back(kColumns, Cell{' ', row_ < kScreenRows ? kInitialAttribute : attribute});
}

void Canvas::Write(unsigned char c) {
  if (below_) {
    // Line ends and the like below the last row kept move nothing; a
    // character there is dropped.
    if (c != '\a' && c != '\b' && c != '\r' && c != '\n') cut_ = true;
    return;
  }
  switch (c) {
    case '\a': return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\r': column_ = 0; return;
    case '\n': NextRow(); return;
    default: break;
  }
  rows_[row_][column_] = Cell{c, attribute};
  if (++column_ == kColumns) {
    column_ = 0;
    NextRow();
  }
}

Canvas Render(std::string_view bytes) {
  Canvas canvas;
  const size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  // The file as the console writes texts: a line (with its line end) at a
  // time, at most 255 characters each.
  while (!bytes.empty() && !canvas.cut()) {
    size_t length = bytes.find('\n');
    length = length == std::string_view::npos ? bytes.size() : length + 1;
    if (length > static_cast<size_t>(kTextCapacity)) length = kTextCapacity;
    const Text text = MakeText(bytes.substr(0, length));
    bytes.remove_prefix(length);
    int pos = 1;
    while (pos <= text.len) {
      const int code = ColourCodeAt(text, pos);
      if (code >= 0) {
        canvas.attribute = ApplyColourCode(canvas.attribute, code);
        pos += 3;
      } else {
        canvas.Write(CharAt(text, pos));
        ++pos;
      }
    }
  }
  return canvas;
}

int UsedRows(const Canvas& canvas) {
  int rows = static_cast<int>(canvas.rows().size());
  while (rows > 0 && Length(canvas.rows()[rows - 1], Empty) == 0) --rows;
  return rows;
}

std::string AsText(const Canvas& canvas) {
  std::string out;
  int rows = static_cast<int>(canvas.rows().size());
  while (rows > 0 && Length(canvas.rows()[rows - 1], Blank) == 0) --rows;
  for (int r = 0; r < rows; ++r) {
    const std::vector<Cell>& row = canvas.rows()[r];
    const int length = Length(row, Blank);
    for (int c = 0; c < length; ++c) AppendCp437AsUtf8(out, row[c].ch == 0 ? ' ' : row[c].ch);
    out += '\n';
  }
  return out;
}

std::string AsScreenMemory(const Canvas& canvas) {
  std::string out;
  const int rows = UsedRows(canvas) > 0 ? UsedRows(canvas) : 1;
  for (int r = 0; r < rows; ++r) {
    for (const Cell& cell : canvas.rows()[r]) {
      out.push_back(static_cast<char>(cell.ch));
      out.push_back(static_cast<char>(cell.attribute));
    }
  }
  return out;
}

std::string AsAnsi(const Canvas& canvas) { return Coloured(canvas, false); }

std::string AsTerminal(const Canvas& canvas) { return Coloured(canvas, true); }

std::string AsHtml(const Canvas& canvas, std::string_view title) {
  std::string out =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<title>";
  std::string escapedTitle;
  for (char c : title) {
    if (c == '&') escapedTitle += "&amp;";
    else if (c == '<') escapedTitle += "&lt;";
    else if (c == '>') escapedTitle += "&gt;";
    else AppendCp437AsUtf8(escapedTitle, static_cast<unsigned char>(c));
  }
  out += escapedTitle;
  out +=
      "</title>\n"
      "<style>\n"
      "body { background: #000000; margin: 0; }\n"
      "pre { font-family: \"Perfect DOS VGA 437\", \"Px437 IBM VGA 8x16\", \"Courier New\", monospace;"
      " font-size: 16px; line-height: 16px; color: #aaaaaa; background: #000000;"
      " margin: 0; padding: 8px; }\n";
  for (int i = 0; i < 16; ++i)
    out += ".f" + std::to_string(i) + " { color: " + kVgaColour[i] + "; }\n";
  for (int i = 0; i < 8; ++i)
    out += ".b" + std::to_string(i) + " { background: " + kVgaColour[i] + "; }\n";
  out +=
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<pre>";
  const int rows = UsedRows(canvas);
  for (int r = 0; r < rows; ++r) {
    const std::vector<Cell>& row = canvas.rows()[r];
    const int length = Length(row, Empty);
    int c = 0;
    while (c < length) {
      const uint8_t attribute = row[c].attribute;
      out += "<span class=\"f" + std::to_string(attribute & 0x0F) + " b" +
             std::to_string((attribute >> 4) & 0x07) + "\">";
      for (; c < length && row[c].attribute == attribute; ++c) {
        const unsigned char ch = row[c].ch;
        if (ch == '&') out += "&amp;";
        else if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else AppendCp437AsUtf8(out, ch == 0 ? ' ' : ch);
      }
      out += "</span>";
    }
    out += '\n';
  }
  out +=
      "</pre>\n"
      "</body>\n"
      "</html>\n";
  return out;
}

}  // namespace kavel::companion
