// The C condition: the conference's own ACS evaluated by the same
// evaluator, each conference at most once per evaluation, cycles between
// conferences stopped, the conferences loaded once per evaluation and only
// when a C condition is reached, and CONFRENC.DAT kept by BoardConferences
// until it expires.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "acs/acs.h"
#include "acs/acs_internal.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using ConfAcs = std::map<char, std::string>;  // letter "@".."Z" -> ConfACS

// CONFRENC.DAT: 27 records of 103 bytes, each a length byte and the
// conference's ACS; letters not named get an empty ACS.
std::string ConferenceFile(const ConfAcs& acs) {
  std::string bytes(kConferenceFileSize, '\0');
  for (const auto& [letter, text] : acs) {
    const size_t at = static_cast<size_t>(letter - '@') * kConferenceRecSize;
    bytes[at] = static_cast<char>(text.size());
    bytes.replace(at + 1, text.size(), text);
  }
  return bytes;
}

// Conferences held in memory, counting what the evaluator asks of them.
class CountingConferences final : public ConferenceSource {
 public:
  explicit CountingConferences(const ConfAcs& acs = {}) { Set(acs); }
  // Conferences not named get an empty ACS.
  void Set(const ConfAcs& acs) {
    for (PreparedAcs& p : prepared_) p = PrepareACS(Text{});
    for (const auto& [letter, text] : acs) prepared_[letter - '@'] = PrepareACS(MakeText(text));
  }
  bool Load() override {
    ++loads;
    return true;
  }
  AcsView Conference(int index) override {
    EXPECT_GE(loads, 1) << "conference " << index << " asked for before any Load";
    ++asked[index];
    return prepared_[index];
  }
  int TotalAsked() const {
    int total = 0;
    for (int n : asked) total += n;
    return total;
  }
  void ClearCounts() {
    loads = 0;
    for (int& n : asked) n = 0;
  }

  int loads = 0;
  int asked[kConferenceCount] = {};

 private:
  PreparedAcs prepared_[kConferenceCount];
};

// Every conference names all the others, "@" to "Z" in order, joined by
// "|"; `extra` is put at the end of conference Z's.
ConfAcs Mesh(const std::string& extra = "") {
  ConfAcs mesh;
  for (char self = '@'; self <= 'Z'; ++self) {
    std::string acs;
    for (char other = '@'; other <= 'Z'; ++other) {
      if (other == self) continue;
      if (!acs.empty()) acs += '|';
      acs += std::string("C") + other;
    }
    mesh[self] = acs;
  }
  mesh['Z'] += extra;
  return mesh;
}

class AcsConference : public test::ResetState {
 protected:
  void SetUp() override {
    ResetState::SetUp();
    user_.SL = 30;
    user_.Sex = 'M';
    user_.EFlags[0] = 0x02;  // EA
    config_.DataPath = MakeText(dir_.path() + "/");
  }
  void WriteConferences(const ConfAcs& acs) {
    test::WriteFile(dir_ / "CONFRENC.DAT", ConferenceFile(acs));
  }
  AcsContext Context(ConferenceSource& conferences) const {
    return AcsContext{.user = user_, .config = config_, .conferences = conferences, .readClock = test::ReadTestClock};
  }
  // One evaluation against CONFRENC.DAT as it is now.
  bool Eval(const std::string& acs) {
    board_.Expire();
    return EvalKept(acs);
  }
  // One evaluation against the conferences board_ holds.
  bool EvalKept(const std::string& acs) { return UserPassesACS(PrepareACS(MakeText(acs)), Context(board_)); }
  // One evaluation against `conferences`.
  bool EvalWith(CountingConferences& conferences, const std::string& acs) {
    return UserPassesACS(PrepareACS(MakeText(acs)), Context(conferences));
  }

  test::TempDir dir_;
  UserRec user_{};
  ConfigRec config_{};
  BoardConferences board_{config_};
};

TEST_F(AcsConference, LettersSelectRecordsAtSignFirstZLast) {
  WriteConferences({{'@', "%"}, {'A', "S20"}, {'B', "S50"}, {'Y', ""}, {'Z', "%"}});
  EXPECT_FALSE(Eval("C@"));
  EXPECT_TRUE(Eval("CA"));
  EXPECT_FALSE(Eval("CB"));
  EXPECT_TRUE(Eval("CY"));
  EXPECT_FALSE(Eval("CZ"));
  EXPECT_TRUE(Eval("ca"));  // upper-cased before the letter is read
  EXPECT_TRUE(Eval("CM"));  // an empty ConfACS passes
}

TEST_F(AcsConference, ConferenceAcsIsAFullEvaluation) {
  WriteConferences({{'A', "S255"}, {'B', "s 2 0"}, {'C', "S255^"}, {'D', "S0%"}, {'E', "(EB|EA)"}});
  EXPECT_FALSE(Eval("CA"));
  user_.SL = 255;
  EXPECT_TRUE(Eval("CA"));
  user_.SL = 30;
  EXPECT_TRUE(Eval("CB"));
  EXPECT_TRUE(Eval("CC"));        // its own "^"
  EXPECT_FALSE(Eval("CD"));       // its own "%"
  EXPECT_TRUE(Eval("CD|S20"));    // which stays inside it
  EXPECT_FALSE(Eval("!CC"));
  EXPECT_TRUE(Eval("CE"));
  EXPECT_TRUE(Eval("(CA|CE)"));   // inside a group too
}

// A ConfACS can fill its record: 102 characters, here 101 terms, the last
// of which decides. Its prepared form holds exactly that much.
TEST_F(AcsConference, AConfAcsFillingItsRecordIsEvaluatedToItsLastTerm) {
  const std::string whole = std::string(100, 'B') + "GF";  // B tests nothing
  ASSERT_EQ(whole.size(), 102u);
  WriteConferences({{'A', whole}});
  EXPECT_FALSE(Eval("CA"));
  user_.Sex = 'F';
  EXPECT_TRUE(Eval("CA"));

  ConferenceAcs prepared;
  PrepareACS(MakeText(" " + whole + "S255"), prepared);  // spaces are not counted
  EXPECT_EQ(prepared.len, 102);
  EXPECT_EQ(prepared.termCount, 101);
  EXPECT_EQ(std::string(TermText(prepared, prepared.terms[100])), "GF");
}

TEST_F(AcsConference, NestedConditions) {
  WriteConferences({{'A', "CB"}, {'B', "S20"}});
  EXPECT_TRUE(Eval("CA"));
  WriteConferences({{'A', "CB"}, {'B', "S50"}});
  EXPECT_FALSE(Eval("CA"));
  // A chain through all 27 conferences is no cycle.
  ConfAcs chain;
  for (char c = '@'; c < 'Z'; ++c) chain[c] = std::string("C") + static_cast<char>(c + 1);
  chain['Z'] = "S20";
  WriteConferences(chain);
  EXPECT_TRUE(Eval("C@"));
  chain['Z'] = "S50";
  WriteConferences(chain);
  EXPECT_FALSE(Eval("C@"));
}

TEST_F(AcsConference, CyclesFailAtTheRepeatedConference) {
  WriteConferences({{'A', "CA"}});
  EXPECT_FALSE(Eval("CA"));
  WriteConferences({{'A', "CB"}, {'B', "CA"}});
  EXPECT_FALSE(Eval("CA"));
  EXPECT_FALSE(Eval("CB"));
  // Only the condition that closes the cycle fails; the rest fold as usual.
  WriteConferences({{'A', "CB|S20"}, {'B', "CA"}});
  EXPECT_TRUE(Eval("CA"));  // A: (B: A again fails) | S20
  EXPECT_TRUE(Eval("CB"));  // B: A: (B again fails) | S20
  WriteConferences({{'A', "!CB"}, {'B', "CA"}});
  EXPECT_TRUE(Eval("CA"));   // A: not (B: A again fails)
  EXPECT_TRUE(Eval("CB"));   // B: A: not (B again fails)
  EXPECT_FALSE(Eval("!CA"));
}

// The condition closing a cycle fails without asking for the conference
// again: each conference of the cycle is evaluated once.
TEST_F(AcsConference, CycleAsksForEachConferenceOnce) {
  CountingConferences conferences({{'A', "CB"}, {'B', "CC"}, {'C', "CA|S20"}});
  EXPECT_TRUE(EvalWith(conferences, "CA"));  // A: B: C: (A again fails) | S20
  EXPECT_EQ(conferences.asked['A' - '@'], 1);
  EXPECT_EQ(conferences.asked['B' - '@'], 1);
  EXPECT_EQ(conferences.asked['C' - '@'], 1);
  EXPECT_EQ(conferences.TotalAsked(), 3);
  EXPECT_EQ(conferences.loads, 1);
  conferences.ClearCounts();
  conferences.Set({{'A', "CA"}});
  EXPECT_FALSE(EvalWith(conferences, "CA"));
  EXPECT_FALSE(EvalWith(conferences, "CA|CA"));  // the second CA: A's result, false
  EXPECT_EQ(conferences.asked['A' - '@'], 2);    // once in each evaluation
}

// Within one evaluation a conference's first result stands for every later
// C condition naming it: CL&CL evaluates L once.
TEST_F(AcsConference, EachConferenceIsEvaluatedOncePerEvaluation) {
  const ClockReading noon{1995, 6, 10, 12, 0};
  test::SetTestClock(&noon);
  CountingConferences conferences({{'L', "Y0"}});
  EXPECT_TRUE(EvalWith(conferences, "CL&CL"));
  EXPECT_EQ(conferences.asked['L' - '@'], 1);
  EXPECT_EQ(test::TestClockReads(), 1);  // L's Y0 once
  EXPECT_EQ(conferences.loads, 1);

  struct Case {
    const char* acs;
    bool result;
    int askedL;
  };
  const Case cases[] = {
      {"CL&CL&CL", true, 1},
      {"CL!CL", false, 1},       // the second CL is L's true
      {"(CL&CL)", true, 1},      // inside a group
      {"CL&(CL|EB)", true, 1},   // in a group after it
      {"CA&CB&CL", true, 1},     // A and B each name L: L once in all
      {"CA|CL", true, 1},        // CL skipped
      {"CB&CA", true, 1},
      {"S255&CL", false, 0},     // skipped: never asked for
  };
  conferences.Set({{'L', "S20"}, {'A', "CL"}, {'B', "CL&CL"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acs);
    conferences.ClearCounts();
    EXPECT_EQ(EvalWith(conferences, c.acs), c.result);
    EXPECT_EQ(conferences.asked['L' - '@'], c.askedL);
  }
  // A failing result stands too.
  conferences.Set({{'L', "S255"}});
  conferences.ClearCounts();
  EXPECT_FALSE(EvalWith(conferences, "CL|CL|CL"));
  EXPECT_EQ(conferences.asked['L' - '@'], 1);
  EXPECT_TRUE(EvalWith(conferences, "!CL!CL"));
  EXPECT_EQ(conferences.asked['L' - '@'], 2);
}

// The first result stands even where evaluating the conference afresh
// would give another: B's own evaluation decides A inside B's cycle.
TEST_F(AcsConference, FirstResultStandsForLaterConditions) {
  // A: B: not (A again fails) -> B passes, A passes.
  // B: not A: (B again fails) -> A fails, B passes.
  CountingConferences conferences({{'A', "CB"}, {'B', "!CA"}});
  EXPECT_TRUE(EvalWith(conferences, "CA"));
  EXPECT_TRUE(EvalWith(conferences, "CB"));
  EXPECT_TRUE(EvalWith(conferences, "CA&CB"));   // B decided inside A: passes
  EXPECT_FALSE(EvalWith(conferences, "CB&CA"));  // A decided inside B: fails
  EXPECT_TRUE(EvalWith(conferences, "CB!CA"));
  conferences.ClearCounts();
  EXPECT_FALSE(EvalWith(conferences, "CB&CA"));
  EXPECT_EQ(conferences.asked['A' - '@'], 1);
  EXPECT_EQ(conferences.asked['B' - '@'], 1);
  // The same through CONFRENC.DAT.
  WriteConferences({{'A', "CB"}, {'B', "!CA"}});
  EXPECT_TRUE(Eval("CA&CB"));
  EXPECT_FALSE(Eval("CB&CA"));
}

// Results are kept for one evaluation only: the next one evaluates again.
TEST_F(AcsConference, ResultsAreForgottenAfterEachEvaluation) {
  CountingConferences conferences({{'A', "S20"}});
  EXPECT_TRUE(EvalWith(conferences, "CA"));
  conferences.Set({{'A', "S50"}});
  EXPECT_FALSE(EvalWith(conferences, "CA"));
  user_.SL = 50;
  EXPECT_TRUE(EvalWith(conferences, "CA"));
  EXPECT_EQ(conferences.asked['A' - '@'], 3);

  WriteConferences({{'A', "CB"}, {'B', "CA"}});
  EXPECT_FALSE(Eval("CA"));
  WriteConferences({{'A', "CB"}, {'B', ""}});
  EXPECT_TRUE(Eval("CA"));
  EXPECT_TRUE(Eval("CB"));
  EXPECT_TRUE(CheckCondition(MakeText("CA"), Context(board_)));
}

// 27 conferences that each name all the others: every path ends in a
// cycle, and each conference is evaluated once, so the evaluation is quick
// and its result is what the first depth-first path decides.
TEST_F(AcsConference, MeshOfAllConferencesIsEvaluatedOnceEach) {
  struct Case {
    const char* extra;  // after conference Z's own text
    uint8_t sl;
    const char* acs;
    bool result;
  };
  const Case cases[] = {
      {"", 30, "CA", false},  // nothing but C conditions
      {"", 30, "CZ", false},
      {"|S20", 30, "CA", true},   // A, @, B, ..., Y, then Z: S20 passes
      {"|S20", 10, "CA", false},
      {"|S20", 30, "CZ", true},   // every other conference fails first
      {"|S20", 10, "CZ", false},
      {"|S20", 30, "C@&CM&CZ", true},
      {"|S20", 30, "!CA", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.acs) + " with Z's extra \"" + c.extra + "\" at SL " + std::to_string(c.sl));
    const ConfAcs mesh = Mesh(c.extra);
    ASSERT_LE(mesh.at('Z').size(), 102u);  // fits a ConfACS
    user_.SL = c.sl;
    CountingConferences conferences(mesh);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EvalWith(conferences, c.acs), c.result);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(conferences.loads, 1);
    for (int i = 0; i < kConferenceCount; ++i) EXPECT_EQ(conferences.asked[i], 1) << "conference " << i;

    WriteConferences(mesh);
    EXPECT_EQ(Eval(c.acs), c.result);
  }
}

TEST_F(AcsConference, LoadsOncePerEvaluationWhenACIsReached) {
  struct Case {
    const char* acs;
    bool result;
    int loads;
  };
  const Case cases[] = {
      {"CA", true, 1},
      {"CA&CB&CA", true, 1},
      {"C[", false, 1},       // before the letter is looked at
      {"C", false, 1},
      {"CA&C", false, 1},
      {"S255&CA", false, 0},  // skipped
      {"S20|CA", true, 0},
      {"S20", true, 0},
      {"CA^", true, 0},       // decided before any condition
      {"CA%", false, 0},
      {"(CA|CB)", true, 1},
      {"EB|C1", false, 1},
  };
  CountingConferences conferences({{'A', "CB"}, {'B', "S20"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acs);
    conferences.ClearCounts();
    EXPECT_EQ(EvalWith(conferences, c.acs), c.result);
    EXPECT_EQ(conferences.loads, c.loads);
  }
  // Every evaluation loads again.
  conferences.ClearCounts();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(EvalWith(conferences, "CA"));
  EXPECT_EQ(conferences.loads, 3);
}

// BoardConferences reads CONFRENC.DAT at its first Load and keeps it; a
// change is seen from the next Expire on.
TEST_F(AcsConference, BoardConferencesKeepTheFileUntilExpired) {
  WriteConferences({{'A', "S20"}});
  EXPECT_TRUE(EvalKept("CA"));
  WriteConferences({{'A', "S50"}});
  EXPECT_TRUE(EvalKept("CA"));  // still the first reading
  board_.Expire();
  EXPECT_FALSE(EvalKept("CA"));
  // Gone from the disk: what was read is still used.
  test::WriteFile(dir_ / "CONFRENC.DAT", "");
  EXPECT_FALSE(EvalKept("CA"));
  user_.SL = 50;
  EXPECT_TRUE(EvalKept("CA"));
}

TEST_F(AcsConference, BoardConferencesReadNothingUntilLoaded) {
  // No CONFRENC.DAT: constructing, expiring and evaluating without a C
  // condition reads nothing (a read would end the run).
  BoardConferences conferences(config_);
  conferences.Expire();
  EXPECT_TRUE(UserPassesACS(PrepareACS(MakeText("S20")), Context(conferences)));
  EXPECT_FALSE(UserPassesACS(PrepareACS(MakeText("S255&CA")), Context(conferences)));
}

TEST_F(AcsConference, BadLettersFailAfterTheConferencesAreLoaded) {
  CountingConferences conferences({{'@', "S0"}, {'Z', "S0"}});
  for (const char* bad : {"C[", "C?", "C1", "C(", "Ca", "C"}) {
    SCOPED_TRACE(bad);
    conferences.ClearCounts();
    EXPECT_FALSE(CheckCondition(MakeText(bad), Context(conferences)));
    EXPECT_EQ(conferences.loads, 1);  // loaded first
    EXPECT_EQ(conferences.TotalAsked(), 0);
  }
  WriteConferences({{'@', "S0"}, {'Z', "S0"}});
  EXPECT_FALSE(Eval("C"));
  EXPECT_FALSE(Eval("S20&C"));
  EXPECT_FALSE(Eval("C["));
}

TEST_F(AcsConference, SkippedConditionsDoNotTouchAMissingFile) {
  // No CONFRENC.DAT in the directory: a read would end the run.
  EXPECT_FALSE(Eval("S255&CA"));
  EXPECT_FALSE(Eval("S255!CA"));
  EXPECT_TRUE(Eval("S20|CA"));
  EXPECT_FALSE(Eval("S255&(CA|CB)"));
  EXPECT_FALSE(Eval("(S255&CA)"));
  EXPECT_TRUE(Eval("CA^"));
  EXPECT_FALSE(Eval("CA%"));
}

TEST_F(AcsConference, DriveLetterInDataPath) {
  test::ScopedEnv drive("PELORVAN_DRIVE_C", dir_.path().c_str());
  test::WriteFile(dir_ / "TG/DATA/CONFRENC.DAT", ConferenceFile({{'A', "S50"}, {'B', "S20"}}));
  config_.DataPath = MakeText("C:\\TG\\DATA\\");
  EXPECT_FALSE(Eval("CA"));
  EXPECT_TRUE(Eval("CB"));
}

// A conference file that cannot be read: every C condition of that
// evaluation fails, the evaluation runs to its end without reading again,
// and the source keeps the failure for the scan, which ends the run with
// it before the user is ranked.
struct UnreadableCase {
  const char* title;
  const char* acs;
  const char* file;  // CONFRENC.DAT's bytes, or nullptr when it is not there
  bool missingDirectory;
  int code;
  bool passes;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.title; }

class UnreadableConferences : public AcsConference, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableConferences, FailTheConditionAndKeepTheFailure) {
  const UnreadableCase& c = GetParam();
  if (c.file != nullptr) test::WriteFile(dir_ / "CONFRENC.DAT", c.file);
  if (c.missingDirectory) config_.DataPath = MakeText(dir_.path() + "/NOSUCHDIR/");
  EXPECT_EQ(Eval(c.acs), c.passes);
  EXPECT_EQ(board_.failure().code, c.code);
  const std::string where = c.missingDirectory ? dir_.path() + "/NOSUCHDIR/CONFRENC.DAT" : dir_ / "CONFRENC.DAT";
  EXPECT_EQ(FailureLocation(), where);
}

const std::string kShortFile(kConferenceFileSize - 1, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableConferences,
    ::testing::Values(UnreadableCase{"MissingFile", "CA", nullptr, false, 2, false},
                      UnreadableCase{"MissingFileAfterAFailingTerm", "S255|CA", nullptr, false, 2, false},
                      // The evaluation goes on: S0 passes; the run ends all the same.
                      UnreadableCase{"MissingFileBeforeAPassingTerm", "CA|S0", nullptr, false, 2, true},
                      UnreadableCase{"MissingFileInAGroup", "(EB|CA)", nullptr, false, 2, false},
                      UnreadableCase{"BadLetterStillReadsTheFile", "C[", nullptr, false, 2, false},
                      UnreadableCase{"NoLetterStillReadsTheFile", "C", nullptr, false, 2, false},
                      UnreadableCase{"MissingDirectory", "CA", nullptr, true, 3, false},
                      UnreadableCase{"ShortFile", "CA", kShortFile.c_str(), false, 100, false}),
    [](const auto& info) { return std::string(info.param.title); });

// A conference the board rewrites between two blocks is read as it now
// stands from the next Expire on, and as it stood until then; a read of
// the same bytes keeps it as it was.
TEST_F(AcsConference, AConferenceRewrittenIsSeenAtTheNextExpire) {
  user_.SL = 30;
  WriteConferences({{'A', "S20"}});
  EXPECT_TRUE(Eval("CA"));
  WriteConferences({{'A', "S40"}});
  EXPECT_TRUE(EvalKept("CA")) << "the same block: the conferences as read";
  EXPECT_FALSE(Eval("CA"));
  EXPECT_FALSE(Eval("CA"));
  WriteConferences({{'A', "S30|S40"}});
  EXPECT_TRUE(Eval("CA"));
}

// The board may put a new CONFRENC.DAT in place by a rename, or delete
// it, between two blocks: the file the name leads to then is the one read
// from the next Expire on, and a missing one fails there as at the first
// read, at its name.
TEST_F(AcsConference, AConferenceFileRenamedOverOrRemovedIsSeenAtTheNextExpire) {
  user_.SL = 30;
  WriteConferences({{'A', "S20"}});
  EXPECT_TRUE(Eval("CA"));
  test::WriteFile(dir_ / "NEW.DAT", ConferenceFile({{'A', "S40"}}));
  std::filesystem::rename(dir_ / "NEW.DAT", dir_ / "CONFRENC.DAT");
  EXPECT_TRUE(EvalKept("CA")) << "the same block: the conferences as read";
  EXPECT_FALSE(Eval("CA"));
  test::WriteFile(dir_ / "NEW.DAT", ConferenceFile({{'A', "S30"}}));
  std::filesystem::rename(dir_ / "NEW.DAT", dir_ / "CONFRENC.DAT");
  EXPECT_TRUE(Eval("CA"));
  std::filesystem::remove(dir_ / "CONFRENC.DAT");
  EXPECT_FALSE(Eval("CA"));
  EXPECT_EQ(board_.failure().code, 2);
  EXPECT_EQ(FailureLocation(), dir_ / "CONFRENC.DAT");
}

// A file cut short between two blocks is seen at the next Expire; after a
// failure the source reads nothing again, so the first failure stays the
// one the run ends with.
TEST_F(AcsConference, FileCutShortIsSeenAtTheNextExpireAndTheFailureStays) {
  WriteConferences({{'A', "S20"}});
  user_.SL = 30;
  EXPECT_TRUE(Eval("CA"));
  EXPECT_FALSE(board_.failure());
  test::WriteFile(dir_ / "CONFRENC.DAT", "");
  EXPECT_FALSE(Eval("CA"));
  EXPECT_EQ(board_.failure().code, 100);
  WriteConferences({{'A', "S20"}});
  EXPECT_FALSE(Eval("CA"));
  EXPECT_EQ(board_.failure().code, 100);
}

}  // namespace
}  // namespace kavel
