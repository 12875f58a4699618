#include "bulletins/bulletins.h"

#include "pc/notes.h"
#include "pc/process.h"
#include "platform/advice.h"

#include <cstring>

namespace kavel {

namespace {

constexpr int kTokenLength = 5;   // "~", table letter, field letter, two place characters
constexpr int kSuffixLength = 3;  // "{" or "}" and two digits

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The signed width of a "{nn" or "}nn" suffix at `pos`, and its length
// in `*length` (kSuffixLength); 0, with `*length` 0, when there is none.
int SuffixAt(const Text& line, int pos, int* length) {
  *length = 0;
  if (line.len - pos + 1 < kSuffixLength) return 0;
  unsigned char sign = CharAt(line, pos);
  unsigned char tens = CharAt(line, pos + 1);
  unsigned char ones = CharAt(line, pos + 2);
  if ((sign != '{' && sign != '}') || !IsDigit(tens) || !IsDigit(ones)) return 0;
  *length = kSuffixLength;
  int width = (tens - '0') * 10 + (ones - '0');
  return sign == '}' ? -width : width;
}

// The UserNo at `place` of `table`; a place outside 1 to 50 is an empty one.
uint16_t UserAtPlace(const RankTable& table, int32_t place) {
  if (place < 1 || place > kRankPlaces) return 0;
  return table.Places[place - 1].UserNo;
}

// The value that `field` prints from `from`.
Text FieldValue(const TokenField& field, const TokenUser& from) {
  const UserRec& user = from.user;
  switch (field.letter) {
    case 'N': return ProperName(user.Name);
    case 'M': return ProperName(user.AltName);
    case 'P': return IntStr(user.Posts);
    case 'C': return IntStr(user.Calls);
    case 'D': return IntStr(user.Downloads);
    case 'U': return IntStr(user.Uploads);
    case 'K': return IntStr(user.DownloadK);
    case 'J': return IntStr(user.UploadK);
    case 'T': return RatioForm(from.ratios.T);
    case 'R': return RatioForm(from.ratios.R);
    case 'A': return RatioForm(from.ratios.A);
    case 'B': return RatioForm(from.ratios.B);
    default: return Text{};  // no letter of kTokenFields
  }
}

// Justifies `value` in `width` columns (> 0 left-aligned, < 0
// right-aligned, 0 unchanged) and puts it in place of the `count`
// characters at `pos` of `line`, the line cut to 255 characters; gives the
// number of characters of the value that stand in the line afterwards.
int ReplaceWithValue(Text& line, int pos, int count, Text value, int width) {
  if (width > 0) PadRightInPlace(value, ' ', static_cast<int16_t>(width));
  if (width < 0) PadLeftInPlace(value, ' ', static_cast<int16_t>(-width));
  return ReplaceText(line, pos, count, value);
}

// Replaces the token (and its width suffix) at `pos` of `line` by its
// value, and sets `inserted` to the number of characters it inserted, so
// that the line's scan can go on behind them.
Failure ReplaceToken(Text& line, int pos, const Rankings& rankings, TokenUser& current,
                     TokenObserver* observer, int& inserted) {
  // The token is read where it stands; its five characters are copied only
  // for an observer.
  const unsigned char tableLetter = CharAt(line, pos + 1);
  const unsigned char fieldLetter = CharAt(line, pos + 2);
  const ParsedNumber parsed = ParseNumber(std::string_view(reinterpret_cast<const char*>(line.ch + pos + 2), 2));
  const int32_t place = parsed.ok ? parsed.value : -1;  // as StrInt reads it
  unsigned char token[kTokenLength];
  if (observer) std::memcpy(token, line.ch + pos - 1, kTokenLength);
  int suffixLength;
  const int width = SuffixAt(line, pos + kTokenLength, &suffixLength);
  const bool hasWidth = suffixLength > 0;
  const RankTable* table = RankTableFor(rankings, tableLetter);
  const TokenField* field = TokenFieldFor(fieldLetter);
  // A token naming no table prints from the user already current.
  if (table != nullptr) {
    const uint16_t userNo = UserAtPlace(*table, place);
    // Nothing is read or written between the tokens of a line: one read serves them all.
    if (userNo == 0 || userNo != current.readInLine) {
      if (Failure failed = LoadRankedUser(userNo, current.user)) return failed;
      current.ratios = ComputeRatios(current.user);
      current.readInLine = userNo;
    }
  }
  // A letter of no field prints nothing, whatever its width.
  inserted = field != nullptr ? ReplaceWithValue(line, pos, kTokenLength + suffixLength, FieldValue(*field, current), width)
                              : ReplaceWithValue(line, pos, kTokenLength + suffixLength, Text{}, 0);
  if (observer) {
    observer->Token(line, pos,
                    TokenRead{MakeText(std::string_view(reinterpret_cast<const char*>(token), kTokenLength)),
                              tableLetter, table != nullptr, field, place, width, hasWidth},
                    inserted);
  }
  return {};
}

std::string_view Chars(const unsigned char* bytes, int length) {
  return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

// The warning for a template that looks like UTF-8: what callers will see.
void NoteUtf8Template(const Text& templateName, const Utf8Evidence& evidence) {
  if (!LooksLikeUtf8(evidence)) return;
  NoteLine note;
  NoteText(note, "template ");
  NoteCp437(note, View(templateName));
  NoteText(note, " (");
  NoteHostPathOf(note, View(templateName));
  NoteText(note, ") looks like UTF-8");
  static const unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
  if (evidence.byteOrderMark && evidence.exampleLength == 0) {
    NoteText(note, " (it starts with a byte-order mark, which callers will see as ");
    NoteCp437(note, Chars(kMark, 3));
    NoteText(note, ")");
  } else {
    if (evidence.byteOrderMark) NoteText(note, " (it starts with a byte-order mark)");
    NoteText(note, "; callers will see ");
    NoteCp437(note, Chars(evidence.example, evidence.exampleLength));
    NoteText(note, " where you typed ");
    NoteText(note, Chars(evidence.example, evidence.exampleLength));
  }
  NoteText(note, evidence.byteOrderMark ? "; remove the mark and convert it " : "; convert it ");
  NoteText(note, Advice().convertTemplate);
  AddNote(NoteLevel::kWarning, note);
}

// Starts a warning on pair line `number` of `controlFile`: "RUN.CTL line
// 5: ".
void StartLineNote(NoteLine& note, const DosFile& controlFile, int number) {
  NoteCp437(note, FileName(controlFile));
  NoteText(note, " line ");
  NoteNumber(note, number);
  NoteText(note, ": ");
}

}  // namespace

namespace {

// Copies the template into the open bulletin, line by line, each line
// expanded; the first failure comes back.
Failure CopyExpanded(DosFile& templateFile, DosFile& bulletinFile, const Rankings& rankings, TokenUser& current,
                     Utf8Evidence& evidence) {
  bool firstLine = true;
  // One room for every line: each read sets the line's length, and
  // nothing looks past it (a fresh Text is 256 bytes to clear each time).
  Text line;
  for (;;) {
    bool atEnd = false;
    if (Failure failed = TextFileAtEnd(templateFile, atEnd)) return failed;
    if (atEnd) return {};
    if (Failure failed = ReadLine(templateFile, line)) return failed;
    LookForUtf8(evidence, line, firstLine);
    firstLine = false;
    if (Failure failed = ExpandLine(line, rankings, current)) return failed;
    if (Failure failed = FailedAt(WriteTextLine(bulletinFile, line.ch, line.len), bulletinFile)) return failed;
  }
}

}  // namespace

const TokenField kTokenFields[12] = {
    {'N', "name", FieldKind::kName, 36},  // a name of at most 36 characters
    {'M', "alias", FieldKind::kName, 36},
    {'P', "posts", FieldKind::kCount, 5},  // 0 to 65535
    {'C', "calls", FieldKind::kCount, 5},
    {'D', "downloads", FieldKind::kCount, 5},
    {'U', "uploads", FieldKind::kCount, 5},
    {'K', "kilobytes downloaded", FieldKind::kCount, 11},  // -2147483648
    {'J', "kilobytes uploaded", FieldKind::kCount, 11},
    {'T', "minutes per call", FieldKind::kRatio, 12},  // -21474836.48
    {'R', "posts per call", FieldKind::kRatio, 12},
    {'A', "downloads per upload", FieldKind::kRatio, 12},
    {'B', "download K per upload K", FieldKind::kRatio, 12},
};

const TokenField* TokenFieldFor(unsigned char letter) {
  for (const TokenField& field : kTokenFields)
    if (field.letter == letter) return &field;
  return nullptr;
}

namespace {

// Writes the bulletin of `pair` through `sink`, line by line; the first
// failure comes back, with the unfinished bulletin abandoned.
Failure WritePair(const DosFile& controlFile, int number, const PairLine& pair, const Rankings& rankings,
                  TokenUser& current, PairSink& sink) {
  DosFile templateFile;
  DosFile bulletinFile;
  if (Failure failed = sink.OpenTemplate(templateFile, pair)) {
    ForgetFile(templateFile);
    return failed;
  }
  Failure failed = sink.CreateBulletin(bulletinFile, pair);
  Utf8Evidence evidence;
  if (!failed) failed = CopyExpanded(templateFile, bulletinFile, rankings, current, evidence);
  if (!failed) failed = FailedAt(CloseFile(templateFile), templateFile);
  if (!failed) failed = FailedAt(CloseFile(bulletinFile), bulletinFile);
  if (failed) {
    // The bulletin unfinished: its temporary goes, the earlier one stays.
    ForgetFile(bulletinFile);
    ForgetFile(templateFile);
    return failed;
  }
  sink.Written(pair);
  if (LooksLikeUtf8(evidence)) sink.Notice(controlFile, number, pair, PairNotice::kUtf8Template, &evidence);
  return {};
}

}  // namespace

void NightPairs::Notice(const DosFile& controlFile, int number, const PairLine& pair, PairNotice notice,
                        const Utf8Evidence* evidence) {
  NoteLine note;
  switch (notice) {
    case PairNotice::kTab:
      StartLineNote(note, controlFile, number);
      NoteText(note, "a tab in the line, which is part of a name: only a space separates the template from the bulletin");
      break;
    case PairNotice::kNoBulletin:
      StartLineNote(note, controlFile, number);
      NoteCp437(note, View(pair.text));
      NoteText(note, " names no bulletin (a template, one space, the bulletin): the line is skipped");
      break;
    case PairNotice::kLeadingSpace:
      StartLineNote(note, controlFile, number);
      NoteText(note, "two spaces after the template, so the bulletin's name starts with a space: \"");
      NoteCp437(note, View(pair.bulletinName));
      NoteText(note, "\"");
      break;
    case PairNotice::kNoTemplate:
      // Yesterday's bulletin stays in place: say so, or a typo goes unseen for ever.
      StartLineNote(note, controlFile, number);
      NoteText(note, "no template ");
      NoteCp437(note, View(pair.templateName));
      NoteText(note, " (");
      NoteHostPathOf(note, View(pair.templateName));
      NoteText(note, "), so the pair is skipped and ");
      NoteCp437(note, View(pair.bulletinName));
      NoteText(note, " is not written");
      break;
    case PairNotice::kUtf8Template:
      NoteUtf8Template(pair.templateName, *evidence);
      return;
  }
  AddNote(NoteLevel::kWarning, note);
}

bool NightPairs::TemplateExists(const PairLine& pair) { return FileExists(pair.templateName); }

Failure NightPairs::OpenTemplate(DosFile& file, const PairLine& pair) {
  return FailedAt(OpenTextFile(file, View(pair.templateName)), View(pair.templateName));
}

Failure NightPairs::CreateBulletin(DosFile& file, const PairLine& pair) {
  return FailedAt(CreateTextFile(file, View(pair.bulletinName)), View(pair.bulletinName));
}

TokenUser FirstTokenUser(const UserRec& lastScanned) {
  return TokenUser{lastScanned, ComputeRatios(lastScanned), 0};
}

PairLine ParsePairLine(const Text& line) {
  PairLine result{PairKind::kNoBulletin, UpStr(StripTrailing(StripLeading(line, ' '), ' ')), Text{}, Text{}};
  const Text& pair = result.text;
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

Failure ProcessTemplates(DosFile& controlFile, const Rankings& rankings, TokenUser& current, PairSink& sink,
                         int firstLine) {
  for (int number = firstLine;; ++number) {
    bool atEnd = false;
    if (Failure failed = TextFileAtEnd(controlFile, atEnd)) return failed;
    if (atEnd) return {};
    Text line;
    if (Failure failed = ReadLine(controlFile, line)) return failed;
    const PairLine pair = ParsePairLine(line);
    if (pair.kind == PairKind::kComment) continue;
    if (FindChar(line, '\t') != 0) sink.Notice(controlFile, number, pair, PairNotice::kTab, nullptr);
    if (pair.kind == PairKind::kNoBulletin) {
      if (pair.text.len > 0) sink.Notice(controlFile, number, pair, PairNotice::kNoBulletin, nullptr);  // not an empty line
      continue;
    }
    if (CharAt(pair.bulletinName, 1) == ' ') sink.Notice(controlFile, number, pair, PairNotice::kLeadingSpace, nullptr);
    if (pair.templateName.len == 0 || !sink.TemplateExists(pair)) {
      sink.Notice(controlFile, number, pair, PairNotice::kNoTemplate, nullptr);
      continue;
    }
    if (Failure failed = WritePair(controlFile, number, pair, rankings, current, sink)) return failed;
  }
}

Failure ExpandLine(Text& line, const Rankings& rankings, TokenUser& current, TokenObserver* observer) {
  // A value once inserted is not looked at again: a user named "~PN01"
  // is printed as he is named, and no value can expand without end.
  current.readInLine = 0;
  int pos = 1;
  while (pos <= line.len) {
    if (line.ch[pos - 1] == '~' && line.len - pos >= kTokenLength - 1) {
      int inserted = 0;
      if (Failure failed = ReplaceToken(line, pos, rankings, current, observer, inserted)) return failed;
      pos += inserted;
    } else {
      ++pos;
    }
  }
  return {};
}

void LookForUtf8(Utf8Evidence& evidence, const Text& line, bool firstLine) {
  if (evidence.invalid) return;
  int i = 0;
  if (firstLine && line.len >= 3 && line.ch[0] == 0xEF && line.ch[1] == 0xBB && line.ch[2] == 0xBF) {
    evidence.byteOrderMark = true;
    ++evidence.characters;
    i = 3;
  }
  while (i < line.len) {
    if (line.ch[i] < 0x80) {
      ++i;
      continue;
    }
    const int length = Utf8SequenceLength(line.ch + i, line.len - i);
    // A line of full length may have been cut inside a character.
    if (length < 0 && line.len == kTextCapacity) return;
    if (length <= 0) {
      evidence.invalid = true;
      return;
    }
    if (evidence.exampleLength == 0) {
      for (int k = 0; k < length; ++k) evidence.example[k] = line.ch[i + k];
      evidence.exampleLength = length;
    }
    ++evidence.characters;
    i += length;
  }
}

bool LooksLikeUtf8(const Utf8Evidence& evidence) {
  return evidence.byteOrderMark || (!evidence.invalid && evidence.exampleLength > 0);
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
