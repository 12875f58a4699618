// Random byte strings: every ACS evaluates to true or false, without a
// crash or a hang, and the evaluation keeps its invariants.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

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
    SysConfig.DataPath = MakeText(dir_.path() + "/");
    SysConfig.PostRatio[30] = 50;
    CurUser.SL = 30;
    CurUser.Sex = 'M';
    CurUser.EFlags[0] = 0x02;
    CurUser.RFlags[0] = 0x10;
    CurUser.TValue = -3;
    CurUser.Posts = 7;
    CurUser.Calls = 9;
    CurUser.BirthDate = MakeText("06/10/70");
    SetFakeClock(&now_);
  }
  test::TempDir dir_;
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

TEST_F(AcsRandom, EveryByteStringEvaluates) {
  std::mt19937 rng(19950610);
  for (int i = 0; i < 3000; ++i) {
    const std::string raw = RandomAcs(rng, i % 3 == 0);
    SCOPED_TRACE(::testing::PrintToString(raw));
    const Text acs = MakeText(raw);
    const Text before = acs;

    const bool result = EvalACS(acs);
    EXPECT_EQ(acs, before);
    EXPECT_EQ(EvalACS(acs), result);  // the same file, clock and user: the same answer

    const std::string norm = Normalised(raw);
    if (norm.find('^') != std::string::npos) {
      EXPECT_TRUE(result);
    } else if (norm.find('%') != std::string::npos) {
      EXPECT_FALSE(result);
    }
    EXPECT_EQ(EvalACS(MakeText(Disguised(raw, rng))), result);

    // NextTerm takes the text apart without losing or inventing a character.
    Text working = MakeText(norm);
    std::string rebuilt;
    int terms = 0;
    while (working.len > 0 && terms <= kTextCapacity) {
      const std::string rest(View(working));
      Text term;
      NextTerm(working, term);
      ++terms;
      const std::string t(View(term));
      ASSERT_FALSE(t.empty());
      ASSERT_TRUE(t[0] == '&' || t[0] == '!' || t[0] == '|');
      ASSERT_LT(working.len, rest.size());
      const bool implied = rest[0] != '&' && rest[0] != '!' && rest[0] != '|';
      const std::string taken = implied ? t.substr(1) : t;
      ASSERT_EQ(rest.compare(0, taken.size(), taken), 0);
      rebuilt += taken;
      // The one term longer than a Text: an implied "&" before all 255.
      if (implied && rest.size() == kTextCapacity && working.len == 0) rebuilt += rest.back();
    }
    EXPECT_EQ(rebuilt, norm);
    EXPECT_EQ(working.len, 0);
  }
}

TEST_F(AcsRandom, EveryConditionTextEvaluates) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 2000; ++i) {
    const std::string raw = RandomAcs(rng, true);
    const Text condition = MakeText(raw);
    const bool result = CheckCondition(condition);
    EXPECT_EQ(CheckCondition(condition), result) << ::testing::PrintToString(raw);
    const bool group = EvalGroup(condition);
    EXPECT_EQ(EvalGroup(condition), group) << ::testing::PrintToString(raw);
  }
}

}  // namespace
}  // namespace kavel
