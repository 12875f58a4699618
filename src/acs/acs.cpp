// Access condition strings: preparing, folding and the condition letters.
//
// The evaluator walks spans (a pointer and a length) into a prepared text
// instead of cutting terms off a Text: nothing is moved or copied per term,
// and a term one character longer than a Text (an implied "&" in front of a
// whole 255-character ACS) is still seen whole.
#include "acs/acs.h"

#include <cstdint>
#include <string_view>

#include "acs/acs_internal.h"

namespace kavel {
namespace {

// Some characters of a prepared text.
struct Span {
  const unsigned char* p;
  int len;
};

// One term split off the front of a text: its operator (the implied one
// too), the condition text or group after it (empty for an operator that
// ends the text), and how many characters of the text it takes.
struct Term {
  unsigned char op;
  Span body;
  int consumed;
};

// The state of one whole evaluation: what the conditions consult, and each
// conference's standing in it.
struct Evaluation {
  const AcsContext& context;
  bool conferencesLoaded = false;
  bool conferencesReady = false;  // the last Load succeeded
  uint32_t underWay = 0;  // bit (letter - '@'): that conference is being evaluated
  uint32_t decided = 0;   // bit: that conference has its result ...
  uint32_t passed = 0;    // ... and this is it
};

bool IsOperator(unsigned char c) { return c == '&' || c == '!' || c == '|'; }

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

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

std::string_view ViewOf(Span s) {
  return {reinterpret_cast<const char*>(s.p), static_cast<size_t>(s.len)};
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

// The evaluation comes in two builds of the same code: kTraced tells the
// observer of each step, the nightly run's build has no trace of it at all
// (not even a test of the observer on its way).
template <bool kTraced>
bool CheckSpan(Span condition, Evaluation& eval);
template <bool kTraced>
bool Evaluate(AcsView acs, Evaluation& eval);

// The group term's content: after its "(", without its closing ")".
Span GroupContent(Span body) {
  Span content{body.p + 1, body.len - 1};
  if (content.len > 0 && content.p[content.len - 1] == ')') --content.len;
  return content;
}

// Folds one term's value into the running result. The caller evaluates a
// term only when its value can change the result: for "|" the result was
// false, for "&" and "!" it was true.
inline bool Fold(unsigned char op, bool value) { return op == '!' ? !value : value; }

inline bool Decides(unsigned char op, bool result) { return op == '|' ? !result : result; }

// The content of a group, split as it is folded: every body is a condition
// (groups do not nest).
template <bool kTraced>
bool FoldGroup(Span text, Evaluation& eval) {
  bool result = true;
  while (text.len > 0) {
    const Term term = SplitTerm(text);
    text.p += term.consumed;
    text.len -= term.consumed;
    if (term.body.len == 0) continue;
    if (!Decides(term.op, result)) {
      if constexpr (kTraced) eval.context.observer->SkipTerm(term.op, ViewOf(term.body));
      continue;
    }
    if constexpr (kTraced) eval.context.observer->BeginTerm(term.op, ViewOf(term.body));
    const bool value = CheckSpan<kTraced>(term.body, eval);
    if constexpr (kTraced) eval.context.observer->EndTerm(value);
    result = Fold(term.op, value);
  }
  return result;
}

// --- Numbers. ---

// The number after a condition's letter, by the one number rule.
inline ParsedNumber NumberAfterLetter(Span condition) {
  return ParseNumber(ViewOf(Span{condition.p + 1, condition.len - 1}));
}

// S, T, Y and A compare the number after the letter, `n`.
bool CheckLevel(ParsedNumber n, const UserRec& user) { return n.ok && user.SL >= n.value; }

bool CheckTValue(ParsedNumber n, const UserRec& user) { return n.ok && user.TValue >= n.value; }

// Minutes since midnight; the clock is read only for a readable number.
bool CheckTimeOfDay(ParsedNumber n, const AcsContext& context) {
  if (!n.ok) return false;
  const ClockReading now = context.readClock();
  return now.hour * 60 + now.minute >= n.value;
}

// Two characters of BirthDate from `start` (1-based) as a number, or -1
// when they are not both there or StrInt cannot read them.
int32_t BirthDatePart(const UserRec& user, int start) {
  const Text& date = user.BirthDate;
  if (date.len < start + 1) return -1;
  return StrInt(SubText(date, start, 2));
}

// Age in whole years from the MM/DD/YY birth date, a year of the 1900s; a
// date that does not read fails before the clock is consulted.
bool CheckAge(ParsedNumber threshold, const AcsContext& context) {
  if (!threshold.ok || threshold.value == -1) return false;
  const int32_t month = BirthDatePart(context.user, 1);
  const int32_t day = BirthDatePart(context.user, 4);
  const int32_t year = BirthDatePart(context.user, 7);
  if (month == -1 || day == -1 || year == -1) return false;
  const ClockReading today = context.readClock();
  int64_t age = static_cast<int64_t>(today.year) - (1900 + static_cast<int64_t>(year));
  if (today.month < month || (today.month == month && today.day < day)) --age;
  return age >= threshold.value;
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
bool CheckSex(Span condition, const UserRec& user) {
  if (condition.len < 2) return false;
  return user.Sex == (condition.p[1] == 'F' ? 'F' : 'M');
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

bool CheckRestriction(Span condition, const UserRec& user) {
  if (condition.len < 2) return false;
  for (const RFlagBit& bit : kRFlagBits) {
    if (bit.letter == condition.p[1]) return (user.RFlags[bit.byte] & bit.mask) != 0;
  }
  return false;
}

// The index (letter - "@", 0 to 26) of the conference a C condition names,
// not ok for no letter or one outside "@".."Z".
inline ParsedNumber ConferenceIndex(Span condition) {
  if (condition.len < 2) return ParsedNumber{0, false};
  const unsigned char letter = condition.p[1];
  if (letter < '@' || letter > 'Z') return ParsedNumber{0, false};
  return ParsedNumber{letter - '@', true};
}

// C, for the conference `named` (its index): the conferences are loaded
// before the letter is looked at, so the first C condition of an
// evaluation loads them, valid or not. Each conference is evaluated once
// per evaluation; one already under way (a cycle between conferences)
// fails.
// The conference `index`, neither decided nor under way: its own ACS is
// evaluated now, and the result kept for the rest of the evaluation.
template <bool kTraced>
bool EvaluateConference(int index, uint32_t bit, Evaluation& eval) {
  eval.underWay |= bit;
  if constexpr (kTraced) eval.context.observer->EnterConference(index);
  const bool passes = Evaluate<kTraced>(eval.context.conferences.Conference(index), eval);
  if constexpr (kTraced) eval.context.observer->LeaveConference(index, passes);
  eval.underWay &= ~bit;
  eval.decided |= bit;
  if (passes) eval.passed |= bit;
  return passes;
}

// Inline: most C conditions find their conference decided or under way
// (27 conferences naming each other: a third less time), and that is one
// test of the two masks: a conference under way has not passed, so its C
// condition fails, as a cycle must. A bit is set in either mask only once
// the conferences were loaded and ready.
template <bool kTraced>
inline bool CheckConference(ParsedNumber named, Evaluation& eval) {
  const uint32_t bit = named.ok ? 1u << named.value : 0u;
  if ((eval.decided | eval.underWay) & bit) {
    if constexpr (kTraced) {
      const bool cycle = (eval.underWay & bit) != 0;
      eval.context.observer->ConferenceSettled(named.value, (eval.passed & bit) != 0, cycle);
    }
    return (eval.passed & bit) != 0;
  }
  if (!eval.conferencesLoaded) {
    eval.conferencesReady = eval.context.conferences.Load();
    eval.conferencesLoaded = true;
  }
  if (!named.ok || !eval.conferencesReady) return false;
  return EvaluateConference<kTraced>(named.value, bit, eval);
}

// Posts per call at least PostRatio[SL] hundredths, without fractions; no
// calls counts as no posts per call.
bool CheckPostRatio(const AcsContext& context) {
  const UserRec& user = context.user;
  const uint32_t required = context.config.PostRatio[user.SL];
  if (user.Calls == 0) return required == 0;
  return static_cast<uint32_t>(user.Posts) * 100 >= required * user.Calls;
}

// XA XR XT XV XI XP XX: the user's XCode or a Flags1 bit.
bool CheckXName(unsigned char b, const UserRec& user) {
  switch (b) {
    case 'A': return user.XCode == 1;
    case 'R': return user.XCode == 3;
    case 'T': return user.XCode == 0;
    case 'V': return user.XCode == 2;
    case 'I': return (user.Flags1 & 0x04) != 0;
    case 'P': return (user.Flags1 & 0x10) != 0;
    default: return (user.Flags1 & 0x20) == 0;  // XX
  }
}

// The one dispatch of conditions: the first letter, and for a two-letter
// name the whole text; everything else tests nothing and passes.
inline ConditionTest TestOfSpan(Span condition) {
  if (condition.len == 0) return ConditionTest::kNothing;
  switch (condition.p[0]) {
    case 'A': return ConditionTest::kAge;
    case 'C': return ConditionTest::kConference;
    case 'E': return ConditionTest::kEFlags;
    case 'F': return ConditionTest::kFFlags;
    case 'G': return ConditionTest::kSex;
    case 'R': return ConditionTest::kRestriction;
    case 'S': return ConditionTest::kLevel;
    case 'T': return ConditionTest::kTValue;
    case 'Y': return ConditionTest::kTimeOfDay;
    case 'V':
      return condition.len == 2 && condition.p[1] == 'P' ? ConditionTest::kPostRatio
                                                         : ConditionTest::kNothing;
    case 'X':
      if (condition.len != 2) return ConditionTest::kNothing;
      switch (condition.p[1]) {
        case 'A': case 'R': case 'T': case 'V': return ConditionTest::kXCode;
        case 'I': case 'P': case 'X': return ConditionTest::kUserFlag;
        default: return ConditionTest::kNothing;  // XC, XL and every other pair
      }
    default:
      return ConditionTest::kNothing;
  }
}

// The AcsTerm of `term`, whose text lies in `text`.
AcsTerm MakeTerm(const Term& term, const unsigned char* text) {
  const Span body = term.body;
  const ConditionTest test = body.p[0] == '(' ? ConditionTest::kNothing : TestOfSpan(body);
  return AcsTerm{term.op, static_cast<uint8_t>(body.p - text), static_cast<uint8_t>(body.len), test,
                 body.p[0] == '('                       ? ParsedNumber{0, false}
                 : test == ConditionTest::kConference ? ConferenceIndex(body)
                                                      : NumberAfterLetter(body)};
}

// A term of a prepared ACS, not a group, by the test, number or conference
// PrepareACS chose for it.
template <bool kTraced>
inline bool CheckTerm(const AcsTerm& term, Span body, Evaluation& eval) {
  const AcsContext& context = eval.context;
  switch (term.test) {
    case ConditionTest::kNothing: return true;
    case ConditionTest::kAge: return CheckAge(term.number, context);
    case ConditionTest::kConference: return CheckConference<kTraced>(term.number, eval);
    case ConditionTest::kEFlags: return CheckLetterSet(context.user.EFlags, body);
    case ConditionTest::kFFlags: return CheckLetterSet(context.user.FFlags, body);
    case ConditionTest::kSex: return CheckSex(body, context.user);
    case ConditionTest::kRestriction: return CheckRestriction(body, context.user);
    case ConditionTest::kLevel: return CheckLevel(term.number, context.user);
    case ConditionTest::kTValue: return CheckTValue(term.number, context.user);
    case ConditionTest::kTimeOfDay: return CheckTimeOfDay(term.number, context);
    case ConditionTest::kPostRatio: return CheckPostRatio(context);
    case ConditionTest::kXCode:
    case ConditionTest::kUserFlag: return CheckXName(body.p[1], context.user);
  }
  return true;
}

// A condition met as text (a group's term, or one on its own): prepared
// as a term first, so that it is decided as a prepared ACS decides it.
template <bool kTraced>
bool CheckSpan(Span condition, Evaluation& eval) {
  if (condition.len == 0) return true;  // tests nothing
  return CheckTerm<kTraced>(MakeTerm(Term{'&', condition, condition.len}, condition.p), condition, eval);
}

// Folds the top-level terms of `acs` left to right into a running result
// that starts true; a term whose body begins with "(" is a group.
template <bool kTraced>
bool Evaluate(const AcsView acs, Evaluation& eval) {
  if (acs.shortcut != AcsShortcut::kEvaluate) return acs.shortcut == AcsShortcut::kPasses;
  // In locals: nothing the terms' tests store to can then be taken to
  // change them, so they stay in registers through the loop.
  const AcsTerm* const terms = acs.terms;
  const unsigned char* const text = acs.text;
  const int termCount = acs.termCount;
  bool result = true;
  for (int i = 0; i < termCount; ++i) {
    const AcsTerm& term = terms[i];
    const Span body{text + term.start, term.len};
    if (!Decides(term.op, result)) {
      if constexpr (kTraced) eval.context.observer->SkipTerm(term.op, ViewOf(body));
      continue;
    }
    if constexpr (kTraced) eval.context.observer->BeginTerm(term.op, ViewOf(body));
    // A C condition is tested here: most find their conference decided or
    // under way, and the test is a few instructions (27 conferences naming
    // each other spend nearly all their time in it).
    const bool value = term.test == ConditionTest::kConference ? CheckConference<kTraced>(term.number, eval)
                       : body.p[0] == '('                      ? FoldGroup<kTraced>(GroupContent(body), eval)
                                                               : CheckTerm<kTraced>(term, body, eval);
    if constexpr (kTraced) eval.context.observer->EndTerm(value);
    result = Fold(term.op, value);
  }
  return result;
}

// Prepares the first kCapacity characters of `acs` other than spaces.
template <int kCapacity>
void Prepare(const Text& acs, BasicPreparedAcs<kCapacity>& prepared) {
  int len = 0;
  bool hasCaret = false;
  bool hasPercent = false;
  for (int i = 0; i < acs.len && len < kCapacity; ++i) {
    const unsigned char c = UpCase(acs.ch[i]);
    if (c == ' ') continue;
    hasCaret |= c == '^';
    hasPercent |= c == '%';
    prepared.text[len++] = c;
  }
  prepared.len = static_cast<uint8_t>(len);
  prepared.shortcut = hasCaret ? AcsShortcut::kPasses
                      : hasPercent ? AcsShortcut::kFails
                                   : AcsShortcut::kEvaluate;
  prepared.termCount = 0;
  Span rest{prepared.text, len};
  while (rest.len > 0) {
    const Term term = SplitTerm(rest);
    if (term.body.len > 0) prepared.terms[prepared.termCount++] = MakeTerm(term, prepared.text);
    rest.p += term.consumed;
    rest.len -= term.consumed;
  }
}

}  // namespace

PreparedAcs PrepareACS(const Text& acs) {
  PreparedAcs prepared;
  Prepare(acs, prepared);
  return prepared;
}

void PrepareACS(const Text& acs, PreparedAcs& prepared) { Prepare(acs, prepared); }

void PrepareACS(const Text& acs, ConferenceAcs& prepared) { Prepare(acs, prepared); }

bool BoardConferences::Load() {
  if (failure_) return false;
  if (current_) return true;
  bool changed = false;
  failure_ = file_.Read(config_, bytes_, changed);
  if (failure_) return false;
  lastChanged_ = changed || !loadedOnce_;
  if (lastChanged_) {
    DecodeConferences(bytes_, records_);
    preparedMask_ = 0;
    loadedOnce_ = true;
  }
  current_ = true;
  return true;
}

bool BoardConferences::ReadsTheSame() {
  current_ = false;
  return Load() && !lastChanged_;
}

AcsView BoardConferences::Conference(int index) {
  const uint32_t bit = 1u << index;
  if (!(preparedMask_ & bit)) {
    // In place: the conferences are prepared deep in an evaluation's
    // recursion, where a copy would cost every level its size in stack.
    PrepareACS(records_[index].ConfACS, prepared_[index]);
    preparedMask_ |= bit;
  }
  return prepared_[index];
}

bool UserPassesACS(AcsView acs, const AcsContext& context) {
  Evaluation eval{context};
  // The one test of the observer, once per evaluation.
  return context.observer != nullptr ? Evaluate<true>(acs, eval) : Evaluate<false>(acs, eval);
}

ConditionTest TestOf(std::string_view condition) {
  return TestOfSpan(Span{reinterpret_cast<const unsigned char*>(condition.data()),
                         static_cast<int>(condition.size())});
}

int GroupTerms(AcsView acs, const AcsTerm& group, AcsTerm* out) {
  Span text = GroupContent(Span{acs.text + group.start, group.len});
  int count = 0;
  while (text.len > 0) {
    const Term term = SplitTerm(text);
    if (term.body.len > 0) out[count++] = MakeTerm(term, acs.text);
    text.p += term.consumed;
    text.len -= term.consumed;
  }
  return count;
}

bool AcsMayReadConferences(AcsView acs) {
  if (acs.shortcut != AcsShortcut::kEvaluate) return false;
  AcsTerm inner[kTextCapacity];
  for (int i = 0; i < acs.termCount; ++i) {
    const AcsTerm& term = acs.terms[i];
    if (acs.text[term.start] == '(') {
      const int count = GroupTerms(acs, term, inner);
      for (int j = 0; j < count; ++j)
        if (TestOf(TermText(acs, inner[j])) == ConditionTest::kConference) return true;
    } else if (TestOf(TermText(acs, term)) == ConditionTest::kConference) {
      return true;
    }
  }
  return false;
}

bool CheckCondition(const Text& condition, const AcsContext& context) {
  Evaluation eval{context};
  return context.observer != nullptr ? CheckSpan<true>(Span{condition.ch, condition.len}, eval)
                                      : CheckSpan<false>(Span{condition.ch, condition.len}, eval);
}

}  // namespace kavel
