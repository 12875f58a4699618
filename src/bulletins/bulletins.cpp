#include "bulletins/bulletins.h"

#include "bbsfiles/bbsfiles.h"
#include "platform/process.h"
#include "rankings/rankings.h"

namespace kavel {

namespace {

constexpr int kTokenLength = 5;   // "~", table letter, field letter, two place characters
constexpr int kSuffixLength = 3;  // "{" or "}" and two digits

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Removes a "{nn" or "}nn" suffix at `pos` and gives its signed width; 0
// and nothing removed when there is none.
int TakeSuffix(Text& line, int pos) {
  if (line.len - pos + 1 < kSuffixLength) return 0;
  unsigned char sign = CharAt(line, pos);
  unsigned char tens = CharAt(line, pos + 1);
  unsigned char ones = CharAt(line, pos + 2);
  if ((sign != '{' && sign != '}') || !IsDigit(tens) || !IsDigit(ones)) return 0;
  DeleteText(line, pos, kSuffixLength);
  int width = (tens - '0') * 10 + (ones - '0');
  return sign == '}' ? -width : width;
}

// The UserNo at `place` of `table`; a place outside 1 to 50 is an empty one.
uint16_t UserAtPlace(const RankTable& table, int32_t place) {
  if (place < 1 || place > kRankPlaces) return 0;
  return table.Places[place - 1].UserNo;
}

// The value that `field` prints from CurUser and the ratios; false for a
// letter that prints nothing.
bool FieldValue(unsigned char field, Text& value) {
  switch (field) {
    case 'N': value = ProperName(CurUser.Name); return true;
    case 'M': value = ProperName(CurUser.AltName); return true;
    case 'P': value = IntStr(CurUser.Posts); return true;
    case 'C': value = IntStr(CurUser.Calls); return true;
    case 'D': value = IntStr(CurUser.Downloads); return true;
    case 'U': value = IntStr(CurUser.Uploads); return true;
    case 'K': value = IntStr(CurUser.DownloadK); return true;
    case 'J': value = IntStr(CurUser.UploadK); return true;
    case 'T': value = RatioForm(RatioT); return true;
    case 'R': value = RatioForm(RatioR); return true;
    case 'A': value = RatioForm(RatioA); return true;
    case 'B': value = RatioForm(RatioB); return true;
    default: return false;
  }
}

// PlaceValue, giving the number of characters of the value that stand in
// the line afterwards.
int InsertValue(Text& line, int pos, Text value, int width) {
  if (width > 0) value = PadRight(value, ' ', static_cast<int16_t>(width));
  if (width < 0) value = PadLeft(value, ' ', static_cast<int16_t>(-width));
  InsertText(line, pos, value);
  int room = kTextCapacity - (pos - 1);
  return value.len < room ? value.len : room;
}

// ExpandToken, giving the number of characters it inserted, so that the
// line's scan can go on behind them.
int ReplaceToken(Text& line, int pos) {
  Text token = SubText(line, pos, kTokenLength);
  DeleteText(line, pos, kTokenLength);
  int32_t place = StrInt(SubText(token, 4, 2));
  int width = TakeSuffix(line, pos);
  if (const RankTable* table = RankTableFor(CharAt(token, 2)))
    LoadRankedUser(UserAtPlace(*table, place));
  // A token naming no table prints from the record already in CurUser.
  ComputeRatios();
  Text value;
  if (!FieldValue(CharAt(token, 3), value)) return 0;
  return InsertValue(line, pos, value, width);
}

// Writes the bulletin `bulletinName` from the existing template
// `templateName`, line by line.
void WriteBulletin(const Text& templateName, const Text& bulletinName) {
  DosFile templateFile;
  DosFile bulletinFile;
  CheckIo(OpenTextFile(templateFile, View(templateName)), View(templateName));
  CheckIo(CreateTextFile(bulletinFile, View(bulletinName)), View(bulletinName));
  while (!TextFileAtEnd(templateFile)) {
    Text line = ExpandLine(ReadLine(templateFile));
    CheckIo(WriteTextLine(bulletinFile, line.ch, line.len), bulletinFile);
  }
  CheckIo(CloseFile(templateFile), View(templateName));
  CheckIo(CloseFile(bulletinFile), View(bulletinName));
}

}  // namespace

void ProcessTemplates(DosFile& controlFile) {
  while (!TextFileAtEnd(controlFile)) {
    Text pair = UpStr(StripTrailing(StripLeading(ReadLine(controlFile), ' '), ' '));
    if (CharAt(pair, 1) == ';') continue;
    int space = FindChar(pair, ' ');
    if (space == 0) continue;  // no bulletin named, or an empty line
    // The bulletin's name is all the rest, further spaces included.
    Text templateName = SubText(pair, 1, space - 1);
    Text bulletinName = SubText(pair, space + 1, kTextCapacity);
    if (templateName.len == 0 || !FileExists(templateName)) continue;
    WriteBulletin(templateName, bulletinName);
  }
}

Text ExpandLine(Text line) {
  // A value once inserted is not looked at again: a user named "~PN01"
  // is printed as he is named, and no value can expand without end.
  int pos = 1;
  while (pos <= line.len) {
    if (line.ch[pos - 1] == '~' && line.len - pos >= kTokenLength - 1)
      pos += ReplaceToken(line, pos);
    else
      ++pos;
  }
  return line;
}

void ExpandToken(Text& line, int pos) { ReplaceToken(line, pos); }

void PlaceValue(Text& line, int pos, Text value, int width) {
  InsertValue(line, pos, value, width);
}

Text RatioForm(int32_t hundredths) {
  int64_t magnitude = hundredths;
  Text form;
  if (magnitude < 0) {
    form = MakeText("-");
    magnitude = -magnitude;
  }
  form = Concat(form, IntStr(static_cast<int32_t>(magnitude / 100)));
  int fraction = static_cast<int>(magnitude % 100);
  AppendChar(form, '.');
  AppendChar(form, static_cast<unsigned char>('0' + fraction / 10));
  AppendChar(form, static_cast<unsigned char>('0' + fraction % 10));
  return form;
}

void ResetBulletins() {}

}  // namespace kavel
