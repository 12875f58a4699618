// The C condition: CONFRENC.DAT reread at every C, the conference's own
// ACS evaluated by the same evaluator, cycles between conferences stopped,
// and skipped C conditions never touching the file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "acs/acs.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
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

bool Eval(const std::string& acs) { return EvalACS(MakeText(acs)); }

class AcsConference : public test::ResetState {
 protected:
  void SetUp() override {
    ResetState::SetUp();
    CurUser.SL = 30;
    CurUser.Sex = 'M';
    CurUser.EFlags[0] = 0x02;  // EA
    SysConfig.DataPath = MakeText(dir_.path() + "/");
  }
  void WriteConferences(const ConfAcs& acs) {
    test::WriteFile(dir_ / "CONFRENC.DAT", ConferenceFile(acs));
  }
  test::TempDir dir_;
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
  CurUser.SL = 255;
  EXPECT_TRUE(Eval("CA"));
  CurUser.SL = 30;
  EXPECT_TRUE(Eval("CB"));
  EXPECT_TRUE(Eval("CC"));        // its own "^"
  EXPECT_FALSE(Eval("CD"));       // its own "%"
  EXPECT_TRUE(Eval("CD|S20"));    // which stays inside it
  EXPECT_FALSE(Eval("!CC"));
  EXPECT_TRUE(Eval("CE"));
  EXPECT_TRUE(Eval("(CA|CE)"));   // inside a group too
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

TEST_F(AcsConference, RepeatedSiblingsAreNoCycle) {
  WriteConferences({{'L', "S20"}, {'A', "CB&CB"}, {'B', "S20"}});
  EXPECT_TRUE(Eval("CL&CL"));
  EXPECT_TRUE(Eval("CA"));
  // Both CL are evaluated: L reads the clock once each time.
  WriteConferences({{'L', "Y0"}});
  const ClockReading noon{1995, 6, 10, 12, 0};
  SetFakeClock(&noon);
  EXPECT_TRUE(Eval("CL&CL"));
  EXPECT_EQ(ClockReadCount(), 2);
}

TEST_F(AcsConference, GuardIsClearAfterEachEvaluation) {
  WriteConferences({{'A', "CB"}, {'B', "CA"}});
  EXPECT_FALSE(Eval("CA"));
  WriteConferences({{'A', "CB"}, {'B', ""}});
  EXPECT_TRUE(Eval("CA"));
  EXPECT_TRUE(Eval("CB"));
  EXPECT_TRUE(CheckCondition(MakeText("CA")));
}

TEST_F(AcsConference, ReadsTheFileAgainAtEveryCondition) {
  WriteConferences({{'A', "S20"}});
  EXPECT_TRUE(Eval("CA"));
  WriteConferences({{'A', "S50"}});
  EXPECT_FALSE(Eval("CA"));
  EXPECT_EQ(std::string(View(Conferences[1].ConfACS)), "S50");
}

TEST_F(AcsConference, BadLettersFailAfterTheFileIsRead) {
  WriteConferences({{'@', "S0"}, {'Z', "S0"}});
  for (const char* bad : {"C[", "C?", "C1", "C(", "Ca", "C"}) {
    SCOPED_TRACE(bad);
    Conferences[0] = ConferenceRec{};
    EXPECT_FALSE(CheckCondition(MakeText(bad)));
    EXPECT_EQ(std::string(View(Conferences[0].ConfACS)), "S0");  // read first
  }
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
  SysConfig.DataPath = MakeText("C:\\TG\\DATA\\");
  EXPECT_FALSE(Eval("CA"));
  EXPECT_TRUE(Eval("CB"));
}

using AcsConferenceDeathTest = AcsConference;

TEST_F(AcsConferenceDeathTest, EvaluatedConditionOnAMissingFileEndsTheRun) {
  EXPECT_EXIT(Eval("S255|CA"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(Eval("CA"), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(Eval("(EB|CA)"), ::testing::ExitedWithCode(2), "");
}

TEST_F(AcsConferenceDeathTest, BadLetterStillReadsTheFile) {
  EXPECT_EXIT(Eval("C["), ::testing::ExitedWithCode(2), "");
  EXPECT_EXIT(Eval("C"), ::testing::ExitedWithCode(2), "");
}

TEST_F(AcsConferenceDeathTest, MissingDirectoryEndsTheRunWithCode3) {
  SysConfig.DataPath = MakeText(dir_.path() + "/NOSUCHDIR/");
  EXPECT_EXIT(Eval("CA"), ::testing::ExitedWithCode(3), "");
}

TEST_F(AcsConferenceDeathTest, ShortFileEndsTheRunWithCode100) {
  test::WriteFile(dir_ / "CONFRENC.DAT", std::string(kConferenceFileSize - 1, '\0'));
  EXPECT_EXIT(Eval("CA"), ::testing::ExitedWithCode(100), "");
}

}  // namespace
}  // namespace kavel
