// Access condition strings (ACS): whether a user qualifies.
//
// An ACS is prepared once: upper-cased, spaces removed, short-circuited by
// "^" (passes) and "%" (fails) anywhere in it, and split into terms that
// fold strictly left to right: "&" and, "!" and-not, "|" or. A prepared ACS
// is then evaluated for any number of users. A term that cannot change the
// running result is not evaluated at all: no file is read and no clock
// consulted for it. No text is ever rejected.
//
// A C condition evaluates a conference's own ACS with the same evaluator.
// Within one evaluation each conference is evaluated at most once: its
// first result stands for every later C condition naming it, and a C
// condition naming a conference whose evaluation is under way fails, so
// conferences that name each other cost no more than their texts' length.
#pragma once

#include <cstdint>
#include <string_view>

#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "textutil/textutil.h"

namespace kavel {

// What a condition (a term's body, upper-cased, not a group) tests, by the
// one dispatch the evaluator decides conditions with. kNothing: it passes
// for every user and at every time (B H L M O P W, unknown letters, X and
// V pairs without a test such as XL, anything but two characters after a
// letter that takes none).
enum class ConditionTest : uint8_t {
  kNothing,
  kAge,          // A: years since BirthDate
  kConference,   // C: a conference's own ACS
  kEFlags,       // E
  kFFlags,       // F
  kSex,          // G
  kRestriction,  // R: an RFlags letter
  kLevel,        // S: SL
  kTValue,       // T
  kTimeOfDay,    // Y: minutes since midnight
  kPostRatio,    // VP
  kXCode,        // XA XR XT XV
  kUserFlag,     // XI XP XX: Flags1 bits
};

// One term of a prepared ACS: its operator ("&" when it was implied), its
// body, text[start .. start + len), a condition or a "(" group, and what
// the condition's letter is followed by, read once here instead of once per
// user: the number that S, T, Y and A compare, or the index of the
// conference a C condition names (letter - "@"; not ok for none); and
// what the condition tests (TestOf its body; kNothing for a group), chosen
// once here so that each user's evaluation goes straight to the test.
struct AcsTerm {
  unsigned char op;
  uint8_t start;
  uint8_t len;
  ConditionTest test;
  ParsedNumber number;
};

// What a prepared ACS is before any condition is looked at.
enum class AcsShortcut : uint8_t {
  kEvaluate,  // the terms decide
  kPasses,    // a "^" somewhere: passes for everyone
  kFails,     // a "%" and no "^": fails for everyone
};

// An ACS as the evaluator reads it: its prepared text and terms, held by a
// PreparedAcs (a conference's by a ConferenceAcs), which must outlive it.
struct AcsView {
  const unsigned char* text;  // upper-cased, without spaces
  const AcsTerm* terms;
  uint8_t len;
  uint8_t termCount;
  AcsShortcut shortcut;
};

// An ACS as the evaluator works on it, for a text of at most kCapacity
// characters.
template <int kCapacity>
struct BasicPreparedAcs {
  unsigned char text[kCapacity];  // upper-cased, without spaces
  uint8_t len;
  AcsShortcut shortcut;
  // The top-level terms, in order; a lone operator ending the text is no
  // term. A term is an operator followed by a group "(" ... up to the first
  // ")" (or the end), a one-character letter (C E F G J M O R V X Z) and the
  // character after it, or any other character and the digits after it.
  uint8_t termCount;
  AcsTerm terms[kCapacity];

  operator AcsView() const { return AcsView{text, terms, len, termCount, shortcut}; }
};

// Any ACS text (a Text holds at most kTextCapacity characters).
using PreparedAcs = BasicPreparedAcs<kTextCapacity>;
// A conference's ConfACS, prepared in a third of the room: the 27 of them
// are what the conference evaluation keeps, deep in the scan's stack.
using ConferenceAcs = BasicPreparedAcs<kConfAcsMax>;

// The text of `term` of `acs`.
inline std::string_view TermText(AcsView acs, const AcsTerm& term) {
  return {reinterpret_cast<const char*>(acs.text + term.start), term.len};
}

// Prepares `acs` for evaluation.
PreparedAcs PrepareACS(const Text& acs);
// The same, into `prepared` (no copy of the result on the caller's stack).
void PrepareACS(const Text& acs, PreparedAcs& prepared);
// A conference's ACS, into `prepared`: only its first kConfAcsMax
// characters other than spaces are read, all there are in a ConfACS.
void PrepareACS(const Text& acs, ConferenceAcs& prepared);

// Where C conditions find the conferences' own ACS texts.
class ConferenceSource {
 public:
  // Makes the conferences current for the evaluation that asks: called by
  // the first C condition of each evaluation, before it looks at its
  // letter. False when they cannot be had (a missing or short conference
  // file): every C condition of that evaluation then fails, and the source
  // keeps the reason for whoever runs the evaluation.
  virtual bool Load() = 0;
  // Conference `index` (its letter - "@", 0 to 26) as of the last Load,
  // held by the source until the next Load.
  virtual AcsView Conference(int index) = 0;

 protected:
  ~ConferenceSource() = default;
};

// The board's CONFRENC.DAT as C conditions read it: read at the first Load
// after construction or after Expire, then kept, so its changes are seen
// from the next Expire on. Each conference is prepared on first use, and
// kept while a new read finds the same bytes. A read
// that fails is kept as failure(), and no Load reads again: the first
// failure is the one the run ends with. The file is read through a
// ConferenceFile: held open from the first Load to the end of the object
// where the host lets the board replace a file held open, so that each
// Load after an Expire is one look at its name and one read, and opened
// again whenever the name has come to stand for another file.
class BoardConferences final : public ConferenceSource {
 public:
  // Reads from `config`.DataPath, which must outlive the object.
  explicit BoardConferences(const ConfigRec& config) : config_(config) {}
  BoardConferences(const BoardConferences&) = delete;
  BoardConferences& operator=(const BoardConferences&) = delete;

  // The next Load reads the file again.
  void Expire() { current_ = false; }
  bool Load() override;
  AcsView Conference(int index) override;
  // Reads the file now, as the next Load after an Expire would, and tells
  // whether it gave the bytes the conferences were read from before: false
  // when they changed, or when the read failed (kept as failure()).
  bool ReadsTheSame();
  // Why a Load failed; no failure while every Load succeeded.
  Failure failure() const { return failure_; }
  // The conferences were read since the last Expire: a Load now reads
  // nothing.
  bool current() const { return current_; }

 private:
  const ConfigRec& config_;
  ConferenceFile file_;
  bool current_ = false;
  Failure failure_;
  bool loadedOnce_ = false;    // bytes_ holds what a Load read
  bool lastChanged_ = false;   // the last Load read other bytes than the one before
  uint32_t preparedMask_ = 0;  // bit i: prepared_[i] is records_[i] prepared
  unsigned char bytes_[kConferenceFileSize] = {};
  ConferenceRec records_[kConferenceCount];
  ConferenceAcs prepared_[kConferenceCount];
};

// Watches one evaluation as it goes, for the sysop's tools (an ACS trace);
// the nightly run has none. Terms are reported in the order the evaluator
// meets them: the top-level terms, a group's terms between the group's
// BeginTerm and EndTerm, a conference's terms between EnterConference and
// LeaveConference.
class AcsObserver {
 public:
  // A term with operator `op` and body `body` is about to be evaluated.
  virtual void BeginTerm(unsigned char op, std::string_view body) = 0;
  // The term last begun and not yet ended has value `value` (before its
  // operator is applied).
  virtual void EndTerm(bool value) = 0;
  // A term that cannot change the running result, passed over unevaluated.
  virtual void SkipTerm(unsigned char op, std::string_view body) = 0;
  // The conference `index` (letter - "@") is evaluated now, and with it
  // its own ACS; LeaveConference gives its result.
  virtual void EnterConference(int index) = 0;
  virtual void LeaveConference(int index, bool passes) = 0;
  // A C condition met conference `index` already decided in this
  // evaluation (`passes` its result) or under way (a cycle: it fails).
  virtual void ConferenceSettled(int index, bool passes, bool cycle) = 0;

 protected:
  ~AcsObserver() = default;
};

// What conditions consult besides the text: the user, the board's
// configuration (the post ratios of VP), the conferences and the clock;
// and, for a trace, an observer (null on the nightly path).
struct AcsContext {
  const UserRec& user;
  const ConfigRec& config;
  ConferenceSource& conferences;
  ClockReading (*readClock)() = ReadClock;
  AcsObserver* observer = nullptr;
};

// What `condition` tests, as above.
ConditionTest TestOf(std::string_view condition);

// Whether evaluating `acs` may come to a C condition (among its terms or
// its groups' terms), and so read the conferences: only then can its
// evaluation do anything but give its result.
bool AcsMayReadConferences(AcsView acs);

// The terms of the group `group` of `acs` (a term whose body begins with
// "("), split as the evaluator folds them, into `out` (room for
// kTextCapacity terms, positions into acs.text); gives their number.
int GroupTerms(AcsView acs, const AcsTerm& group, AcsTerm* out);

// Whether the user of `context` passes `acs`: one whole evaluation.
bool UserPassesACS(AcsView acs, const AcsContext& context);

}  // namespace kavel
