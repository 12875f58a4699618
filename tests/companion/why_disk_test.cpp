// kavel why in the test's own process, on the in-memory disk: the user
// file cut short while why reads it, which no run of the real program can
// time. It ends as kavel's own report on standard error, in the run's
// words, with status 1: never the run's status 100, never the run-time
// error line on standard output.
#include <gtest/gtest.h>

#include <string>

#include "companion/commands.h"
#include "mkboard/boardwriter.h"
#include "pc/notes.h"
#include "support/fake_disk.h"
#include "support/reset.h"
#include "support/support.h"

namespace kavel {
namespace {

using test::FakeDisk;

constexpr char kUsers[] = "C:\\TG\\USERS.DAT";

class WhyOnFakeDisk : public test::ResetState {
 protected:
  // Three users, the third the top poster; line 1 lets all of them in.
  void SetUp() override {
    ResetState::SetUp();
    SignNotes("kavel");
    board::Board b;
    b.dataPath = "C:\\TG\\";
    for (const auto& [name, posts] : {std::pair<const char*, uint16_t>{"ANN ARBOR", 5}, {"BOB BAKER", 7},
                                      {"CY CLOPS", 9}}) {
      board::User u;
      u.name = name;
      u.sl = 30;
      u.posts = posts;
      b.users.push_back(u);
    }
    disk_.Put("C:\\TG\\CONFIG.TG", board::ConfigBytes(b));
    disk_.Put("C:\\TG\\CONFRENC.DAT", board::ConferenceBytes(b));
    disk_.Put(kUsers, board::UsersBytes(b));
    disk_.Put("RUN.CTL", "S10\r\nC:\\TG\r\n");
    oneUser_ = board::UsersBytes(b).substr(0, board::kUserSize);
  }
  void TearDown() override {
    SignNotes("pelorvan");
    ResetState::TearDown();
  }

  // Runs `kavel why` with `operands` on the disk; its status, standard
  // output and standard error.
  int Why(std::vector<std::string> operands) {
    companion::Arguments args;
    args.operands = std::move(operands);
    test::FakeDiskInUse use(disk_);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = companion::RunWhy(args);
    output_ = ::testing::internal::GetCapturedStdout();
    errors_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  FakeDisk disk_;
  std::string oneUser_;  // the file cut to its first record
  std::string output_;
  std::string errors_;
};

// The scan ranks all three; then the file is cut to one record, and the
// summary's first ranked user (record 3) is no longer there.
TEST_F(WhyOnFakeDisk, AFileCutShortAfterTheScanIsKavelsOwnReport) {
  disk_.AfterRead(kUsers, [this](int reads) {
    if (reads == 1) disk_.Put(kUsers, oneUser_);
  });
  EXPECT_EQ(Why({"RUN.CTL"}), 1);
  EXPECT_EQ(output_,
            "Scan of RUN.CTL\n"
            "  ACS of line 1: \"S10\"\n"
            "  records 3, deleted 0, failing the ACS 0, offered to the tables 3\n"
            "\n"
            "P  posts: 3 ranked\n");
  // A record cut short is no failed host call, so the run's note maps the
  // name afresh: on this disk, with drive letters of its own, it stands.
  EXPECT_EQ(errors_,
            "kavel: C:\\TG\\USERS.DAT (C:\\TG\\USERS.DAT): disk read error (the file ends inside a record)\n"
            "kavel: the night would end here with \"Runtime error 100 at C:\\TG\\USERS.DAT.\"\n");
}

// The file is cut to one record between the count of its records and the
// reads that look for the name: the user is no longer there to be found.
TEST_F(WhyOnFakeDisk, AFileCutShortWhileTheNameIsLookedForFindsNoOne) {
  disk_.AfterRead(kUsers, [this](int reads) {
    if (reads == 1) disk_.Put(kUsers, oneUser_);
  });
  EXPECT_EQ(Why({"RUN.CTL", "cy clops"}), 1);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_, "kavel: no user cy clops in C:\\TG\\USERS.DAT\n");
}

// Record 3 is counted, the scan ranks it, and then the file is cut to one
// record: the record asked for is said to be gone.
TEST_F(WhyOnFakeDisk, ARecordCutOffAfterTheScanIsSaidToBeGone) {
  disk_.AfterRead(kUsers, [this](int reads) {
    if (reads == 1) disk_.Put(kUsers, oneUser_);
  });
  EXPECT_EQ(Why({"RUN.CTL", "#3"}), 1);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_, "kavel: record 3 is no longer in C:\\TG\\USERS.DAT: the file was cut short while kavel read it\n");
}

// A read of the file that fails outright while why looks for the user.
TEST_F(WhyOnFakeDisk, AReadFaultWhileFindingTheUserIsKavelsOwnReport) {
  disk_.FailAt(FakeDisk::Op::kRead, kUsers, 1, 30);
  EXPECT_EQ(Why({"RUN.CTL", "cy clops"}), 1);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_,
            "kavel: cannot read C:\\TG\\USERS.DAT (C:\\TG\\USERS.DAT): read fault\n"
            "kavel: the night would end here with \"Runtime error 030 at C:\\TG\\USERS.DAT.\"\n");
}

}  // namespace
}  // namespace kavel
