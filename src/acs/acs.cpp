// Access condition strings: splitting, folding and the condition letters.
//
// The evaluators walk their own copy of the text with spans (a pointer and
// a length into that copy) instead of cutting terms off a Text: nothing is
// moved or copied per term, a skipped term costs only its splitting, and a
// term one character longer than a Text (an implied "&" in front of a whole
// 255-character ACS) is still seen whole.
#include "acs/acs.h"

#include <cstdint>
#include <string_view>

#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"

namespace kavel {
namespace {

// Bit (letter - '@') is set while that conference's ConfACS is being
// evaluated by a C condition further out on the current path.
uint32_t conferencesOnPath = 0;

// Some characters of an ACS working text.
struct Span {
  const unsigned char* p;
  int len;
};

// One term: its operator (the implied one too), the condition text or
// group after it (empty for an operator that ends the text), and how many
// characters of the text it takes.
struct Term {
  unsigned char op;
  Span body;
  int consumed;
};

bool IsOperator(unsigned char c) { return c == '&' || c == '!' || c == '|'; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// UpStr's rule ("a".."z" only), here in reach of the compiler: EvalACS
// applies it to every character of ListACS for every user scanned.
unsigned char UpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// The letters whose argument is exactly the one character after them.
inline bool TakesOneCharacter(unsigned char c) {
  switch (c) {
    case 'C': case 'E': case 'F': case 'G': case 'J': case 'M':
    case 'O': case 'R': case 'V': case 'X': case 'Z':
      return true;
    default:
      return false;
  }
}

Text ToText(Span s) {
  return MakeText(std::string_view(reinterpret_cast<const char*>(s.p), static_cast<size_t>(s.len)));
}

// The first term of the non-empty `text`.
inline Term SplitTerm(Span text) {
  Term term{'&', {text.p, 0}, 0};
  int at = 0;
  if (IsOperator(text.p[0])) {
    term.op = text.p[0];
    at = 1;
  }
  int end = at;
  if (at < text.len) {
    const unsigned char c = text.p[at];
    end = at + 1;
    if (c == '(') {
      while (end < text.len && text.p[end] != ')') ++end;
      if (end < text.len) ++end;  // the closing ")" belongs to the term
    } else if (TakesOneCharacter(c)) {
      if (end < text.len) ++end;
    } else {
      while (end < text.len && IsDigit(text.p[end])) ++end;
    }
  }
  term.body = Span{text.p + at, end - at};
  term.consumed = end;
  return term;
}

bool CheckSpan(Span condition);

// The group term's content: after its "(", without its closing ")".
Span GroupContent(Span body) {
  Span content{body.p + 1, body.len - 1};
  if (content.len > 0 && content.p[content.len - 1] == ')') --content.len;
  return content;
}

// Folds the terms of `text` left to right into a running result that
// starts true. Outside a group, a term whose body begins with "(" is a group;
// inside one every body is a condition. A term is evaluated only when its
// value can change the running result; an operator ending the text is
// ignored.
bool FoldTerms(Span text, bool insideGroup) {
  bool result = true;
  while (text.len > 0) {
    const Term term = SplitTerm(text);
    text.p += term.consumed;
    text.len -= term.consumed;
    if (term.body.len == 0) continue;
    const bool decides = term.op == '|' ? !result : result;
    if (!decides) continue;
    const bool value = (!insideGroup && term.body.p[0] == '(')
                           ? FoldTerms(GroupContent(term.body), true)
                           : CheckSpan(term.body);
    switch (term.op) {
      case '&': result = value; break;    // result was true
      case '!': result = !value; break;   // result was true
      default: result = value; break;     // '|': result was false
    }
  }
  return result;
}

// --- Numbers. ---

// The digits after a number letter, read by the one number rule. From an
// ACS these are always a run of digits, read here at once: up to nine digits
// cannot leave the signed 32-bit range, and the scan reads one such number
// per user. Anything else (an empty run, a longer one, whatever text a
// caller of CheckCondition hands in) goes through ParseNumber itself.
inline ParsedNumber NumberAfterLetter(Span condition) {
  const Span digits{condition.p + 1, condition.len - 1};
  if (digits.len >= 1 && digits.len <= 9) {
    int32_t value = 0;
    int i = 0;
    while (i < digits.len && IsDigit(digits.p[i])) value = value * 10 + (digits.p[i++] - '0');
    if (i == digits.len) return {value, true};
  }
  return ParseNumber(ToText(digits));
}

bool CheckLevel(Span condition) {
  const ParsedNumber n = NumberAfterLetter(condition);
  return n.ok && CurUser.SL >= n.value;
}

bool CheckTValue(Span condition) {
  const ParsedNumber n = NumberAfterLetter(condition);
  return n.ok && CurUser.TValue >= n.value;
}

// Minutes since midnight; the clock is read only for a readable number.
bool CheckTimeOfDay(Span condition) {
  const ParsedNumber n = NumberAfterLetter(condition);
  if (!n.ok) return false;
  const ClockReading now = ReadClock();
  return now.hour * 60 + now.minute >= n.value;
}

// Two characters of BirthDate from `start` (1-based) as a number, or -1
// when they are not both there or StrInt cannot read them.
int32_t BirthDatePart(int start) {
  const Text& date = CurUser.BirthDate;
  if (date.len < start + 1) return -1;
  return StrInt(SubText(date, start, 2));
}

// Age in whole years from the MM/DD/YY birth date, a year of the 1900s; a
// date that does not read fails before the clock is consulted.
bool CheckAge(Span condition) {
  const int32_t threshold = StrInt(ToText(Span{condition.p + 1, condition.len - 1}));
  if (threshold == -1) return false;
  const int32_t month = BirthDatePart(1);
  const int32_t day = BirthDatePart(4);
  const int32_t year = BirthDatePart(7);
  if (month == -1 || day == -1 || year == -1) return false;
  const ClockReading today = ReadClock();
  int64_t age = static_cast<int64_t>(today.year) - (1900 + static_cast<int64_t>(year));
  if (today.month < month || (today.month == month && today.day < day)) --age;
  return age >= threshold;
}

// --- One-character arguments. ---

// E and F: the letter set holds one bit per code 64 to 95.
bool CheckLetterSet(const uint8_t (&set)[4], Span condition) {
  if (condition.len < 2) return false;
  const unsigned char x = condition.p[1];
  if (x < 64 || x > 95) return false;
  return (set[(x - 64) / 8] >> (x % 8)) & 1;
}

// G: "F" asks for a female user, every other character for a male one.
bool CheckSex(Span condition) {
  if (condition.len < 2) return false;
  return CurUser.Sex == (condition.p[1] == 'F' ? 'F' : 'M');
}

struct RFlagBit {
  unsigned char letter;
  uint8_t byte;
  uint8_t mask;
};

constexpr RFlagBit kRFlagBits[] = {
    {'L', 0, 0x01}, {'C', 0, 0x02}, {'A', 0, 0x08}, {'*', 0, 0x10}, {'E', 0, 0x20}, {'N', 0, 0x40},
    {'P', 0, 0x80}, {'K', 1, 0x01}, {'M', 1, 0x02}, {'G', 1, 0x04}, {'1', 1, 0x08}, {'2', 1, 0x10},
    {'3', 1, 0x20}, {'4', 1, 0x40}, {'5', 1, 0x80}, {'6', 2, 0x01},
};

bool CheckRestriction(Span condition) {
  if (condition.len < 2) return false;
  for (const RFlagBit& bit : kRFlagBits) {
    if (bit.letter == condition.p[1]) return (CurUser.RFlags[bit.byte] & bit.mask) != 0;
  }
  return false;
}

// C: the conference file is reread before the letter is looked at, so
// every C condition reads it, valid or not.
bool CheckConference(Span condition) {
  ReadConferences();
  if (condition.len < 2) return false;
  const unsigned char letter = condition.p[1];
  if (letter < '@' || letter > 'Z') return false;
  const uint32_t bit = 1u << (letter - '@');
  if (conferencesOnPath & bit) return false;  // a cycle between conferences
  conferencesOnPath |= bit;
  const bool passes = EvalACS(Conferences[letter - '@'].ConfACS);
  conferencesOnPath &= ~bit;
  return passes;
}

// Posts per call at least PostRatio[SL] hundredths, without fractions; no
// calls counts as no posts per call.
bool CheckPostRatio() {
  const uint32_t required = SysConfig.PostRatio[CurUser.SL];
  if (CurUser.Calls == 0) return required == 0;
  return static_cast<uint32_t>(CurUser.Posts) * 100 >= required * CurUser.Calls;
}

// The whole condition text against the two-letter names; anything else,
// and the names without a test, pass.
bool CheckNamed(Span condition) {
  if (condition.len != 2) return true;
  const unsigned char a = condition.p[0];
  const unsigned char b = condition.p[1];
  if (a == 'V') return b == 'P' ? CheckPostRatio() : true;
  if (a != 'X') return true;
  switch (b) {
    case 'A': return CurUser.XCode == 1;
    case 'R': return CurUser.XCode == 3;
    case 'T': return CurUser.XCode == 0;
    case 'V': return CurUser.XCode == 2;
    case 'I': return (CurUser.Flags1 & 0x04) != 0;
    case 'P': return (CurUser.Flags1 & 0x10) != 0;
    case 'X': return (CurUser.Flags1 & 0x20) == 0;
    default: return true;  // XC, XL and every other pair
  }
}

bool CheckSpan(Span condition) {
  if (condition.len == 0) return true;
  switch (condition.p[0]) {
    case 'A': return CheckAge(condition);
    case 'C': return CheckConference(condition);
    case 'E': return CheckLetterSet(CurUser.EFlags, condition);
    case 'F': return CheckLetterSet(CurUser.FFlags, condition);
    case 'G': return CheckSex(condition);
    case 'R': return CheckRestriction(condition);
    case 'S': return CheckLevel(condition);
    case 'T': return CheckTValue(condition);
    case 'Y': return CheckTimeOfDay(condition);
    case 'B': case 'H': case 'L': case 'M': case 'O': case 'P': case 'W':
      return true;
    default:
      return CheckNamed(condition);
  }
}

}  // namespace

bool UserPassesACS(const Text& acs) { return EvalACS(acs); }

bool EvalACS(const Text& acs) {
  // Upper-cased (UpStr's rule: "a".."z" only) with every space removed,
  // into a plain array: only its first `len` bytes are ever looked at, so
  // it is not cleared first as a Text would be, once for every user.
  unsigned char working[kTextCapacity];
  int len = 0;
  bool hasCaret = false;
  bool hasPercent = false;
  for (int i = 0; i < acs.len; ++i) {
    const unsigned char c = UpperAscii(acs.ch[i]);
    if (c == ' ') continue;
    hasCaret |= c == '^';
    hasPercent |= c == '%';
    working[len++] = c;
  }
  if (hasCaret) return true;
  if (hasPercent) return false;
  return FoldTerms(Span{working, len}, false);
}

void NextTerm(Text& working, Text& term) {
  term = Text{};
  if (working.len == 0) return;
  const Term next = SplitTerm(Span{working.ch, working.len});
  AppendChar(term, next.op);
  for (int i = 0; i < next.body.len; ++i) AppendChar(term, next.body.p[i]);
  DeleteText(working, 1, next.consumed);
}

bool EvalGroup(const Text& content) {
  // A copy: a C condition inside may reload the table `content` lives in.
  const Text own = content;
  return FoldTerms(Span{own.ch, own.len}, true);
}

bool CheckCondition(const Text& condition) {
  const Text own = condition;
  return CheckSpan(Span{own.ch, own.len});
}

void ResetAcs() { conferencesOnPath = 0; }

}  // namespace kavel
