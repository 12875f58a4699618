// The condition letters, each against a user and a configuration set up
// directly in the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "acs/acs.h"
#include "acs/no_conferences.h"
#include "acs/acs_internal.h"
#include "bbsfiles/bbsfiles.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/reset.h"

namespace kavel {
namespace {

// No condition here names a conference.
using test::NoConferences;

class AcsCondition : public test::ResetState {
 protected:
  bool Check(const std::string& condition) {
    return CheckCondition(MakeText(condition),
                          AcsContext{.user = user_, .config = config_, .conferences = conferences_, .readClock = test::ReadTestClock});
  }
  UserRec user_{};
  ConfigRec config_{};
  NoConferences conferences_;
};

TEST_F(AcsCondition, SecurityLevelComparesTheFullNumber) {
  struct Case {
    uint8_t sl;
    const char* condition;
    bool passes;
  };
  const Case cases[] = {
      {0, "S0", true},       {255, "S0", true},
      {0, "S", false},       {255, "S", false},
      {255, "S255", true},   {254, "S255", false},
      {30, "S30", true},     {30, "S31", false},
      {30, "S00030", true},
      {255, "S256", false},  // cut to 8 bits it would be S0
      {255, "S512", false},
      {255, "S2147483647", false},
      {255, "S2147483648", false},  // unreadable
      {255, "S99999999999999999999", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " for SL " + std::to_string(c.sl));
    user_.SL = c.sl;
    EXPECT_EQ(Check(c.condition), c.passes);
  }
}

TEST_F(AcsCondition, TValueIsSigned) {
  struct Case {
    int16_t tvalue;
    const char* condition;
    bool passes;
  };
  const Case cases[] = {
      {0, "T0", true},
      {-1, "T0", false},  // 65535 as stored
      {-32768, "T0", false},  // 32768 as stored
      {32767, "T32767", true},
      {32767, "T32768", false},
      {-1, "T65535", false},  // cut to 16 bits it would be T-1
      {0, "T65536", false},   // cut to 16 bits it would be T0
      {5, "T5", true},
      {4, "T5", false},
      {32767, "T", false},
      {32767, "T2147483648", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " for TValue " + std::to_string(c.tvalue));
    user_.TValue = c.tvalue;
    EXPECT_EQ(Check(c.condition), c.passes);
  }
}

TEST_F(AcsCondition, AgeCountsWholeYearsFromTheBirthday) {
  struct Case {
    ClockReading today;
    const char* birthDate;
    const char* condition;
    bool passes;
  };
  const Case cases[] = {
      {{1995, 6, 9, 12, 0}, "06/10/70", "A24", true},
      {{1995, 6, 9, 12, 0}, "06/10/70", "A25", false},
      {{1995, 6, 10, 12, 0}, "06/10/70", "A25", true},
      {{1995, 6, 10, 12, 0}, "06/10/70", "A26", false},
      {{1995, 6, 15, 12, 0}, "06/10/70", "A25", true},
      {{1995, 5, 31, 12, 0}, "06/10/70", "A24", true},
      {{1995, 5, 31, 12, 0}, "06/10/70", "A25", false},
      {{1995, 7, 1, 12, 0}, "06/10/70", "A25", true},
      {{1996, 1, 1, 12, 0}, "06/10/70", "A25", true},
      {{1996, 1, 1, 12, 0}, "06/10/70", "A26", false},
      {{2024, 3, 1, 0, 0}, "03/01/00", "A124", true},  // year 00 is 1900
      {{2024, 3, 1, 0, 0}, "03/01/00", "A125", false},
      {{1995, 6, 10, 12, 0}, "06/10/70", "A0", true},
      {{1995, 6, 10, 12, 0}, "06/10/70", "A", false},
      {{1995, 6, 10, 12, 0}, "06/10/70", "A65536", false},  // cut to 16 bits: A0
      {{1995, 6, 10, 12, 0}, "06/10/70", "A99999999999", false},
      // A birth year after this year is a negative age: even A0 fails.
      {{1995, 6, 10, 12, 0}, "01/01/96", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/11/95", "A0", false},  // tomorrow, this year
      {{1995, 6, 10, 12, 0}, "06/10/95", "A0", true},   // born today
      // Every part must be two characters StrInt reads.
      {{1995, 6, 10, 12, 0}, "XX/10/70", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/XX/70", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/10/XX", "A0", false},
      {{1995, 6, 10, 12, 0}, "6/10/70", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/1/70", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/10/7", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/10/", "A0", false},
      {{1995, 6, 10, 12, 0}, "06/10", "A0", false},
      {{1995, 6, 10, 12, 0}, "", "A0", false},
      {{1995, 6, 10, 12, 0}, "-1/10/70", "A0", false},  // StrInt's -1
      {{1995, 6, 10, 12, 0}, "06-10-70", "A25", true},    // characters 3 and 6 are not read
      {{1995, 6, 10, 12, 0}, " 6/10/70", "A25", true},    // StrInt skips the space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " born \"" + c.birthDate + "\" on " +
                 std::to_string(c.today.year) + "-" + std::to_string(c.today.month) + "-" +
                 std::to_string(c.today.day));
    test::SetTestClock(&c.today);
    user_.BirthDate = MakeText(c.birthDate);
    EXPECT_EQ(Check(c.condition), c.passes);
  }
}

TEST_F(AcsCondition, TimeOfDayInMinutesSinceMidnight) {
  struct Case {
    uint8_t hour;
    uint8_t minute;
    const char* condition;
    bool passes;
  };
  const Case cases[] = {
      {0, 0, "Y0", true},       {23, 59, "Y0", true},
      {9, 59, "Y600", false},   {10, 0, "Y600", true},
      {9, 59, "Y599", true},    {23, 59, "Y600", true},
      {23, 59, "Y1439", true},  {23, 59, "Y1440", false},
      {0, 0, "Y1440", false},   {0, 0, "Y65536", false},  // cut to 16 bits: Y0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " at " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute));
    const ClockReading now{1995, 6, 10, c.hour, c.minute};
    test::SetTestClock(&now);
    EXPECT_EQ(Check(c.condition), c.passes);
    EXPECT_EQ(test::TestClockReads(), 1);
  }
}

TEST_F(AcsCondition, TimeOfDayWithoutNumberFailsUnread) {
  const ClockReading now{1995, 6, 10, 12, 0};
  test::SetTestClock(&now);
  EXPECT_FALSE(Check("Y"));
  EXPECT_FALSE(Check("Y2147483648"));
  EXPECT_EQ(test::TestClockReads(), 0);
}

// E and F test a 32-letter set, "@" (64) to "_" (95).
TEST_F(AcsCondition, LetterSets) {
  struct Case {
    const char* condition;
    int byte;  // -1: outside the set
    uint8_t mask;
  };
  const Case cases[] = {
      {"@", 0, 0x01}, {"A", 0, 0x02}, {"G", 0, 0x80}, {"H", 1, 0x01}, {"P", 2, 0x01},
      {"Z", 3, 0x04}, {"[", 3, 0x08}, {"_", 3, 0x80},
      {"1", -1, 0},   {"(", -1, 0},   {"?", -1, 0},   {"`", -1, 0},  {"\x80", -1, 0},
      {"", -1, 0},  // the letter alone
  };
  for (const char letter : {'E', 'F'}) {
    for (const Case& c : cases) {
      const std::string condition = std::string(1, letter) + c.condition;
      SCOPED_TRACE(condition);
      uint8_t* set = letter == 'E' ? user_.EFlags : user_.FFlags;
      uint8_t* other = letter == 'E' ? user_.FFlags : user_.EFlags;
      user_ = UserRec{};
      for (int i = 0; i < 4; ++i) other[i] = 0xFF;  // the other set never counts
      EXPECT_FALSE(Check(condition));
      for (int i = 0; i < 4; ++i) set[i] = 0xFF;
      EXPECT_EQ(Check(condition), c.byte >= 0);
      if (c.byte >= 0) {
        set[c.byte] = static_cast<uint8_t>(~c.mask);  // every bit but its own
        EXPECT_FALSE(Check(condition));
        for (int i = 0; i < 4; ++i) set[i] = 0;
        set[c.byte] = c.mask;  // its own bit only
        EXPECT_TRUE(Check(condition));
      }
    }
  }
}

TEST_F(AcsCondition, Sex) {
  struct Case {
    unsigned char sex;
    const char* condition;
    bool passes;
  };
  const Case cases[] = {
      {'F', "GF", true},  {'F', "GM", false}, {'F', "GX", false},
      {'M', "GF", false}, {'M', "GM", true},  {'M', "GX", true}, {'M', "G1", true},
      {'f', "GF", false}, {'m', "GM", false},  // compared exactly
      {0, "GM", false},
      {'M', "G", false},  {'F', "G", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " for sex " + std::string(1, static_cast<char>(c.sex)));
    user_.Sex = c.sex;
    EXPECT_EQ(Check(c.condition), c.passes);
  }
}

TEST_F(AcsCondition, RestrictionLetters) {
  struct Bit {
    char letter;
    int byte;
    uint8_t mask;
  };
  const Bit bits[] = {
      {'L', 0, 0x01}, {'C', 0, 0x02}, {'A', 0, 0x08}, {'*', 0, 0x10}, {'E', 0, 0x20}, {'N', 0, 0x40},
      {'P', 0, 0x80}, {'K', 1, 0x01}, {'M', 1, 0x02}, {'G', 1, 0x04}, {'1', 1, 0x08}, {'2', 1, 0x10},
      {'3', 1, 0x20}, {'4', 1, 0x40}, {'5', 1, 0x80}, {'6', 2, 0x01},
  };
  for (const Bit& set : bits) {
    SCOPED_TRACE(std::string("only R") + set.letter + " set");
    user_ = UserRec{};
    user_.RFlags[set.byte] = set.mask;
    for (const Bit& probe : bits) {
      EXPECT_EQ(Check(std::string("R") + probe.letter), probe.letter == set.letter) << "R" << probe.letter;
    }
  }
  user_.RFlags[0] = user_.RFlags[1] = user_.RFlags[2] = 0xFF;
  for (const char* other : {"RB", "R7", "R@", "R", "R("}) {
    EXPECT_FALSE(Check(other)) << other;
  }
  // Bits that belong to no letter never make one pass.
  user_.RFlags[0] = 0x04;
  user_.RFlags[1] = 0;
  user_.RFlags[2] = 0xFE;
  for (const Bit& probe : bits) EXPECT_FALSE(Check(std::string("R") + probe.letter)) << probe.letter;
}

TEST_F(AcsCondition, PostRatio) {
  struct Case {
    uint16_t posts;
    uint16_t calls;
    uint8_t ratio;
    bool passes;
  };
  const Case cases[] = {
      {5, 10, 50, true},  // equal
      {4, 10, 50, false},
      {6, 10, 50, true},
      {0, 0, 0, true},
      {100, 0, 1, false},  // no calls: no posts per call
      {0, 10, 0, true},
      {65535, 65535, 100, true},
      {65534, 65535, 100, false},
      {65535, 257, 255, true},  // 655.35 per call against 2.55
      {1, 3, 34, false},        // 0.333... against 0.34: exact, no rounding
      {1, 3, 33, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.posts) + " posts, " + std::to_string(c.calls) + " calls, ratio " +
                 std::to_string(c.ratio));
    for (uint8_t& r : config_.PostRatio) r = 255;  // only the entry of the user's SL counts
    user_.SL = 77;
    config_.PostRatio[77] = c.ratio;
    user_.Posts = c.posts;
    user_.Calls = c.calls;
    EXPECT_EQ(Check("VP"), c.passes);
  }
}

TEST_F(AcsCondition, XCodeAndFlags) {
  struct Case {
    const char* condition;
    uint8_t xcode;
    uint8_t flags1;
    bool passes;
  };
  const Case cases[] = {
      {"XT", 0, 0, true},    {"XT", 1, 0, false},
      {"XA", 1, 0, true},    {"XA", 0, 0, false},  {"XA", 3, 0, false},
      {"XV", 2, 0, true},    {"XV", 1, 0, false},
      {"XR", 3, 0, true},    {"XR", 2, 0, false},  {"XR", 0xFF, 0, false},
      {"XI", 0, 0x04, true}, {"XI", 0, 0xFB, false},
      {"XP", 0, 0x10, true}, {"XP", 0, 0xEF, false},
      {"XX", 0, 0xDF, true}, {"XX", 0, 0x20, false},
      {"XL", 0xFF, 0xFF, true}, {"XL", 0, 0, true},
      {"XC", 0xFF, 0xFF, true}, {"XC", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " XCode " + std::to_string(c.xcode) + " Flags1 " +
                 std::to_string(c.flags1));
    user_.XCode = c.xcode;
    user_.Flags1 = c.flags1;
    EXPECT_EQ(Check(c.condition), c.passes);
  }
}

// Letters without a test of their own pass, whatever the user: a user for
// whom every tested condition would fail shows it.
TEST_F(AcsCondition, LettersWithoutATestPass) {
  user_ = UserRec{};
  user_.XCode = 9;
  user_.Flags1 = 0x20;
  for (uint8_t& r : config_.PostRatio) r = 255;
  user_.Calls = 1;
  const char* passing[] = {
      "B",   "B5",  "H",  "H99", "L",   "L1",  "P",   "P2",  "W",   "W3", "M",  "MX", "O",
      "O(",  "D7",  "I",  "J1",  "J",   "K",   "N5",  "Q",   "U",   "Z",  "ZQ", "X5", "V1",
      "V",   "X",   "VK", "VU",  "VPX", "XAA", "XZ",  "5",   "&",   "!",  "|",  ")",  "(",
      "(EB", "\t",  "[",  "\x80", "",
  };
  for (const char* condition : passing) {
    EXPECT_TRUE(Check(condition)) << '"' << condition << '"';
  }
  // The same letters with their tests still fail for this user.
  for (const char* failing : {"VP", "XA", "XT", "XX", "XI", "XP", "XR", "XV", "S1", "T1", "EA", "FA", "GM", "RL"}) {
    EXPECT_FALSE(Check(failing)) << failing;
  }
}

// A and Y consult the clock the context names, not ReadClock.
ClockReading EveningOf1999() { return ClockReading{1999, 12, 31, 23, 0}; }

TEST_F(AcsCondition, ConditionsReadTheContextsClock) {
  const ClockReading morning{1995, 6, 10, 6, 0};
  test::SetTestClock(&morning);
  user_.BirthDate = MakeText("12/31/70");
  const AcsContext context{.user = user_, .config = config_, .conferences = conferences_,
                           .readClock = EveningOf1999};
  EXPECT_TRUE(CheckCondition(MakeText("Y1380"), context));  // 23:00
  EXPECT_FALSE(CheckCondition(MakeText("Y1381"), context));
  EXPECT_TRUE(CheckCondition(MakeText("A29"), context));    // 29 on that day
  EXPECT_FALSE(CheckCondition(MakeText("A30"), context));
  EXPECT_EQ(test::TestClockReads(), 0);
}

}  // namespace
}  // namespace kavel
