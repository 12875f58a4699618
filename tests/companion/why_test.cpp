// kavel why: one user's way through the scan, and the summary of the scan.
#include <gtest/gtest.h>

#include <string>

#include "companion/kavel_fixture.h"

namespace kavel::test {
namespace {

class WhyTest : public KavelTest {
 protected:
  void SetUp() override {
    MakeBoard(R"(
      conf A S30|FV
      user name="ANN ARBOR" alt="ANNIE" sl=40 posts=50 calls=10 downloads=4 uploads=2 downloadk=300 uploadk=100
      user name="BOB BAKER" sl=10 posts=90 calls=30
      user name="CY CLOPS" sl=20 fflags=V posts=20 calls=40 downloads=9 uploads=3 downloadk=90 uploadk=30
      user name="DEE DELETED" sl=90 posts=999 calls=999 flags2=2
    )");
    WriteFile(dir_ / "RUN.CTL", Control("S20CA", {}));
  }
};

TEST_F(WhyTest, RankedUserShowsEveryTermAndHisPlaces) {
  RunResult r = Kavel({"why", "RUN.CTL", "cy clops"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "User #3: Cy Clops\n"
            "  record 3 of 4, SL 20\n"
            "  deleted: no\n"
            "\n"
            "ACS of line 1: \"S20CA\"\n"
            "  and     S20  passes; so far passes\n"
            "  and     CA\n"
            "    enters conference A, ACS \"S30|FV\"\n"
            "      and     S30  fails; so far in conference A fails\n"
            "      or      FV  passes; so far in conference A passes\n"
            "    conference A passes\n"
            "  and     CA  passes; so far passes\n"
            "  result: passes\n"
            "\n"
            "Tables\n"
            "  P posts                             20  place 2 of 2\n"
            "  C calls                             40  place 1 of 2\n"
            "  R posts per call                  0.50  place 2 of 2\n"
            "  D downloads                          9  place 1 of 2\n"
            "  U uploads                            3  place 1 of 2\n"
            "  K kilobytes downloaded              90  place 2 of 2\n"
            "  J kilobytes uploaded                30  place 2 of 2\n"
            "  A downloads per upload            3.00  place 1 of 2\n"
            "  B download K per upload K         3.00  place 2 of 2\n");
}

TEST_F(WhyTest, UserFailingTheAcsShowsTermsNotEvaluatedAndWhatEntryTakes) {
  RunResult r = Kavel({"why", "RUN.CTL", "#2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "User #2: Bob Baker\n"
            "  record 2 of 4, SL 10\n"
            "  deleted: no\n"
            "\n"
            "ACS of line 1: \"S20CA\"\n"
            "  and     S20  fails; so far fails\n"
            "  and     CA  not evaluated: so far fails, and an \"and\" term cannot change that\n"
            "  result: fails: the user is not offered to any table\n"
            "\n"
            "Tables\n"
            "  P posts                             90  not offered to the tables (fails line 1)\n"
            "  C calls                             30  not offered to the tables (fails line 1)\n"
            "  R posts per call                  3.00  not offered to the tables (fails line 1)\n"
            "  D downloads                          0  not offered to the tables (fails line 1)\n"
            "  U uploads                            0  not offered to the tables (fails line 1)\n"
            "  K kilobytes downloaded               0  not offered to the tables (fails line 1)\n"
            "  J kilobytes uploaded                 0  not offered to the tables (fails line 1)\n"
            "  A downloads per upload            0.00  not offered to the tables (fails line 1)\n"
            "  B download K per upload K         0.00  not offered to the tables (fails line 1)\n");
}

TEST_F(WhyTest, DeletedUserIsPassedOverBeforeHisAcs) {
  RunResult r = Kavel({"why", "RUN.CTL", "Dee Deleted"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "User #4: Dee Deleted\n"
            "  record 4 of 4, SL 90\n"
            "  deleted: yes: the scan passes the record over before its ACS\n"
            "\n"
            "Tables\n"
            "  P posts                            999  not offered to the tables (deleted)\n"
            "  C calls                            999  not offered to the tables (deleted)\n"
            "  R posts per call                  1.00  not offered to the tables (deleted)\n"
            "  D downloads                          0  not offered to the tables (deleted)\n"
            "  U uploads                            0  not offered to the tables (deleted)\n"
            "  K kilobytes downloaded               0  not offered to the tables (deleted)\n"
            "  J kilobytes uploaded                 0  not offered to the tables (deleted)\n"
            "  A downloads per upload            0.00  not offered to the tables (deleted)\n"
            "  B download K per upload K         0.00  not offered to the tables (deleted)\n");
}

TEST_F(WhyTest, AliasFindsTheUserInAnyCase) {
  RunResult r = Kavel({"why", "RUN.CTL", "annie"});
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(Lines(r.output)[0], "User #1: Ann Arbor (alias Annie)");
  // Conference A is entered and decided by its first term.
  EXPECT_TRUE(HasLine(r.output, "      or      FV  not evaluated: so far in conference A passes, and an \"or\" term cannot change that")) << r.output;
  EXPECT_TRUE(HasLine(r.output, "  P posts                             50  place 1 of 2")) << r.output;
}

TEST_F(WhyTest, UnknownUserIsAProblemOnStandardError) {
  RunResult r = Kavel({"-c", std::string(KAVEL_KAVEL) + " why RUN.CTL 'NO SUCH' 2>/dev/null"},
                      "", {.program = "/bin/sh"});
  // The shell's run: nothing on standard output.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "");
  RunResult both = Kavel({"why", "RUN.CTL", "#9"});
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.output, At("kavel: no user #9 in {dir}/C/TG/USERS.DAT\n"));
}

// "and not": the condition fails and the ACS passes; the line says both.
TEST_F(WhyTest, EachStepSaysItsEffect) {
  RunResult r = Kavel({"why", "RUN.CTL", "ann arbor"}, Control("!S255|(S90!S10)", {}));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("ACS of line 1: \"!S255|(S90!S10)\"\n"
                          "  and not S255  fails; so far passes\n"
                          "  or      (S90!S10)  not evaluated: so far passes, and an \"or\" term cannot change that\n"
                          "  result: passes\n"),
            std::string::npos)
      << r.output;
  RunResult group = Kavel({"why", "RUN.CTL", "ann arbor"}, Control("S90|(S30!S50)", {}));
  EXPECT_NE(group.output.find("  and     S90  fails; so far fails\n"
                              "  or      (S30!S50)\n"
                              "    and     S30  passes; so far in the group passes\n"
                              "    and not S50  fails; so far in the group passes\n"
                              "  or      (S30!S50)  passes; so far passes\n"
                              "  result: passes\n"),
            std::string::npos)
      << group.output;
}

// A name that is no user's but part of some: those users, to pick from.
TEST_F(WhyTest, APartOfANameSuggestsTheUsersItMatches) {
  const struct {
    const char* name;
    std::string error;
  } kCases[] = {
      {"ann", "kavel: no user ann in {dir}/C/TG/USERS.DAT; did you mean Ann Arbor (#1)?\n"},
      {"E", "kavel: no user E in {dir}/C/TG/USERS.DAT; did you mean Ann Arbor (#1), Bob Baker (#2), "
            "Dee Deleted (#4)?\n"},
      {"zed", "kavel: no user zed in {dir}/C/TG/USERS.DAT\n"},
      {"#0", "kavel: no user #0 in {dir}/C/TG/USERS.DAT\n"},
  };
  for (const auto& c : kCases) {
    RunResult r = Kavel({"why", "RUN.CTL", c.name});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, At(c.error)) << c.name;
  }
}

// A board kavel cannot reach is said as the run says it, drive line too.
TEST_F(WhyTest, AnUnmappedBoardDriveIsSaidInTheRunsWords) {
  RunResult r = Kavel({"why", "RUN.CTL"}, "S10\r\nD:\\TG\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            "kavel: cannot find D:\\TG\\CONFIG.TG (drive D: is not mapped)\n"
            "kavel: drive D: is not mapped: set PELORVAN_DRIVE_D to the directory that stands for D:\n");
}

// Equal values keep the scan's order: in B both have 3.00 and Ann, the
// lower record, stays first.
TEST_F(WhyTest, SummaryCountsTheScanAndShowsTheTopThree) {
  RunResult r = Kavel({"why", "RUN.CTL"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "Scan of RUN.CTL\n"
            "  ACS of line 1: \"S20CA\"\n"
            "  records 4, deleted 1, failing the ACS 1, offered to the tables 2\n"
            "\n"
            "P  posts: 2 ranked\n"
            "  1. Ann Arbor                                      50  (#1)\n"
            "  2. Cy Clops                                       20  (#3)\n"
            "\n"
            "C  calls: 2 ranked\n"
            "  1. Cy Clops                                       40  (#3)\n"
            "  2. Ann Arbor                                      10  (#1)\n"
            "\n"
            "R  posts per call: 2 ranked\n"
            "  1. Ann Arbor                                    5.00  (#1)\n"
            "  2. Cy Clops                                     0.50  (#3)\n"
            "\n"
            "D  downloads: 2 ranked\n"
            "  1. Cy Clops                                        9  (#3)\n"
            "  2. Ann Arbor                                       4  (#1)\n"
            "\n"
            "U  uploads: 2 ranked\n"
            "  1. Cy Clops                                        3  (#3)\n"
            "  2. Ann Arbor                                       2  (#1)\n"
            "\n"
            "K  kilobytes downloaded: 2 ranked\n"
            "  1. Ann Arbor                                     300  (#1)\n"
            "  2. Cy Clops                                       90  (#3)\n"
            "\n"
            "J  kilobytes uploaded: 2 ranked\n"
            "  1. Ann Arbor                                     100  (#1)\n"
            "  2. Cy Clops                                       30  (#3)\n"
            "\n"
            "A  downloads per upload: 2 ranked\n"
            "  1. Cy Clops                                     3.00  (#3)\n"
            "  2. Ann Arbor                                    2.00  (#1)\n"
            "\n"
            "B  download K per upload K: 2 ranked\n"
            "  1. Ann Arbor                                    3.00  (#1)\n"
            "  2. Cy Clops                                     3.00  (#3)\n");
}

// With a full table, entry takes more than place 50's value.
using WhyFullTableTest = KavelTest;

TEST_F(WhyFullTableTest, UnrankedUserNeedsMoreThanPlaceFifty) {
  std::string description;
  for (int i = 0; i < 50; ++i)
    description += "user name=\"USER " + std::to_string(i) + "\" posts=" + std::to_string(100 + i) + "\n";
  description += "user name=\"LATE COMER\" posts=100 calls=1\n";
  MakeBoard(description);
  RunResult r = Kavel({"why", "RUN.CTL", "late comer"}, Control("", {}));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(HasLine(r.output, "  P posts                            100  not ranked; to enter: more than 100 (place 50's value)"))
      << r.output;
  EXPECT_TRUE(HasLine(r.output, "  C calls                              1  place 1 of 1")) << r.output;
  EXPECT_TRUE(HasLine(r.output, "  D downloads                          0  not ranked: 0 or less never takes a place"))
      << r.output;
  EXPECT_TRUE(HasLine(r.output, "  no terms: passes for everyone")) << r.output;
}

}  // namespace
}  // namespace kavel::test
