// ACS expressions: normalising, the overrides, splitting into terms,
// folding left to right, groups and skipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acs/acs.h"
#include "acs/no_conferences.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/reset.h"

namespace kavel {
namespace {

using Terms = std::vector<std::string>;

// The terms PrepareACS splits `acs` into, each its operator and its text.
Terms Split(const std::string& acs) {
  const PreparedAcs prepared = PrepareACS(MakeText(acs));
  Terms terms;
  for (int i = 0; i < prepared.termCount; ++i) {
    const AcsTerm& term = prepared.terms[i];
    terms.push_back(std::string(1, static_cast<char>(term.op)) + std::string(TermText(prepared, term)));
  }
  return terms;
}

// No expression here names a conference.
using test::NoConferences;

class AcsExpression : public test::ResetState {
 protected:
  // SL 30, male, E letter A only (EA passes, EB fails), everything else 0.
  void SetUp() override {
    ResetState::SetUp();
    user_.SL = 30;
    user_.Sex = 'M';
    user_.EFlags[0] = 0x02;
  }
  AcsContext Context() { return AcsContext{.user = user_, .config = config_, .conferences = conferences_, .readClock = test::ReadTestClock}; }
  bool Eval(const std::string& acs) { return UserPassesACS(PrepareACS(MakeText(acs)), Context()); }

  UserRec user_{};
  ConfigRec config_{};
  NoConferences conferences_;
};

struct WorkedExample {
  const char* acs;
  Terms terms;  // empty: no term, or decided by an override (not compared)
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
      EXPECT_EQ(Split(e.acs), e.terms);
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
  const PreparedAcs prepared = PrepareACS(acs);
  EXPECT_EQ(acs, copy);
  EXPECT_TRUE(UserPassesACS(prepared, Context()));
  EXPECT_EQ(acs, copy);
}

// Preparing normalises the text once and decides the overrides: "^"
// anywhere passes, "%" anywhere without "^" fails.
TEST_F(AcsExpression, PreparingNormalisesAndFindsTheOverrides) {
  struct Case {
    const char* acs;
    const char* text;
    AcsShortcut shortcut;
  };
  const Case cases[] = {
      {"", "", AcsShortcut::kEvaluate},
      {"   ", "", AcsShortcut::kEvaluate},
      {"s 2 0 | (eb", "S20|(EB", AcsShortcut::kEvaluate},
      {"e\ta", "E\tA", AcsShortcut::kEvaluate},  // only spaces go
      {"\x80\xe1z", "\x80\xe1Z", AcsShortcut::kEvaluate},  // only a-z change
      {"S255^", "S255^", AcsShortcut::kPasses},
      {"S10%", "S10%", AcsShortcut::kFails},
      {"%^", "%^", AcsShortcut::kPasses},
      {"(ea|%)", "(EA|%)", AcsShortcut::kFails},
      {"eb(^)", "EB(^)", AcsShortcut::kPasses},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ACS \"") + c.acs + "\"");
    const PreparedAcs prepared = PrepareACS(MakeText(c.acs));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(prepared.text), prepared.len), c.text);
    EXPECT_EQ(prepared.shortcut, c.shortcut);
  }
}

// One prepared ACS serves every user: each evaluation looks only at the
// user of its own context.
TEST_F(AcsExpression, OnePreparedAcsForManyUsers) {
  const PreparedAcs prepared = PrepareACS(MakeText("S50|EA!GF"));
  struct Case {
    uint8_t sl;
    uint8_t eflags0;
    unsigned char sex;
    bool passes;
  };
  const Case cases[] = {
      {50, 0, 'M', true}, {50, 0, 'F', false}, {49, 0x02, 'M', true},
      {49, 0x02, 'F', false}, {49, 0, 'M', false}, {255, 0x02, 'M', true},
  };
  for (const Case& c : cases) {
    UserRec user{};
    user.SL = c.sl;
    user.EFlags[0] = c.eflags0;
    user.Sex = c.sex;
    EXPECT_EQ(UserPassesACS(prepared, AcsContext{.user = user, .config = config_, .conferences = conferences_, .readClock = test::ReadTestClock}),
              c.passes)
        << "SL " << int{c.sl} << " EFlags " << int{c.eflags0} << " sex " << c.sex;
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

TEST_F(AcsExpression, TermSpanningAWholeTextIsKeptWhole) {
  const PreparedAcs prepared = PrepareACS(MakeText("(" + std::string(254, 'A')));
  ASSERT_EQ(prepared.termCount, 1);
  EXPECT_EQ(prepared.terms[0].op, '&');
  EXPECT_EQ(std::string(TermText(prepared, prepared.terms[0])), "(" + std::string(254, 'A'));
}

using AcsSplit = test::ResetState;

struct SplitCase {
  const char* acs;
  Terms terms;
};

const SplitCase kSplitCases[] = {
    {"E(A)", {"&E(", "&A", "&)"}},
    {"S20T5", {"&S20", "&T5"}},
    {"B5S20", {"&B5", "&S20"}},
    {"(S50(EA)|EB)", {"&(S50(EA)", "|EB", "&)"}},
    {"S20&", {"&S20"}},  // an operator ending the text is no term
    {"S20!", {"&S20"}},
    {"(S20)|", {"&(S20)"}},
    {"|", {}},
    {"", {}},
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

TEST_F(AcsSplit, SplitsIntoTerms) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(std::string("ACS \"") + c.acs + "\"");
    EXPECT_EQ(Split(c.acs), c.terms);
  }
}

// Each term points at its body in the normalised text, after its operator.
TEST_F(AcsSplit, TermsPointIntoTheNormalisedText) {
  const PreparedAcs prepared = PrepareACS(MakeText("s20 | eb&(ea)"));
  ASSERT_EQ(prepared.termCount, 3);
  const AcsTerm expected[] = {{'&', 0, 3}, {'|', 4, 2}, {'&', 7, 4}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(prepared.terms[i].op, expected[i].op) << i;
    EXPECT_EQ(prepared.terms[i].start, expected[i].start) << i;
    EXPECT_EQ(prepared.terms[i].len, expected[i].len) << i;
  }
}

// A group's content, the text between its parentheses, is conditions
// only: groups do not nest.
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
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(std::string("content \"") + c.acs + "\"");
    EXPECT_EQ(Eval("(" + std::string(c.acs) + ")"), c.result);
    EXPECT_EQ(Eval("S20(" + std::string(c.acs) + ")"), c.result);
    EXPECT_EQ(Eval("EB|(" + std::string(c.acs)), c.result);  // unclosed: to the end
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
  user_.BirthDate = MakeText("06/10/70");
  const ClockReading noon{1995, 6, 10, 12, 0};
  for (const SkipCase& c : kSkipCases) {
    SCOPED_TRACE(std::string("ACS \"") + c.acs + "\"");
    test::SetTestClock(&noon);
    EXPECT_EQ(Eval(c.acs), c.result);
    EXPECT_EQ(test::TestClockReads(), c.clockReads);
  }
}

}  // namespace
}  // namespace kavel
