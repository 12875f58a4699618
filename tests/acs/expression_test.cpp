// ACS expressions: normalising, the overrides, splitting into terms,
// folding left to right, groups and skipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "support/reset.h"

namespace kavel {
namespace {

using Terms = std::vector<std::string>;

// SL 30, male, E letter A only (EA passes, EB fails), everything else 0.
void MakeSampleUser() {
  CurUser = UserRec{};
  CurUser.SL = 30;
  CurUser.Sex = 'M';
  CurUser.EFlags[0] = 0x02;
}

bool Eval(const std::string& acs) { return EvalACS(MakeText(acs)); }

// The terms NextTerm takes off `working` until it is empty.
Terms Split(const std::string& working) {
  Text w = MakeText(working);
  Terms terms;
  while (w.len > 0 && terms.size() <= working.size()) {
    Text term;
    NextTerm(w, term);
    terms.emplace_back(View(term));
  }
  return terms;
}

// The text the evaluator splits: upper-cased, spaces gone.
std::string Normalised(const std::string& acs) { return std::string(View(StripAll(UpStr(MakeText(acs)), ' '))); }

class AcsExpression : public test::ResetState {
 protected:
  void SetUp() override {
    ResetState::SetUp();
    MakeSampleUser();
  }
};

struct WorkedExample {
  const char* acs;
  Terms terms;  // empty: decided by an override, never split
  bool result;
};

// Every worked example of the expression rules, for the sample user.
const WorkedExample kWorkedExamples[] = {
    {"", {}, true},
    {"S20", {"&S20"}, true},
    {"s 2 0", {"&S20"}, true},
    {"S50", {"&S50"}, false},
    {"!S20", {"!S20"}, false},
    {"|S50", {"|S50"}, true},
    {"S50|S10", {"&S50", "|S10"}, true},
    {"S20|S50&EB", {"&S20", "|S50", "&EB"}, false},
    {"S20!GF", {"&S20", "!GF"}, true},
    {"S20&!GF", {"&S20", "&!", "&GF"}, false},
    {"GMS20", {"&GM", "&S20"}, true},
    {"EA|EB", {"&EA", "|EB"}, true},
    {"S20(EB|EA)", {"&S20", "&(EB|EA)"}, true},
    {"!(EB|EA)", {"!(EB|EA)"}, false},
    {"S50|(EB|EA)", {"&S50", "|(EB|EA)"}, true},
    {"(S50(EA)|EB)", {"&(S50(EA)", "|EB", "&)"}, false},
    {"(S20", {"&(S20"}, true},
    {"()", {"&()"}, true},
    {"S20&&S30", {"&S20", "&&", "&S30"}, true},
    {")S20", {"&)", "&S20"}, true},
    {"S255^", {}, true},
    {"S10%", {}, false},
    {"%^", {}, true},
};

TEST_F(AcsExpression, WorkedExamplesSplitAndEvaluate) {
  for (const WorkedExample& e : kWorkedExamples) {
    SCOPED_TRACE(std::string("ACS \"") + e.acs + "\"");
    if (!e.terms.empty()) {
      EXPECT_EQ(Split(Normalised(e.acs)), e.terms);
    }
    EXPECT_EQ(Eval(e.acs), e.result);
  }
}

struct EdgeCase {
  const char* acs;
  bool result;
};

const EdgeCase kEdgeCases[] = {
    // Normalising: only spaces go, only a-z change.
    {"   ", true},
    {"s20", true},
    {"e a", true},
    {"e b", false},
    {"(eb|ea)", true},
    {"S\t20", false},  // a tab stays: S with no digits fails, then "\t20" passes
    // Overrides anywhere, "^" before "%".
    {"EB&S255^%", true},
    {"EB(^)", true},
    {"E^", true},
    {"%S0", false},
    {"EA%", false},
    {"(EA|%)", false},
    {"%", false},
    {"^", true},
    // The first operator, no precedence.
    {"!S50", true},
    {"|EB", true},
    {"S20|EB&EA", true},
    {"S20GF", false},
    // Argument forms.
    {"E(A)", false},  // &E( fails
    {"B5S20", true},
    {"B5S50", false},
    {"S20T5", false},  // TValue 0
    {"S20T0", true},
    // Groups.
    {"(", true},
    {")", true},
    {"(EB", false},
    {"(EB|EA", true},
    {"((EB)", true},   // content "(EB" is one passing condition
    {"(S20)(EB)", false},
    {"!(EB)", true},
    {"EB|(EA)", true},
    {"EB&(EA)", false},
    {"(S50(EB|EA))", false},
    // An operator with nothing after it is ignored.
    {"S20&", true},
    {"S20!", true},
    {"S20|", true},
    {"EB|", false},
    {"EB!", false},
    {"EA&", true},
    {"!", true},
    {"&", true},
    {"|", true},
    {"(S20|)", true},
    {"(EB|)", false},
    {"(S20!)", true},
    {"(S20!", true},
    {"(EB|", false},
    {"(S20)|", true},
    {"(EB)|", false},
    // Doubled operators.
    {"S20&&S31", false},
    {"S20||S50", false},  // "||" is skipped, then &S50 fails
    {"EB||S20", true},    // the second "|" is a passing condition, then &S20
    {"EB!!", false},
};

TEST_F(AcsExpression, EdgeCases) {
  for (const EdgeCase& e : kEdgeCases) {
    SCOPED_TRACE(std::string("ACS \"") + e.acs + "\"");
    EXPECT_EQ(Eval(e.acs), e.result);
  }
}

TEST_F(AcsExpression, LeavesTheCallersTextAlone) {
  const Text acs = MakeText("s 2 0 | (eb");
  const Text copy = acs;
  EXPECT_TRUE(EvalACS(acs));
  EXPECT_EQ(acs, copy);
  EXPECT_TRUE(UserPassesACS(acs));
}

TEST_F(AcsExpression, UserPassesAcsIsEvalAcs) {
  for (const EdgeCase& e : kEdgeCases) {
    SCOPED_TRACE(e.acs);
    EXPECT_EQ(UserPassesACS(MakeText(e.acs)), Eval(e.acs));
  }
}

// A 255-character ACS whose first term is implied and spans the whole text
// is one character longer than a Text once its "&" is added; the evaluator
// still reads its last character. Cutting it would turn S31 into S3.
TEST_F(AcsExpression, FullLengthAcsIsEvaluatedToItsLastCharacter) {
  std::string group = "(";
  while (group.size() < 249) group += "S0";
  group += "S00S31";
  ASSERT_EQ(group.size(), 255u);
  EXPECT_FALSE(Eval(group));
  group.back() = '0';
  EXPECT_TRUE(Eval(group));

  const std::string number = "S" + std::string(252, '0') + "31";
  ASSERT_EQ(number.size(), 255u);
  EXPECT_FALSE(Eval(number));
  EXPECT_TRUE(Eval("S" + std::string(252, '0') + "30"));

  std::string closed = "(";
  while (closed.size() < 251) closed += "S0";
  closed += "S31)";
  ASSERT_EQ(closed.size(), 255u);
  EXPECT_FALSE(Eval(closed));
}

TEST_F(AcsExpression, NextTermCutsOnlyTheTermTooLongForAText) {
  Text w = MakeText("(" + std::string(254, 'A'));
  Text term;
  NextTerm(w, term);
  EXPECT_EQ(w.len, 0);
  EXPECT_EQ(std::string(View(term)), "&(" + std::string(253, 'A'));
}

using AcsNextTerm = test::ResetState;

struct SplitCase {
  const char* working;
  Terms terms;
};

const SplitCase kSplitCases[] = {
    {"E(A)", {"&E(", "&A", "&)"}},
    {"S20T5", {"&S20", "&T5"}},
    {"B5S20", {"&B5", "&S20"}},
    {"(S50(EA)|EB)", {"&(S50(EA)", "|EB", "&)"}},
    {"S20&", {"&S20", "&"}},
    {"S20!", {"&S20", "!"}},
    {"(S20)|", {"&(S20)", "|"}},
    {"|", {"|"}},
    {"&&", {"&&"}},
    {"!!S5", {"!!", "&S5"}},
    {"E", {"&E"}},
    {"S", {"&S"}},
    {"!E", {"!E"}},
    {"EAE", {"&EA", "&E"}},
    {"E1E|", {"&E1", "&E|"}},
    {"C@CZ", {"&C@", "&CZ"}},
    {"X5V1D7J1ZQ", {"&X5", "&V1", "&D7", "&J1", "&ZQ"}},
    {"VPXX", {"&VP", "&XX"}},
    {"S007A", {"&S007", "&A"}},
    {"12", {"&12"}},
    {"S2A3", {"&S2", "&A3"}},
    {"(", {"&("}},
    {"()", {"&()"}},
    {"(EA", {"&(EA"}},
    {")(", {"&)", "&("}},
    {"|(EA)|(EB", {"|(EA)", "|(EB"}},
    {"^%", {"&^", "&%"}},
    {"S1\tS2", {"&S1", "&\t", "&S2"}},
};

TEST_F(AcsNextTerm, SplitsOneTermAtATime) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(std::string("working \"") + c.working + "\"");
    EXPECT_EQ(Split(c.working), c.terms);
  }
}

TEST_F(AcsNextTerm, RemovesOnlyTheTermsCharacters) {
  Text w = MakeText("S20|EB&(EA)");
  Text term;
  NextTerm(w, term);
  EXPECT_EQ(std::string(View(term)), "&S20");
  EXPECT_EQ(std::string(View(w)), "|EB&(EA)");
  NextTerm(w, term);
  EXPECT_EQ(std::string(View(term)), "|EB");
  EXPECT_EQ(std::string(View(w)), "&(EA)");
}

TEST_F(AcsNextTerm, EmptyWorkingTextGivesEmptyTerm) {
  Text w;
  Text term = MakeText("old");
  NextTerm(w, term);
  EXPECT_EQ(term.len, 0);
  EXPECT_EQ(w.len, 0);
}

TEST_F(AcsExpression, GroupContentIsConditionsOnly) {
  const EdgeCase cases[] = {
      {"", true},
      {"S50(EA", false},  // S50 fails; "(EA" is skipped
      {"S20(EB", true},   // "(EB" is one passing condition
      {"(EB", true},
      {"EB|EA", true},
      {"!EA", false},
      {"S20|", true},
      {"EB|", false},
      {"%EB", false},  // "%" is an ordinary passing condition here
      {"EB|%", true},
      {"EB|^", true},
      {")", true},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(std::string("content \"") + c.acs + "\"");
    EXPECT_EQ(EvalGroup(MakeText(c.acs)), c.result);
  }
}

struct SkipCase {
  const char* acs;
  bool result;
  int clockReads;
};

// Y reads the clock and A reads it too; a skipped term reads nothing.
const SkipCase kSkipCases[] = {
    {"S255&Y0", false, 0},
    {"S255!Y0", false, 0},
    {"S255&A0", false, 0},
    {"S20|Y0", true, 0},
    {"S20|A0", true, 0},
    {"|Y0", true, 0},
    {"S255|Y0", true, 1},
    {"Y0", true, 1},
    {"!Y0", false, 1},
    {"Y0&Y0&Y0", true, 3},
    {"Y0|Y0", true, 1},
    {"EB&Y0|Y0", true, 1},  // a later "|" is still looked at
    {"S255&Y0|S20&Y0", true, 1},
    {"EB&(Y0|Y0)", false, 0},
    {"(EB&Y0)", false, 0},
    {"(S20|Y0)", true, 0},
    {"(EB|Y0)", true, 1},
    {"S20|(Y0)", true, 0},
    {"Y", false, 0},  // an unreadable number fails before the clock is read
    {"Y99999999999", false, 0},
    {"Y1440|A0", true, 2},
};

TEST_F(AcsExpression, SkippedTermsAreNotEvaluated) {
  CurUser.BirthDate = MakeText("06/10/70");
  const ClockReading noon{1995, 6, 10, 12, 0};
  for (const SkipCase& c : kSkipCases) {
    SCOPED_TRACE(std::string("ACS \"") + c.acs + "\"");
    SetFakeClock(&noon);
    EXPECT_EQ(Eval(c.acs), c.result);
    EXPECT_EQ(ClockReadCount(), c.clockReads);
  }
}

}  // namespace
}  // namespace kavel
