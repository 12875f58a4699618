// Runs on boards whose files work against the program: conferences whose
// conditions name each other in every direction, and a user file that the
// board cuts short while the run reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/board_run.h"
#include "support/support.h"

namespace kavel::test {
namespace {

using BoardChangesTest = BoardRunTest;

// Every conference's ACS names all 27 conferences with "|", except Z's,
// which decides: each conference is evaluated once per user, so the run
// costs the length of the texts, not every path through them.
TEST_F(BoardChangesTest, ConferencesNamingEachOtherFinishAndDecideByTheOneThatDecides) {
  std::string mesh;
  for (char letter = '@'; letter <= 'Z'; ++letter) {
    if (!mesh.empty()) mesh += '|';
    mesh += std::string("C") + letter;
  }
  std::string description;
  for (char letter = '@'; letter < 'Z'; ++letter) description += std::string("conf ") + letter + " " + mesh + "\n";
  description += "conf Z S50\n";
  description += "user name=\"LOW ONE\" sl=10 posts=900\n";
  description += "user name=\"HIGH ONE\" sl=50 posts=100\n";
  description += "user name=\"HIGH TWO\" sl=90 posts=50\n";
  description += "generate 2000 3\n";
  board::Board board;
  std::string error;
  ASSERT_TRUE(board::ParseBoard("datapath C:\\TG\\\n" + description, board, error)) << error;
  for (size_t i = 3; i < board.users.size(); ++i) board.users[i].sl = 20;  // below Z's S50
  MakeBoard(board);
  WriteTemplate("T.TPL", "~PN01 ~PP01, ~PN02 ~PP02, ~PN03\r\n");

  const auto start = std::chrono::steady_clock::now();
  RunResult r = Run(Control("CA", {Pair("T.TPL", "T.BUL")}));
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, PipeGoodRun());
  EXPECT_EQ(Bulletin("T.BUL"), "High One 100, High Two 50, <none>\r\n");
  EXPECT_LT(seconds, 20.0) << "2,003 users through a 27-conference mesh";
}

// The board packs USERS.DAT while the scan reads it: the records it
// counted and can no longer read end the run with 100, and no bulletin is
// written from the half-read file.
TEST_F(BoardChangesTest, UserFileCutShortDuringTheScanEndsTheRunWith100) {
  board::Board board;
  board.dataPath = "C:\\TG\\";
  board::GenerateUsers(board, 65535, 8);
  // Conferences that all name each other make each user's check long
  // enough (some microseconds) for the scan to be caught in the middle;
  // every C fails, and S0 lets every user through.
  for (int i = 0; i < board::kConferenceCount; ++i) {
    for (int j = 0; j < board::kConferenceCount; ++j) {
      if (j == i) continue;
      if (!board.confACS[i].empty()) board.confACS[i] += "|";
      board.confACS[i] += std::string("C") + static_cast<char>('@' + j);
    }
  }
  MakeBoard(board);
  WriteTemplate("T.TPL", "~PN01\r\n");
  WriteFile(Tg("T.BUL"), "last night's bulletin\r\n");
  const std::string slow = "CA|S0";
  const std::string users = Tg("USERS.DAT");

  RunResult r;
  for (int attempt = 0; attempt < 10; ++attempt) {
    RunOptions options;
    options.pauseOn = PipeBanner();
    options.whilePaused = [&] { ASSERT_EQ(truncate(users.c_str(), 694L * 1000 + 300), 0); };
    boardFiles_.clear();  // the test itself changes USERS.DAT
    r = Run(Control(slow, {Pair("T.TPL", "T.BUL")}), options);
    if (r.status != 0) break;
    // The scan ended before the cut: the board and the bulletin as they
    // were, and again.
    MakeBoard(board);
    WriteFile(Tg("T.BUL"), "last night's bulletin\r\n");
  }
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(r.output, PipeBanner() + "Runtime error 100 at C:\\TG\\USERS.DAT.\n");
  EXPECT_EQ(Bulletin("T.BUL"), "last night's bulletin\r\n");
  EXPECT_TRUE(HiddenFiles().empty());
}

}  // namespace
}  // namespace kavel::test
