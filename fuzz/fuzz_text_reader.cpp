// The text-file line reader on any bytes: the input is the file.
//
// Properties: the reading ends, with no more reads than the input has bytes
// plus one; every line holds at most 255 characters and no CR, LF or
// Ctrl-Z, into a buffer of exactly 255 bytes; the lines with their line
// ends put back in between reproduce the input up to its first Ctrl-Z when
// no line was longer than 255 characters; the lines are exactly those of
// the reading rules (a line ends at CR LF, CR or LF, a Ctrl-Z ends the file,
// a longer line yields its first 255 characters and the rest of it is
// skipped); at the end a further read yields an empty line and no error.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "pc/files.h"

using namespace kavel;
using kavel::fuzz::Fail;

namespace {

constexpr char kCtrlZ = 0x1A;

// The part of the file that is read: everything before the first Ctrl-Z.
std::string_view ReadablePart(std::string_view file) { return file.substr(0, file.find(kCtrlZ)); }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The length of the line end at `pos` of `text`: CR LF 2, CR or LF 1, 0.
size_t LineEndAt(std::string_view text, size_t pos) {
  if (pos >= text.size() || !IsLineEnd(text[pos])) return 0;
  return text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
}

// The lines the reading rules give for `file`, and whether one was cut.
std::vector<std::string> ExpectedLines(std::string_view file, bool* anyCut) {
  const std::string_view text = ReadablePart(file);
  std::vector<std::string> lines;
  *anyCut = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    if (end - pos > static_cast<size_t>(kMaxLineLength)) *anyCut = true;
    lines.emplace_back(text.substr(pos, std::min<size_t>(end - pos, kMaxLineLength)));
    pos = end + LineEndAt(text, end);
  }
  return lines;
}

// True when `lines`, each followed by the line end that stands after it in
// `file`, put together give the readable part of `file` whole.
bool LinesRebuildFile(const std::vector<std::string>& lines, std::string_view file) {
  const std::string_view text = ReadablePart(file);
  size_t pos = 0;
  for (const std::string& line : lines) {
    if (text.substr(pos, line.size()) != line) return false;
    pos += line.size();
    const size_t end = LineEndAt(text, pos);
    if (end == 0 && pos != text.size()) return false;
    pos += end;
  }
  return pos == text.size();
}

bool AtEnd(DosFile& file) {
  bool atEnd = false;
  if (const int code = TextAtEnd(file, &atEnd); code != 0) Fail("TextAtEnd failed with %d", code);
  return atEnd;
}

// Reads one line into a heap buffer of exactly kMaxLineLength bytes, so a
// write past it is caught by AddressSanitizer.
std::string ReadLine(DosFile& file) {
  auto buffer = std::make_unique<unsigned char[]>(kMaxLineLength);
  int length = -1;
  if (const int code = ReadTextLine(file, buffer.get(), &length); code != 0) {
    Fail("ReadTextLine failed with %d", code);
  }
  if (length < 0 || length > kMaxLineLength) Fail("ReadTextLine gave a length of %d", length);
  return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& drive = fuzz::ScratchDriveC("text");
  fuzz::ResetProgram();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzz::WriteHostFile(drive + "/INPUT.TXT", input);

  DosFile file;
  if (const int code = OpenTextFile(file, "C:\\INPUT.TXT"); code != 0) Fail("OpenTextFile failed with %d", code);
  std::vector<std::string> lines;
  while (!AtEnd(file)) {
    if (lines.size() >= size + 1) Fail("more than %zu lines read from %zu bytes", lines.size(), size);
    lines.push_back(ReadLine(file));
    const std::string& line = lines.back();
    if (line.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string::npos) {
      Fail("line %zu holds a CR, LF or Ctrl-Z: \"%s\"", lines.size(), fuzz::Escaped(line).c_str());
    }
  }
  if (!ReadLine(file).empty() || !AtEnd(file)) Fail("a read at the end of the file gave a line");
  if (const int code = CloseFile(file); code != 0) Fail("CloseFile failed with %d", code);

  bool anyCut = false;
  const std::vector<std::string> expected = ExpectedLines(input, &anyCut);
  if (!anyCut && !LinesRebuildFile(lines, input)) Fail("the lines and their line ends do not rebuild the file");
  if (lines != expected) {
    size_t i = 0;
    while (i < lines.size() && i < expected.size() && lines[i] == expected[i]) ++i;
    Fail("%zu lines read, %zu expected; first difference at line %zu: \"%s\" where \"%s\" was expected",
         lines.size(), expected.size(), i + 1, i < lines.size() ? fuzz::Escaped(lines[i]).c_str() : "(none)",
         i < expected.size() ? fuzz::Escaped(expected[i]).c_str() : "(none)");
  }
  return 0;
}
