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

bool Blank(uint16_t cell) { return CellCharacter(cell) == ' ' || CellCharacter(cell) == 0; }

// A cell that shows nothing on a black screen.
bool Empty(uint16_t cell) { return Blank(cell) && (CellAttribute(cell) & 0x70) == 0; }

// The row's length without trailing cells for which `empty` holds.
template <typename Pred>
int Length(const uint16_t* row, Pred empty) {
  int length = kScreenColumns;
  while (length > 0 && empty(row[length - 1])) --length;
  return length;
}

std::string Sgr(uint8_t attribute, bool terminal) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string code = "\033[0;";
  if (terminal) {
    code += std::to_string(AnsiForeground(foreground));
  } else {
    if (foreground >= 8) code += "1;";
    code += std::to_string(AnsiForeground(foreground & 7));
  }
  code += ';';
  code += std::to_string(AnsiBackground(background));
  code += 'm';
  return code;
}

std::string Coloured(const Canvas& canvas, bool terminal) {
  std::string out;
  const int rows = UsedRows(canvas);
  int current = -1;
  for (int r = 1; r <= rows; ++r) {
    const uint16_t* row = canvas.RowCells(r);
    const int length = Length(row, Empty);
    for (int c = 0; c < length; ++c) {
      const uint8_t attribute = CellAttribute(row[c]);
      if (attribute != current) {
        out += Sgr(attribute, terminal);
        current = attribute;
      }
      unsigned char ch = CellCharacter(row[c]);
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
    } else if (length < kScreenColumns) {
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

Canvas Render(std::string_view bytes) {
  Canvas canvas(kMaxRows);
  const size_t end = bytes.find('\x1A');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  // The file as the console writes texts: a line (with its line end) at a
  // time, at most 255 characters each.
  while (!bytes.empty() && !canvas.Cut()) {
    size_t length = bytes.find('\n');
    length = length == std::string_view::npos ? bytes.size() : length + 1;
    if (length > static_cast<size_t>(kTextCapacity)) length = kTextCapacity;
    WritePipe(canvas, MakeText(bytes.substr(0, length)));
    bytes.remove_prefix(length);
  }
  return canvas;
}

int UsedRows(const Canvas& canvas) {
  int rows = canvas.Rows();
  while (rows > 0 && Length(canvas.RowCells(rows), Empty) == 0) --rows;
  return rows;
}

std::string AsText(const Canvas& canvas) {
  std::string out;
  int rows = canvas.Rows();
  while (rows > 0 && Length(canvas.RowCells(rows), Blank) == 0) --rows;
  for (int r = 1; r <= rows; ++r) {
    const uint16_t* row = canvas.RowCells(r);
    const int length = Length(row, Blank);
    for (int c = 0; c < length; ++c) AppendCp437AsUtf8(out, CellCharacter(row[c]) == 0 ? ' ' : CellCharacter(row[c]));
    out += '\n';
  }
  return out;
}

std::string AsScreenMemory(const Canvas& canvas) {
  std::string out;
  const int rows = UsedRows(canvas) > 0 ? UsedRows(canvas) : 1;
  for (int r = 1; r <= rows; ++r) {
    const uint16_t* row = canvas.RowCells(r);
    for (int c = 0; c < kScreenColumns; ++c) {
      out.push_back(static_cast<char>(CellCharacter(row[c])));
      out.push_back(static_cast<char>(CellAttribute(row[c])));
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
  for (int r = 1; r <= rows; ++r) {
    const uint16_t* row = canvas.RowCells(r);
    const int length = Length(row, Empty);
    int c = 0;
    while (c < length) {
      const uint8_t attribute = CellAttribute(row[c]);
      out += "<span class=\"f" + std::to_string(attribute & 0x0F) + " b" +
             std::to_string((attribute >> 4) & 0x07) + "\">";
      for (; c < length && CellAttribute(row[c]) == attribute; ++c) {
        const unsigned char ch = CellCharacter(row[c]);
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
