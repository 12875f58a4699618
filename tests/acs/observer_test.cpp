// What the sysop's tools see of an evaluation: the observer's events in the
// evaluator's order, the one dispatch of conditions, and a group's terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "support/printable.h"

namespace kavel {
namespace {

// Conferences from texts, always loaded.
class FixedConferences final : public ConferenceSource {
 public:
  // The letter becomes an index by its distance from '@', so '@' is slot 0 and 'A' is slot 1; it
  // must stay within kConferenceCount, as nothing checks it. Slots not named keep the prepared
  // empty text, and a letter given twice keeps its last text.
  explicit FixedConferences(const std::vector<std::pair<char, std::string>>& acs) {
    for (PreparedAcs& p : prepared_) p = PrepareACS(Text{});
    for (const auto& [letter, text] : acs) prepared_[letter - '@'] = PrepareACS(MakeText(text));
  }
  bool Load() override { return true; }
  AcsView Conference(int index) override { return prepared_[index]; }

 private:
  PreparedAcs prepared_[kConferenceCount];
};

// Every event as one line of text.
class Recorder final : public AcsObserver {
 public:
  // The cast is needed because a std::string of char cannot be joined with an unsigned char.
  void BeginTerm(unsigned char op, std::string_view body) override {
    events.push_back(std::string("begin ") + static_cast<char>(op) + std::string(body));
  }
  void EndTerm(bool value) override { events.push_back(value ? "end pass" : "end fail"); }
  void SkipTerm(unsigned char op, std::string_view body) override {
    events.push_back(std::string("skip ") + static_cast<char>(op) + std::string(body));
  }
  void EnterConference(int index) override { events.push_back(std::string("enter ") + Letter(index)); }
  void LeaveConference(int index, bool passes) override {
    events.push_back(std::string("leave ") + Letter(index) + (passes ? " pass" : " fail"));
  }
  void ConferenceSettled(int index, bool passes, bool cycle) override {
    events.push_back(std::string("settled ") + Letter(index) + (passes ? " pass" : " fail") +
                     (cycle ? " cycle" : ""));
  }
  // Grows with each callback and is never cleared, so each evaluation to be compared needs a fresh
  // Recorder.
  std::vector<std::string> events;

 private:
  static char Letter(int index) { return static_cast<char>('@' + index); }
};

// Level 30 lies between the S20 and S40 of the traces, so one passes and the other fails; likewise
// GM passes and GF fails. All other fields are zero.
UserRec Male30() {
  UserRec user{};
  user.SL = 30;
  user.Sex = 'M';
  return user;
}

struct TraceCase {
  const char* name;
  const char* acs;
  bool passes;
  std::vector<std::string> events;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

// The conference rows rely on the texts set in the test body: A is "S20", B is "CC" and C is "CB".
// For "CB", B is entered, its CC enters C, and C's CB finds B still under way, so it settles as a
// failed cycle; C fails, then B. In "S99^" the "^" decides the result before any term begins,
// hence no events.
const TraceCase kTraces[] = {
    {"SkippedOr", "S20|S10", true, {"begin &S20", "end pass", "skip |S10"}},
    {"FailedAndSkipsTheRest", "S40&GM!GF", false, {"begin &S40", "end fail", "skip &GM", "skip !GF"}},
    {"GroupTermsBetweenTheGroups", "(GF|GM)S10", true,
     {"begin &(GF|GM)", "begin &GF", "end fail", "begin |GM", "end pass", "end pass", "begin &S10", "end pass"}},
    {"ConferenceEnteredOnceThenSettled", "CA&CA", true,
     {"begin &CA", "enter A", "begin &S20", "end pass", "leave A pass", "end pass", "begin &CA",
      "settled A pass", "end pass"}},
    {"CycleFailsTheInnerCondition", "CB", false,
     {"begin &CB", "enter B", "begin &CC", "enter C", "begin &CB", "settled B fail cycle", "end fail",
      "leave C fail", "end fail", "leave B fail", "end fail"}},
    {"ShortcutEvaluatesNothing", "S99^", true, {}},
};

class TraceTest : public ::testing::TestWithParam<TraceCase> {};

// The same prepared text and conferences serve a run with the observer and one without, so a
// result that depends on being watched shows up as a mismatch.
TEST_P(TraceTest, EventsFollowTheEvaluation) {
  const TraceCase& c = GetParam();
  const UserRec user = Male30();
  ConfigRec config{};
  FixedConferences conferences({{'A', "S20"}, {'B', "CC"}, {'C', "CB"}});
  Recorder recorder;
  const PreparedAcs acs = PrepareACS(MakeText(c.acs));
  const bool traced = UserPassesACS(
      acs, AcsContext{.user = user, .config = config, .conferences = conferences, .observer = &recorder});
  EXPECT_EQ(traced, c.passes);
  // Comparing whole vectors also catches extra, missing or reordered events.
  EXPECT_EQ(recorder.events, c.events);
  // Watching changes nothing.
  EXPECT_EQ(UserPassesACS(acs, AcsContext{.user = user, .config = config, .conferences = conferences}),
            traced);
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Acs, TraceTest, ::testing::ValuesIn(kTraces),
                         [](const auto& info) { return std::string(info.param.name); });

// A bare "S" still counts as a level test, while a bare "V" or "X" tests nothing. "(S3" tests
// nothing because a parenthesis opens a group only at the top level, not within a condition.
TEST(ConditionTestTest, NamesWhatEachConditionTests) {
  const std::pair<const char*, ConditionTest> cases[] = {
      {"S20", ConditionTest::kLevel},        {"S", ConditionTest::kLevel},
      {"T5", ConditionTest::kTValue},        {"A18", ConditionTest::kAge},
      {"Y600", ConditionTest::kTimeOfDay},   {"CA", ConditionTest::kConference},
      {"EB", ConditionTest::kEFlags},        {"FV", ConditionTest::kFFlags},
      {"GF", ConditionTest::kSex},           {"RL", ConditionTest::kRestriction},
      {"VP", ConditionTest::kPostRatio},     {"XA", ConditionTest::kXCode},
      {"XT", ConditionTest::kXCode},         {"XI", ConditionTest::kUserFlag},
      {"XX", ConditionTest::kUserFlag},      {"XL", ConditionTest::kNothing},
      {"XC", ConditionTest::kNothing},       {"VK", ConditionTest::kNothing},
      {"V", ConditionTest::kNothing},        {"X", ConditionTest::kNothing},
      {"B5", ConditionTest::kNothing},       {"W", ConditionTest::kNothing},
      {"JX", ConditionTest::kNothing},       {"!", ConditionTest::kNothing},
      {"(S3", ConditionTest::kNothing},      {"", ConditionTest::kNothing},
  };
  for (const auto& [text, test] : cases) EXPECT_EQ(TestOf(text), test) << text;
}

TEST(GroupTermsTest, SplitsAGroupAsItIsFolded) {
  // Preparation gives "S10(GF|S2!CA": the terms are S10 and a group that, lacking its ")", runs to
  // the end.
  const PreparedAcs acs = PrepareACS(MakeText("s10 (gf|s2!ca"));
  ASSERT_EQ(acs.termCount, 2);
  // Each term takes at least one character, so a group cannot hold more terms than the text's
  // capacity.
  AcsTerm inner[kTextCapacity];
  const int count = GroupTerms(acs, acs.terms[1], inner);
  // Must be an ASSERT, since the loop indexes expected by count.
  ASSERT_EQ(count, 3);
  const std::pair<unsigned char, const char*> expected[] = {{'&', "GF"}, {'|', "S2"}, {'!', "CA"}};
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(inner[i].op, expected[i].first);
    EXPECT_EQ(TermText(acs, inner[i]), expected[i].second);
  }
}

}  // namespace
}  // namespace kavel
