// A board of two callers and one template for the runs that write a first
// bulletin and are then refused a second: did the refusal end the run at
// the right name, with the first bulletin complete and no temporary left?
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/board_run.h"

namespace kavel::test {

// The template, and the bulletin it makes on the board (Bob ranks first).
inline const std::string kTemplate = "Top ~PN01 ~PP01\r\n";
inline const std::string kBulletin = "Top Bob 20\r\n";

class TwoBulletinTest : public BoardRunTest {
 protected:
  void SetUp() override {
    MakeBoard("user name=\"ALICE\" sl=30 posts=10 calls=1\nuser name=\"BOB\" sl=30 posts=20 calls=1\n");
    WriteTemplate("T.TPL", kTemplate);
  }

  // The pair list: first C:\TG\FIRST.BUL, which is written, then `bulletin`
  // from the same template.
  static std::string TwoBulletins(const std::string& bulletin) {
    return Control("S10", {Pair("T.TPL", "FIRST.BUL"), "C:\\TG\\T.TPL " + bulletin});
  }

  // The run ended with 5 at `name`, after a complete first bulletin, with no
  // temporary left behind.
  void ExpectRefused(const RunResult& r, const std::string& name) {
    EXPECT_EQ(r.status, 5) << r.output;
    EXPECT_EQ(r.output, PipeBanner() + "Runtime error 005 at " + name + ".\n");
    EXPECT_EQ(Bulletin("FIRST.BUL"), kBulletin) << "the bulletin before is complete";
    EXPECT_TRUE(HiddenFiles().empty()) << HiddenFiles()[0];
  }
};

}  // namespace kavel::test
