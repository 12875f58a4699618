// The help screen picture: 17 rows of 80 cells built at compile time from
// each row's texts and attribute runs, in the byte layout of the text
// screen memory (character, then attribute).
#include <string_view>

#include "console/console.h"
#include "pc/screen.h"

namespace kavel {
namespace {

constexpr int kPictureRows = 17;
static_assert(kPictureRows * kScreenColumns * 2 == kHelpScreenBytes);

// A text placed on a row from `column` (1-based), `repeat` times over.
struct Placement {
  int column = 0;
  std::string_view text;
  int repeat = 1;
};

// Columns `first` to `last` (1-based, inclusive) in `attribute`.
struct AttributeRun {
  int first = 0;
  int last = 0;
  unsigned char attribute = 0;
};

struct PictureRow {
  Placement texts[3];
  AttributeRun runs[6];
};

// Attributes: foreground in bits 0-3, background in bits 4-6.
constexpr unsigned char kLightBlueOnBlack = 0x09;
constexpr unsigned char kBlueOnBlack = 0x01;
constexpr unsigned char kLightBlueOnBlue = 0x19;
constexpr unsigned char kWhiteOnBlue = 0x1F;
constexpr unsigned char kLightGreyOnBlue = 0x17;
constexpr unsigned char kDarkGreyOnBlack = 0x08;
constexpr unsigned char kLightCyanOnBlack = 0x0B;
constexpr unsigned char kCyanOnBlack = 0x03;
constexpr unsigned char kWhiteOnBlack = 0x0F;
constexpr unsigned char kLightGreyOnBlack = 0x07;

// CP437 characters of the frame and the bullets ("\xFE" is the square).
constexpr std::string_view kLowerHalf = "\xDC";
constexpr std::string_view kUpperHalf = "\xDF";
constexpr std::string_view kDarkShade = "\xB2";
constexpr std::string_view kMediumShade = "\xB1";
constexpr std::string_view kLightShade = "\xB0";
constexpr std::string_view kFullBlock = "\xDB";

constexpr PictureRow kRows[kPictureRows] = {
    // Rows 1-5: the banner box.
    {{{1, kLowerHalf, 80}}, {{1, 79, kLightBlueOnBlack}, {80, 80, kBlueOnBlack}}},
    {{{1, kDarkShade}, {3, kBannerTitle}, {80, kFullBlock}},
     {{1, 2, kLightBlueOnBlue}, {3, 79, kWhiteOnBlue}, {80, 80, kDarkGreyOnBlack}}},
    {{{1, kMediumShade}, {3, kBannerNotice}, {80, kFullBlock}},
     {{1, 79, kLightBlueOnBlue}, {80, 80, kDarkGreyOnBlack}}},
    {{{1, kLightShade}, {3, kBannerContact}, {80, kFullBlock}},
     {{1, 2, kLightBlueOnBlue}, {3, 79, kLightGreyOnBlue}, {80, 80, kDarkGreyOnBlack}}},
    {{{1, kUpperHalf, 80}}, {{1, 1, kBlueOnBlack}, {2, 80, kDarkGreyOnBlack}}},
    // Rows 6-17: the command syntax and the control file's format.
    {{{1, "\xFE" " Syntax  - PELORVAN.EXE <config>"}},
     {{1, 2, kLightBlueOnBlack},
      {3, 12, kLightCyanOnBlack},
      {13, 33, kCyanOnBlack},
      {34, 66, kWhiteOnBlack},
      {67, 69, kCyanOnBlack},
      {70, 80, kLightGreyOnBlack}}},
    {{{1, "\xFE" " Notes   -"}},
     {{1, 2, kLightBlueOnBlack}, {3, 11, kLightCyanOnBlack}, {12, 80, kLightGreyOnBlack}}},
    {{}, {{1, 80, kLightGreyOnBlack}}},
    {{{3, "The <config> parameter specifies the filename of an ASCII text file"}},
     {{1, 80, kLightGreyOnBlack}}},
    {{{3, "in the format:"}}, {{1, 80, kLightGreyOnBlack}}},
    {{}, {{1, 80, kLightGreyOnBlack}}},
    {{{6, "Line1:  ACS required for a user to be included in bulletin(s)"}},
     {{1, 5, kLightGreyOnBlack}, {6, 11, kWhiteOnBlack}, {12, 80, kLightGreyOnBlack}}},
    {{{6, "Line2:  path to CONFIG.TG (or blank)"}},
     {{1, 5, kLightGreyOnBlack}, {6, 13, kWhiteOnBlack}, {14, 80, kLightGreyOnBlack}}},
    {{{6, "Line3:  <template file 1> <output file 1>"}},
     {{1, 5, kLightGreyOnBlack}, {6, 11, kWhiteOnBlack}, {12, 80, kLightGreyOnBlack}}},
    {{{6, "..."}}, {{1, 5, kLightGreyOnBlack}, {6, 8, kWhiteOnBlack}, {9, 80, kLightGreyOnBlack}}},
    {{{6, "Line#:  <template file #> <output file #>"}},
     {{1, 5, kLightGreyOnBlack}, {6, 11, kWhiteOnBlack}, {12, 80, kLightGreyOnBlack}}},
    {{}, {{1, 80, kLightGreyOnBlack}}},
};

// Every row's runs cover columns 1-80 once, in order, and its texts stay
// on the row without overlapping; the notice and contact end by column 79.
constexpr bool RowsAreWellFormed() {
  for (const PictureRow& row : kRows) {
    int next = 1;
    for (const AttributeRun& run : row.runs) {
      if (run.first == 0) break;
      if (run.first != next || run.last < run.first) return false;
      next = run.last + 1;
    }
    if (next != kScreenColumns + 1) return false;
    int free = 1;
    for (const Placement& placement : row.texts) {
      if (placement.column == 0) break;
      if (placement.column < free) return false;
      free = placement.column + static_cast<int>(placement.text.size()) * placement.repeat;
      if (free > kScreenColumns + 1) return false;
    }
  }
  return kRows[2].texts[1].text.size() <= 77 && kRows[3].texts[1].text.size() <= 77;
}
static_assert(RowsAreWellFormed());

struct Picture {
  unsigned char bytes[kHelpScreenBytes];
};

constexpr Picture BuildPicture() {
  Picture picture{};
  for (int r = 0; r < kPictureRows; ++r) {
    unsigned char* row = picture.bytes + r * kScreenColumns * 2;
    for (int c = 0; c < kScreenColumns; ++c) row[c * 2] = ' ';
    for (const Placement& placement : kRows[r].texts) {
      int column = placement.column;
      for (int n = 0; n < placement.repeat; ++n) {
        for (char c : placement.text) row[(column++ - 1) * 2] = static_cast<unsigned char>(c);
      }
    }
    for (const AttributeRun& run : kRows[r].runs) {
      if (run.first == 0) continue;
      for (int c = run.first; c <= run.last; ++c) row[(c - 1) * 2 + 1] = run.attribute;
    }
  }
  return picture;
}

constexpr Picture kPicture = BuildPicture();

}  // namespace

const unsigned char (&HelpScreen)[kHelpScreenBytes] = kPicture.bytes;

}  // namespace kavel
