// A board laid out as on a sysop's machine, for the suites that call the
// record readers in-process: drive C is a fresh temporary directory,
// CONFIG.TG lies in C:\TG\ and CONFRENC.DAT and USERS.DAT in C:\TG\DATA\,
// all written by the board writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bbsfiles/bbsfiles.h"
#include "mkboard/boardwriter.h"
#include "support/failures.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel::test {

class BoardDir : public ResetState {
 protected:
  // Program state zeroed; board_ is a blank board whose DataPath is
  // C:\TG\DATA\. Nothing is written yet.
  void SetUp() override {
    ResetState::SetUp();
    board_.dataPath = "C:\\TG\\DATA\\";
    board_.dataDir = "DATA";
  }

  // Writes board_ into C:\TG\ (the data files into C:\TG\DATA\); a failure
  // fails the test.
  void WriteBoard() {
    std::string error;
    ASSERT_TRUE(board::WriteBoard(board_, root_ / "TG", error)) << error;
  }
  // The host path of C:\TG\DATA\USERS.DAT.
  std::string UsersPath() const { return root_ / "TG/DATA/USERS.DAT"; }
  // Replaces USERS.DAT with `bytes`, as the board may while the run goes on.
  void WriteUsers(const std::string& bytes) { WriteFile(UsersPath(), bytes); }

  // What ReadControlFile does with the board: reads C:\TG\CONFIG.TG, then
  // opens the user file its DataPath names.
  // The first failure comes back.
  Failure OpenBoard() {
    if (Failure failed = ReadSystemConfig(MakeText("C:\\TG\\"))) return failed;
    return OpenUserFile(SysConfig);
  }
  // Reads record `n` as a caller keeps its results: user_ holds the last
  // record read, and a read past the end leaves it as it was.
  Failure Read(int32_t n) {
    std::optional<UserRec> user;
    Failure failed = ReadUser(n, user);
    if (user) user_ = *user;
    return failed;
  }
  // The name in user_.
  std::string Name() const { return std::string(View(user_.Name)); }

  TempDir root_;  // drive C
  ScopedEnv drive_{"PELORVAN_DRIVE_C", root_.path().c_str()};
  board::Board board_;
  UserRec user_{};
};

}  // namespace kavel::test
