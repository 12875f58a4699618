// Random texts: every ACS evaluates to true or false without a crash or a
// hang and keeps the evaluator's invariants, and millions of random ACS
// texts against random users, conferences and clocks agree with a second,
// much plainer evaluator written here from the rules of the ACS language.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "acs/acs.h"
#include "acs/acs_internal.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

// --- Byte strings against one board. ---

// Conferences that call each other, cycles included.
std::string ConferenceFile() {
  const char* acs[kConferenceCount] = {};
  acs['A' - '@'] = "CB|S20";
  acs['B' - '@'] = "CA&Y600";
  acs['C' - '@'] = "CC";
  acs['D' - '@'] = "(CA|CB)!CD";
  acs['E' - '@'] = "CF&CG";
  acs['F' - '@'] = "CE|EA";
  acs['G' - '@'] = "S0";
  acs['Z' - '@'] = "C@|A18";
  acs[0] = "CZ&CA";
  std::string bytes(kConferenceFileSize, '\0');
  for (int i = 0; i < kConferenceCount; ++i) {
    if (!acs[i]) continue;
    const std::string text = acs[i];
    bytes[static_cast<size_t>(i) * kConferenceRecSize] = static_cast<char>(text.size());
    bytes.replace(static_cast<size_t>(i) * kConferenceRecSize + 1, text.size(), text);
  }
  return bytes;
}

class AcsRandom : public test::ResetState {
 protected:
  void SetUp() override {
    ResetState::SetUp();
    test::WriteFile(dir_ / "CONFRENC.DAT", ConferenceFile());
    config_.DataPath = MakeText(dir_.path() + "/");
    config_.PostRatio[30] = 50;
    user_.SL = 30;
    user_.Sex = 'M';
    user_.EFlags[0] = 0x02;
    user_.RFlags[0] = 0x10;
    user_.TValue = -3;
    user_.Posts = 7;
    user_.Calls = 9;
    user_.BirthDate = MakeText("06/10/70");
    test::SetTestClock(&now_);
  }
  AcsContext Context() { return AcsContext{.user = user_, .config = config_, .conferences = conferences_, .readClock = test::ReadTestClock}; }
  bool Eval(const Text& acs) { return UserPassesACS(PrepareACS(acs), Context()); }

  test::TempDir dir_;
  UserRec user_{};
  ConfigRec config_{};
  BoardConferences conferences_{config_};
  const ClockReading now_{1995, 6, 10, 10, 30};
};

// Mostly the characters of ACS syntax, now and then any byte; "^" and "%"
// only when `overrides` (they would decide most strings at once).
std::string RandomAcs(std::mt19937& rng, bool overrides) {
  static const std::string syntax = "()&!|()&!|ACEFGRSTYXVBHJMOPWZ@[_*abcegrsxy0123456789  ";
  std::uniform_int_distribution<int> length(0, kTextCapacity);
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<size_t> fromSyntax(0, syntax.size() - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  std::string acs(static_cast<size_t>(length(rng)), ' ');
  for (char& c : acs) {
    const int p = pick(rng);
    if (overrides && p < 2) {
      c = p == 0 ? '^' : '%';
    } else if (p < 10) {
      do c = static_cast<char>(anyByte(rng));
      while (!overrides && (c == '^' || c == '%'));
    } else {
      c = syntax[fromSyntax(rng)];
    }
  }
  return acs;
}

std::string Normalised(const std::string& acs) { return std::string(View(StripAll(UpStr(MakeText(acs)), ' '))); }

// `acs` with its capitals lower-cased and spaces put in while there is room.
std::string Disguised(const std::string& acs, std::mt19937& rng) {
  std::bernoulli_distribution space(0.3);
  std::string out;
  size_t room = kTextCapacity - acs.size();
  for (char c : acs) {
    if (room > 0 && space(rng)) {
      out += ' ';
      --room;
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

bool IsOperator(char c) { return c == '&' || c == '!' || c == '|'; }

TEST_F(AcsRandom, EveryByteStringEvaluates) {
  std::mt19937 rng(19950610);
  for (int i = 0; i < 3000; ++i) {
    const std::string raw = RandomAcs(rng, i % 3 == 0);
    SCOPED_TRACE(::testing::PrintToString(raw));
    const Text acs = MakeText(raw);
    const Text before = acs;

    conferences_.Expire();
    const bool result = Eval(acs);
    EXPECT_EQ(acs, before);
    conferences_.Expire();
    EXPECT_EQ(Eval(acs), result);  // the same file, clock and user: the same answer

    const std::string norm = Normalised(raw);
    if (norm.find('^') != std::string::npos) {
      EXPECT_TRUE(result);
    } else if (norm.find('%') != std::string::npos) {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(Eval(MakeText(Disguised(raw, rng))), result);

    // The terms take the normalised text apart in order, without losing or
    // inventing a character: each is its operator (or an implied "&") and
    // the body right after it; only an operator ending the text is left out.
    const PreparedAcs prepared = PrepareACS(acs);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(prepared.text), prepared.len), norm);
    size_t at = 0;
    for (int t = 0; t < prepared.termCount; ++t) {
      const AcsTerm& term = prepared.terms[t];
      ASSERT_LT(at, norm.size());
      if (IsOperator(norm[at])) {
        ASSERT_EQ(term.op, static_cast<unsigned char>(norm[at]));
        ++at;
      } else {
        ASSERT_EQ(term.op, '&');
      }
      ASSERT_EQ(term.start, at);
      ASSERT_GE(term.len, 1);
      at += term.len;
      ASSERT_LE(at, norm.size());
    }
    if (at < norm.size()) {
      EXPECT_EQ(at + 1, norm.size());
      EXPECT_TRUE(IsOperator(norm[at]));
    }
  }
}

TEST_F(AcsRandom, EveryConditionTextEvaluates) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 2000; ++i) {
    const std::string raw = RandomAcs(rng, true);
    const Text condition = MakeText(raw);
    conferences_.Expire();
    const bool result = CheckCondition(condition, Context());
    conferences_.Expire();
    EXPECT_EQ(CheckCondition(condition, Context()), result) << ::testing::PrintToString(raw);
    // The same text as a group's content.
    const Text group = Concat(MakeText("("), condition);
    conferences_.Expire();
    const bool grouped = Eval(group);
    conferences_.Expire();
    EXPECT_EQ(Eval(group), grouped) << ::testing::PrintToString(raw);
  }
}

// --- A second evaluator. ---
//
// The rules it follows: case (a-z only) and spaces do not matter; "^"
// anywhere passes and "%" anywhere without "^" fails; otherwise the text
// splits into terms, each an optional operator (& | !, "&" when none) and a
// body: "(" up to the first ")" or the end, one of C E F G J M O R V X Z
// with the character after it, or any other character with the digits
// after it. An operator ending the text is nothing. Terms fold left to
// right from true, a term being looked at only when it can change the
// result; at the top a "(" body is a group whose content folds the same
// way, every body in it a condition. C conditions load the conferences
// once per evaluation, before their letter is looked at, and evaluate each
// conference at most once: its first result stands, and one under way fails.

ClockReading referenceNow;
int clockReads = 0;

ClockReading ReadReferenceClock() {
  ++clockReads;
  return referenceNow;
}

// A fast generator for the random worlds (the test's own, so its run is the
// same on every host).
struct SplitMix {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  bool Chance(uint32_t percent) { return Below(100) < percent; }
};

class ReferenceEvaluator {
 public:
  ReferenceEvaluator(const UserRec& user, const ConfigRec& config, const std::string (&conferences)[kConferenceCount])
      : user_(user), config_(config), conferences_(conferences) {}

  // One whole evaluation of `raw`.
  bool Passes(std::string_view raw) {
    loaded_ = false;
    underWay_ = decided_ = passed_ = 0;
    loads = evaluatedConferences = 0;
    return Whole(raw);
  }

  int loads = 0;
  int evaluatedConferences = 0;

 private:
  bool Whole(std::string_view raw) {
    unsigned char text[kTextCapacity];
    int len = 0;
    bool caret = false;
    bool percent = false;
    for (const char ch : raw) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c == ' ') continue;
      if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
      caret = caret || c == '^';
      percent = percent || c == '%';
      text[len++] = c;
    }
    if (caret) return true;
    if (percent) return false;
    return Fold(text, len, true);
  }

  static bool TakesOneCharacter(unsigned char c) {
    switch (c) {
      case 'C': case 'E': case 'F': case 'G': case 'J': case 'M':
      case 'O': case 'R': case 'V': case 'X': case 'Z':
        return true;
      default:
        return false;
    }
  }

  bool Fold(const unsigned char* s, int n, bool top) {
    bool result = true;
    int i = 0;
    while (i < n) {
      unsigned char op = '&';
      if (s[i] == '&' || s[i] == '|' || s[i] == '!') op = s[i++];
      if (i == n) break;
      const int body = i;
      bool group = false;
      int contentEnd = 0;
      if (s[i] == '(') {
        group = top;
        ++i;
        while (i < n && s[i] != ')') ++i;
        contentEnd = i;
        if (i < n) ++i;
      } else if (TakesOneCharacter(s[i])) {
        i = i + 2 <= n ? i + 2 : n;
      } else {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
      }
      const bool wanted = op == '|' ? !result : result;
      if (!wanted) continue;
      const bool value =
          group ? Fold(s + body + 1, contentEnd - body - 1, false) : Condition(s + body, i - body);
      result = op == '!' ? !value : value;
    }
    return result;
  }

  // The digits after the letter as a number; false when there are none or
  // they are too many for a signed 32-bit number.
  static bool Number(const unsigned char* s, int n, int64_t& value) {
    if (n < 2) return false;
    value = 0;
    for (int i = 1; i < n; ++i) {
      value = value * 10 + (s[i] - '0');
      if (value > INT32_MAX) return false;
    }
    return true;
  }

  // Two digits of the birth date from index `at`, or -1.
  int DatePart(int at) const {
    const Text& d = user_.BirthDate;
    if (d.len < at + 2) return -1;
    const unsigned char a = d.ch[at];
    const unsigned char b = d.ch[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  }

  bool Condition(const unsigned char* s, int n) {
    int64_t v = 0;
    const unsigned char x = n >= 2 ? s[1] : 0;
    switch (s[0]) {
      case 'S': return Number(s, n, v) && user_.SL >= v;
      case 'T': return Number(s, n, v) && user_.TValue >= v;
      case 'Y': {
        if (!Number(s, n, v)) return false;
        const ClockReading now = ReadReferenceClock();
        return now.hour * 60 + now.minute >= v;
      }
      case 'A': {
        if (!Number(s, n, v)) return false;
        const int month = DatePart(0);
        const int day = DatePart(3);
        const int year = DatePart(6);
        if (month < 0 || day < 0 || year < 0) return false;
        const ClockReading today = ReadReferenceClock();
        int64_t age = today.year - (1900 + year);
        if (today.month < month || (today.month == month && today.day < day)) --age;
        return age >= v;
      }
      case 'E':
      case 'F': {
        if (n < 2 || x < '@' || x > '_') return false;
        const uint8_t* set = s[0] == 'E' ? user_.EFlags : user_.FFlags;
        const uint32_t word = set[0] | set[1] << 8 | set[2] << 16 | static_cast<uint32_t>(set[3]) << 24;
        return (word >> (x - '@')) & 1;
      }
      case 'G': return n >= 2 && user_.Sex == (x == 'F' ? 'F' : 'M');
      case 'R': {
        if (n < 2) return false;
        static const char kLetters[] = "LC-A*ENPKMG123456";  // by bit, bit 2 unused
        const uint32_t word = user_.RFlags[0] | user_.RFlags[1] << 8 | user_.RFlags[2] << 16;
        for (int bit = 0; bit < 17; ++bit) {
          if (bit != 2 && static_cast<unsigned char>(kLetters[bit]) == x) return (word >> bit) & 1;
        }
        return false;
      }
      case 'C': {
        if (!loaded_) {
          loaded_ = true;
          ++loads;
        }
        if (n < 2 || x < '@' || x > 'Z') return false;
        const uint32_t bit = 1u << (x - '@');
        if (decided_ & bit) return passed_ & bit;
        if (underWay_ & bit) return false;
        underWay_ |= bit;
        ++evaluatedConferences;
        const bool passes = Whole(conferences_[x - '@']);
        underWay_ &= ~bit;
        decided_ |= bit;
        if (passes) passed_ |= bit;
        return passes;
      }
      case 'V': {
        if (n != 2 || x != 'P') return true;
        const uint32_t required = config_.PostRatio[user_.SL];
        if (user_.Calls == 0) return required == 0;
        return uint32_t{user_.Posts} * 100 >= required * user_.Calls;
      }
      case 'X':
        if (n != 2) return true;
        switch (x) {
          case 'A': return user_.XCode == 1;
          case 'R': return user_.XCode == 3;
          case 'T': return user_.XCode == 0;
          case 'V': return user_.XCode == 2;
          case 'I': return user_.Flags1 & 0x04;
          case 'P': return user_.Flags1 & 0x10;
          case 'X': return !(user_.Flags1 & 0x20);
          default: return true;
        }
      default:
        return true;
    }
  }

  const UserRec& user_;
  const ConfigRec& config_;
  const std::string (&conferences_)[kConferenceCount];
  bool loaded_ = false;
  uint32_t underWay_ = 0;
  uint32_t decided_ = 0;
  uint32_t passed_ = 0;
};

// The conferences of one random world, counting what the evaluator asks.
class WorldConferences final : public ConferenceSource {
 public:
  void Set(const std::string (&texts)[kConferenceCount]) {
    for (int i = 0; i < kConferenceCount; ++i) prepared_[i] = PrepareACS(MakeText(texts[i]));
  }
  bool Load() override {
    ++loads;
    return true;
  }
  AcsView Conference(int index) override {
    ++asked;
    return prepared_[index];
  }
  int loads = 0;
  int asked = 0;

 private:
  PreparedAcs prepared_[kConferenceCount];
};

// Random ACS texts: mostly whole conditions with numbers near the users'
// values, now and then any character of the syntax or any byte; "^" and
// "%" rarely.
class AcsWriter {
 public:
  explicit AcsWriter(SplitMix& rng) : rng_(rng) {}

  std::string Text(size_t maxLength) {
    const uint32_t roll = rng_.Below(100);
    const size_t target = roll < 70 ? rng_.Below(24) : roll < 95 ? rng_.Below(64) : rng_.Below(256);
    std::string acs;
    while (acs.size() < target) Piece(acs);
    if (acs.size() > maxLength) acs.resize(maxLength);
    return acs;
  }

 private:
  void Number(std::string& out, uint32_t max) {
    const uint32_t roll = rng_.Below(100);
    if (roll < 5) return;                            // no digits
    if (roll < 8) { out += "2147483648"; return; }   // too large
    if (roll < 10) { out += "00" + std::to_string(rng_.Below(max)); return; }
    out += std::to_string(rng_.Below(max));
  }
  char Argument() {
    static const char kArguments[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]_*1234567`a(|&";
    return kArguments[rng_.Below(sizeof kArguments - 1)];
  }
  void Piece(std::string& out) {
    const uint32_t roll = rng_.Below(100);
    if (roll < 20) {
      out += "&|!"[rng_.Below(3)];
    } else if (roll < 28) {
      out += "()"[rng_.Below(2)];
    } else if (roll < 38) {
      out += 'S';
      Number(out, 300);
    } else if (roll < 42) {
      out += 'T';
      Number(out, 400);
    } else if (roll < 45) {
      out += 'Y';
      Number(out, 1500);
    } else if (roll < 48) {
      out += 'A';
      Number(out, 130);
    } else if (roll < 66) {
      out += "EFGRCCCX"[rng_.Below(8)];
      if (rng_.Chance(97)) out += Argument();
    } else if (roll < 70) {
      out += rng_.Chance(50) ? "VP" : "X";
    } else if (roll < 75) {
      out += "BHLMOPWJZDNQ"[rng_.Below(12)];
      if (rng_.Chance(50)) Number(out, 100);
    } else if (roll < 80) {
      out += static_cast<char>('0' + rng_.Below(10));
    } else if (roll < 88) {
      // a lower-cased condition, with spaces in it
      const char letter = "segfcrx"[rng_.Below(7)];
      out += letter;
      out += ' ';
      out += letter == 's' ? static_cast<char>('0' + rng_.Below(4)) : static_cast<char>("abm@f"[rng_.Below(5)]);
    } else if (roll < 95) {
      out += ' ';
    } else if (roll < 99) {
      unsigned char c = static_cast<unsigned char>(rng_.Below(256));
      if (c == '^' || c == '%') c = '#';
      out += static_cast<char>(c);
    } else {
      out += "^%"[rng_.Below(2)];
    }
  }

  SplitMix& rng_;
};

std::string BirthDate(SplitMix& rng) {
  static const char* const kBroken[] = {"", "06/10/7", "XX/10/70", "06/XX/70", "06/10/XX", "06/10", "AB/CD/EF"};
  if (rng.Chance(10)) return kBroken[rng.Below(sizeof kBroken / sizeof kBroken[0])];
  char date[9];
  std::snprintf(date, sizeof date, "%02u/%02u/%02u", rng.Below(14), rng.Below(33), rng.Below(100));
  return date;
}

UserRec RandomUser(SplitMix& rng) {
  UserRec u{};
  u.SL = static_cast<uint8_t>(rng.Chance(80) ? rng.Below(300) % 256 : rng.Below(256));
  u.TValue = static_cast<int16_t>(rng.Chance(80) ? static_cast<int32_t>(rng.Below(500)) - 100
                                                 : static_cast<int32_t>(rng.Below(65536)) - 32768);
  static const unsigned char kSexes[] = {'M', 'F', 'M', 'F', 'm', 'f', 0, 'X'};
  u.Sex = kSexes[rng.Below(sizeof kSexes)];
  u.XCode = static_cast<uint8_t>(rng.Chance(90) ? rng.Below(5) : rng.Below(256));
  const uint64_t bits = rng.Next();
  u.Flags1 = static_cast<uint8_t>(bits);
  for (int i = 0; i < 3; ++i) u.RFlags[i] = static_cast<uint8_t>(bits >> (8 + 8 * i));
  for (int i = 0; i < 4; ++i) u.EFlags[i] = static_cast<uint8_t>(bits >> (32 + 8 * i));
  const uint64_t more = rng.Next();
  for (int i = 0; i < 4; ++i) u.FFlags[i] = static_cast<uint8_t>(more >> (8 * i));
  u.Posts = static_cast<uint16_t>(rng.Chance(90) ? rng.Below(200) : rng.Below(65536));
  u.Calls = static_cast<uint16_t>(rng.Chance(90) ? rng.Below(100) : rng.Below(65536));
  u.BirthDate = MakeText(BirthDate(rng));
  return u;
}

std::string Escaped(std::string_view s) { return ::testing::PrintToString(std::string(s)); }

using AcsReference = test::ResetState;

TEST_F(AcsReference, RandomTextsAgreeWithAPlainEvaluator) {
  constexpr int kWorlds = 400;
  constexpr int kTextsPerWorld = 5000;
  constexpr int kUsersPerText = 2;
  SplitMix rng{19950610};
  AcsWriter writer(rng);
  std::string conferenceTexts[kConferenceCount];
  WorldConferences conferences;
  ConfigRec config{};
  int failures = 0;
  long evaluations = 0;
  long passed = 0;
  long loaded = 0;
  for (int world = 0; world < kWorlds && failures < 5; ++world) {
    for (std::string& text : conferenceTexts) {
      text = rng.Chance(15) ? "" : writer.Text(102);
    }
    conferences.Set(conferenceTexts);
    for (uint8_t& ratio : config.PostRatio) ratio = static_cast<uint8_t>(rng.Chance(20) ? 0 : rng.Below(256));
    referenceNow = ClockReading{static_cast<uint16_t>(1900 + rng.Below(200)), static_cast<uint8_t>(1 + rng.Below(12)),
                                static_cast<uint8_t>(1 + rng.Below(31)), static_cast<uint8_t>(rng.Below(24)),
                                static_cast<uint8_t>(rng.Below(60))};
    for (int t = 0; t < kTextsPerWorld && failures < 5; ++t) {
      const std::string raw = writer.Text(kTextCapacity);
      const PreparedAcs prepared = PrepareACS(MakeText(raw));
      for (int u = 0; u < kUsersPerText; ++u) {
        const UserRec user = RandomUser(rng);
        ReferenceEvaluator reference(user, config, conferenceTexts);
        clockReads = 0;
        const bool expected = reference.Passes(raw);
        const int expectedClockReads = clockReads;

        clockReads = 0;
        conferences.loads = conferences.asked = 0;
        const bool actual = UserPassesACS(
            prepared, AcsContext{.user = user, .config = config, .conferences = conferences,
                                 .readClock = ReadReferenceClock});
        ++evaluations;
        passed += actual;
        loaded += conferences.loads;
        if (actual != expected || clockReads != expectedClockReads || conferences.loads != reference.loads ||
            conferences.asked != reference.evaluatedConferences) {
          ++failures;
          std::string conferenceList;
          for (int i = 0; i < kConferenceCount; ++i) {
            if (!conferenceTexts[i].empty()) {
              conferenceList += std::string("\n  C") + static_cast<char>('@' + i) + ": " + Escaped(conferenceTexts[i]);
            }
          }
          ADD_FAILURE() << "ACS " << Escaped(raw) << ": passes " << actual << " (expected " << expected
                        << "), clock read " << clockReads << " (expected " << expectedClockReads
                        << "), loads " << conferences.loads << " (expected " << reference.loads
                        << "), conferences evaluated " << conferences.asked << " (expected "
                        << reference.evaluatedConferences << ")\nuser SL " << int{user.SL} << " TValue "
                        << user.TValue << " sex " << int{user.Sex} << " XCode " << int{user.XCode} << " Flags1 "
                        << int{user.Flags1} << " posts " << user.Posts << " calls " << user.Calls
                        << " ratio " << int{config.PostRatio[user.SL]} << " born "
                        << Escaped(View(user.BirthDate)) << "\nconferences:" << conferenceList;
        }
      }
    }
  }
  // The worlds are varied enough to mean something: both answers, and
  // conferences reached, are common.
  EXPECT_EQ(evaluations, long{kWorlds} * kTextsPerWorld * kUsersPerText);
  EXPECT_GT(passed, evaluations / 10);
  EXPECT_LT(passed, evaluations - evaluations / 10);
  EXPECT_GT(loaded, evaluations / 10);
}

}  // namespace
}  // namespace kavel
