#include "bulletins/bulletins.h"

#include "platform/process.h"

namespace kavel {

namespace {

constexpr int kTokenLength = 5;   // "~", table letter, field letter, two place characters
constexpr int kSuffixLength = 3;  // "{" or "}" and two digits

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Removes a "{nn" or "}nn" suffix at `pos` and gives its signed width; 0
// and nothing removed (`*taken` false) when there is none.
int TakeSuffix(Text& line, int pos, bool* taken) {
  *taken = false;
  if (line.len - pos + 1 < kSuffixLength) return 0;
  unsigned char sign = CharAt(line, pos);
  unsigned char tens = CharAt(line, pos + 1);
  unsigned char ones = CharAt(line, pos + 2);
  if ((sign != '{' && sign != '}') || !IsDigit(tens) || !IsDigit(ones)) return 0;
  *taken = true;
  DeleteText(line, pos, kSuffixLength);
  int width = (tens - '0') * 10 + (ones - '0');
  return sign == '}' ? -width : width;
}

// The UserNo at `place` of `table`; a place outside 1 to 50 is an empty one.
uint16_t UserAtPlace(const RankTable& table, int32_t place) {
  if (place < 1 || place > kRankPlaces) return 0;
  return table.Places[place - 1].UserNo;
}

// The value that `field` prints from `from`; false for a letter that
// prints nothing.
bool FieldValue(unsigned char field, const TokenUser& from, Text& value) {
  const UserRec& user = from.user;
  switch (field) {
    case 'N': value = ProperName(user.Name); return true;
    case 'M': value = ProperName(user.AltName); return true;
    case 'P': value = IntStr(user.Posts); return true;
    case 'C': value = IntStr(user.Calls); return true;
    case 'D': value = IntStr(user.Downloads); return true;
    case 'U': value = IntStr(user.Uploads); return true;
    case 'K': value = IntStr(user.DownloadK); return true;
    case 'J': value = IntStr(user.UploadK); return true;
    case 'T': value = RatioForm(from.ratios.T); return true;
    case 'R': value = RatioForm(from.ratios.R); return true;
    case 'A': value = RatioForm(from.ratios.A); return true;
    case 'B': value = RatioForm(from.ratios.B); return true;
    default: return false;
  }
}

// Justifies `value` in `width` columns (> 0 left-aligned, < 0
// right-aligned, 0 unchanged) and inserts it at `pos`, the line cut to 255
// characters; gives the number of characters of the value that stand in
// the line afterwards.
int InsertValue(Text& line, int pos, Text value, int width) {
  if (width > 0) value = PadRight(value, ' ', static_cast<int16_t>(width));
  if (width < 0) value = PadLeft(value, ' ', static_cast<int16_t>(-width));
  InsertText(line, pos, value);
  int room = kTextCapacity - (pos - 1);
  return value.len < room ? value.len : room;
}

// Replaces the token (and its width suffix) at `pos` of `line` by its
// value, giving the number of characters it inserted, so that the line's
// scan can go on behind them.
int ReplaceToken(Text& line, int pos, const Rankings& rankings, TokenUser& current,
                 TokenObserver* observer) {
  Text token = SubText(line, pos, kTokenLength);
  DeleteText(line, pos, kTokenLength);
  int32_t place = StrInt(SubText(token, 4, 2));
  bool hasWidth;
  int width = TakeSuffix(line, pos, &hasWidth);
  // A token naming no table prints from the user already current.
  if (const RankTable* table = RankTableFor(rankings, CharAt(token, 2))) {
    const uint16_t userNo = UserAtPlace(*table, place);
    // Between two tokens of one line nothing else is read or written, so
    // the record as the first read it is one a second read could give.
    if (userNo == 0 || userNo != current.readInLine) {
      current.user = LoadRankedUser(userNo);
      current.ratios = ComputeRatios(current.user);
      current.readInLine = userNo;
    }
  }
  Text value;
  const int inserted =
      FieldValue(CharAt(token, 3), current, value) ? InsertValue(line, pos, value, width) : 0;
  if (observer) observer->Token(line, pos, token, width, hasWidth, inserted);
  return inserted;
}

}  // namespace

void WriteBulletin(const Text& templateName, const Text& bulletinName, const Rankings& rankings,
                   TokenUser& current) {
  DosFile templateFile;
  DosFile bulletinFile;
  CheckIo(OpenTextFile(templateFile, View(templateName)), View(templateName));
  CheckIo(CreateTextFile(bulletinFile, View(bulletinName)), View(bulletinName));
  while (!TextFileAtEnd(templateFile)) {
    Text line = ExpandLine(ReadLine(templateFile), rankings, current);
    CheckIo(WriteTextLine(bulletinFile, line.ch, line.len), bulletinFile);
  }
  CheckIo(CloseFile(templateFile), View(templateName));
  CheckIo(CloseFile(bulletinFile), View(bulletinName));
}

TokenUser FirstTokenUser(const UserRec& lastScanned) {
  return TokenUser{lastScanned, ComputeRatios(lastScanned), 0};
}

PairLine ParsePairLine(const Text& line) {
  PairLine result{PairKind::kNoBulletin, Text{}, Text{}};
  Text pair = UpStr(StripTrailing(StripLeading(line, ' '), ' '));
  if (CharAt(pair, 1) == ';') {
    result.kind = PairKind::kComment;
    return result;
  }
  int space = FindChar(pair, ' ');
  if (space == 0) return result;  // no bulletin named, or an empty line
  result.kind = PairKind::kPair;
  result.templateName = SubText(pair, 1, space - 1);
  // The bulletin's name is all the rest, further spaces included.
  result.bulletinName = SubText(pair, space + 1, kTextCapacity);
  return result;
}

void ProcessTemplates(DosFile& controlFile, const Rankings& rankings, TokenUser& current) {
  while (!TextFileAtEnd(controlFile)) {
    const PairLine pair = ParsePairLine(ReadLine(controlFile));
    if (pair.kind != PairKind::kPair) continue;
    if (pair.templateName.len == 0 || !FileExists(pair.templateName)) continue;
    WriteBulletin(pair.templateName, pair.bulletinName, rankings, current);
  }
}

Text ExpandLine(Text line, const Rankings& rankings, TokenUser& current, TokenObserver* observer) {
  // A value once inserted is not looked at again: a user named "~PN01"
  // is printed as he is named, and no value can expand without end.
  current.readInLine = 0;
  int pos = 1;
  while (pos <= line.len) {
    if (line.ch[pos - 1] == '~' && line.len - pos >= kTokenLength - 1)
      pos += ReplaceToken(line, pos, rankings, current, observer);
    else
      ++pos;
  }
  return line;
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

}  // namespace kavel
