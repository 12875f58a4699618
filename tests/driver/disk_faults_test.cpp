// Whole runs, in the test's own process, against an in-memory disk that
// fails exactly where a case says: a denied open, a read or write fault, a
// full disk, a user file that shrinks between two reads. Each ends the run
// with its DOS code at the file's name, and the disk as the run leaves it
// shows that no bulletin was half-written: the bulletins before the fault
// are complete, the rest keep their earlier bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "mkboard/boardwriter.h"
#include "pc/screen.h"
#include "support/fake_disk.h"
#include "support/reset.h"
#include "support/run_ends.h"

namespace kavel {
namespace {

using test::FakeDisk;
using Op = FakeDisk::Op;

// Matches an output that holds every one of `parts`, in any order: the
// screen's buffer and the disk's report reach standard error in either.
// (A matcher, not a regular expression: GoogleTest's own on Windows has no
// groups or alternatives.)
class HoldsAll : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit HoldsAll(std::vector<std::string> parts) : parts_(std::move(parts)) {}
  bool MatchAndExplain(const std::string& output, ::testing::MatchResultListener*) const override {
    for (const std::string& part : parts_)
      if (output.find(part) == std::string::npos) return false;
    return true;
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "holds";
    for (const std::string& part : parts_) *os << " [" << part << "]";
  }

 private:
  std::vector<std::string> parts_;
};

constexpr char kUsers[] = "C:\\TG\\USERS.DAT";
constexpr char kConferences[] = "C:\\TG\\CONFRENC.DAT";

// 300 users (two read-ahead blocks), record 250 the top poster.
std::string UserFile(int count = 300) {
  board::Board b;
  for (int i = 0; i < count; ++i) {
    board::User u;
    u.name = "USER " + std::to_string(i);
    u.sl = 30;
    u.posts = static_cast<uint16_t>(i == 250 ? 9000 : i);
    b.users.push_back(u);
  }
  return board::UsersBytes(b);
}

// CONFRENC.DAT with conference A's ACS `acs`.
std::string Conferences(const char* acs) {
  board::Board b;
  b.confACS['A' - '@'] = acs;
  return board::ConferenceBytes(b);
}

// The disk a run leaves, as the death test's last line: the bulletins.
void ShowBulletins(const FakeDisk& disk) {
  std::fprintf(stderr, "A.BUL=[%s] B.BUL=[%s]\n", disk.Get("C:\\TG\\A.BUL").c_str(),
               disk.Get("C:\\TG\\B.BUL").c_str());
}

struct DiskFault {
  const char* title;
  const char* acs;
  std::function<void(FakeDisk&)> arrange;
  int status;
  const char* line;       // the run-time error line
  const char* bulletins;  // ShowBulletins as the run ends
};

void PrintTo(const DiskFault& c, std::ostream* os) { *os << c.title; }

class DiskFaultRun : public test::ResetState, public ::testing::WithParamInterface<DiskFault> {
 protected:
  void SetUp() override {
    ResetState::SetUp();
    board::Board b;
    b.dataPath = "C:\\TG\\";
    b.confACS['A' - '@'] = "S20";
    disk_.Put("C:\\TG\\CONFIG.TG", board::ConfigBytes(b));
    disk_.Put(kConferences, Conferences("S20"));
    disk_.Put(kUsers, UserFile());
    disk_.Put("C:\\TG\\A.TPL", "Top poster: ~PN01\r\n");
    disk_.Put("C:\\TG\\B.TPL", "Second: ~PN02\r\nThird: ~PN03\r\n");
    disk_.Put("C:\\TG\\A.BUL", "old A");
    disk_.Put("C:\\TG\\B.BUL", "old B");
  }
  void Control(const char* acs) {
    disk_.Put("RUN.CTL", std::string(acs) + "\r\nC:\\TG\r\nC:\\TG\\A.TPL C:\\TG\\A.BUL\r\n"
                                            "C:\\TG\\B.TPL C:\\TG\\B.BUL\r\n");
  }

  FakeDisk disk_;
};

TEST_P(DiskFaultRun, EndsAtTheFileWithItsCodeAndNoHalfWrittenBulletin) {
  const DiskFault& c = GetParam();
  Control(c.acs);
  c.arrange(disk_);
  disk_.WhenRunEnds(ShowBulletins);
  const char* argv[] = {"PELORVAN", "RUN.CTL", nullptr};
  // The screen's last line and the disk's state.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        InitScreen(MirrorMode::kText);
        UseHostFiles(&disk_);
        RunPelorvan(2, argv);
      },
      ::testing::ExitedWithCode(c.status),
      ::testing::Matcher<const std::string&>(new HoldsAll({c.line, c.bulletins})));
}

const char kBothOld[] = "A.BUL=[old A] B.BUL=[old B]";
const char kOnlyAWritten[] = "A.BUL=[Top poster: User 250\r\n] B.BUL=[old B]";
// Conference A shut to every user of the second block (SL 30).
const char kSecondBlockFailsCA[] = "A.BUL=[Top poster: User 250\r\n] B.BUL=[Second: User 255\r\nThird: User 254\r\n]";

// CONFRENC.DAT changed by the board after its read for the first block.
std::function<void(FakeDisk&)> AfterFirstConferenceRead(std::function<void(FakeDisk&)> change) {
  return [change](FakeDisk& d) {
    d.AfterRead(kConferences, [&d, change](int reads) {
      if (reads == 1) change(d);
    });
  };
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DiskFaultRun,
    ::testing::Values(
        DiskFault{"Complete", "S10", [](FakeDisk&) {}, 0, "Done.\n",
                  "A.BUL=[Top poster: User 250\r\n] B.BUL=[Second: User 299\r\nThird: User 298\r\n]"},
        DiskFault{"UserFileDenied", "S10", [](FakeDisk& d) { d.FailAt(Op::kOpen, kUsers, 1, 5); }, 5,
                  "Runtime error 005 at C:\\TG\\USERS.DAT.", kBothOld},
        DiskFault{"UserFileReadFaultInTheSecondBlock", "S10",
                  [](FakeDisk& d) { d.FailAt(Op::kRead, kUsers, 2, 30); }, 30,
                  "Runtime error 030 at C:\\TG\\USERS.DAT.", kBothOld},
        DiskFault{"UserFileShrinksDuringTheScan", "S10",
                  [](FakeDisk& d) {
                    d.AfterRead(kUsers, [&d](int reads) {
                      if (reads == 1) d.Put(kUsers, UserFile(100));
                    });
                  },
                  100, "Runtime error 100 at C:\\TG\\USERS.DAT.", kBothOld},
        DiskFault{"RankedUserGoneBeforeItsToken", "S10",
                  [](FakeDisk& d) {
                    d.AfterRead("C:\\TG\\A.TPL", [&d](int reads) {
                      if (reads == 1) d.Put(kUsers, UserFile(10));
                    });
                  },
                  100, "Runtime error 100 at C:\\TG\\USERS.DAT.", kBothOld},
        DiskFault{"ConferenceFileReadFault", "S10&CA",
                  [](FakeDisk& d) { d.FailAt(Op::kRead, kConferences, 1, 30); }, 30,
                  "Runtime error 030 at C:\\TG\\CONFRENC.DAT.", kBothOld},
        DiskFault{"ConferenceFileMissing", "S10&CA", [](FakeDisk& d) { d.Remove(kConferences); }, 2,
                  "Runtime error 002 at C:\\TG\\CONFRENC.DAT.", kBothOld},
        // The board changes CONFRENC.DAT between the two blocks of the scan:
        // the second block reads it as it then is, however it was changed.
        DiskFault{"ConferenceFileRenamedOverBetweenBlocks", "S10&CA",
                  AfterFirstConferenceRead([](FakeDisk& d) { d.Replace(kConferences, Conferences("S50")); }), 0,
                  "Done.\n", kSecondBlockFailsCA},
        DiskFault{"ConferenceFileRewrittenInPlaceBetweenBlocks", "S10&CA",
                  AfterFirstConferenceRead([](FakeDisk& d) { d.Put(kConferences, Conferences("S50")); }), 0,
                  "Done.\n", kSecondBlockFailsCA},
        DiskFault{"ConferenceFileDeletedBetweenBlocks", "S10&CA",
                  AfterFirstConferenceRead([](FakeDisk& d) { d.Remove(kConferences); }), 2,
                  "Runtime error 002 at C:\\TG\\CONFRENC.DAT.", kBothOld},
        DiskFault{"ConferenceFileDeniedBetweenBlocks", "S10&CA",
                  AfterFirstConferenceRead([](FakeDisk& d) { d.Deny(kConferences); }), 5,
                  "Runtime error 005 at C:\\TG\\CONFRENC.DAT.", kBothOld},
        DiskFault{"ConferenceFileCutShortBetweenBlocks", "S10&CA",
                  AfterFirstConferenceRead([](FakeDisk& d) { d.Replace(kConferences, "short"); }), 100,
                  "Runtime error 100 at C:\\TG\\CONFRENC.DAT.", kBothOld},
        DiskFault{"ConferenceFileReadFaultInTheSecondBlock", "S10&CA",
                  [](FakeDisk& d) { d.FailAt(Op::kRead, kConferences, 2, 30); }, 30,
                  "Runtime error 030 at C:\\TG\\CONFRENC.DAT.", kBothOld},
        DiskFault{"TemplateReadFault", "S10", [](FakeDisk& d) { d.FailAt(Op::kRead, "C:\\TG\\B.TPL", 1, 30); },
                  30, "Runtime error 030 at C:\\TG\\B.TPL.", kOnlyAWritten},
        DiskFault{"BulletinWriteFault", "S10", [](FakeDisk& d) { d.FailAt(Op::kWrite, "C:\\TG\\B.BUL", 2, 29); },
                  29, "Runtime error 029 at C:\\TG\\B.BUL.", kOnlyAWritten},
        DiskFault{"DiskFullInTheSecondBulletin", "S10", [](FakeDisk& d) { d.SetFreeSpace(40); }, 101,
                  "Runtime error 101 at C:\\TG\\B.BUL.", kOnlyAWritten},
        DiskFault{"BulletinFailsAtClose", "S10", [](FakeDisk& d) { d.FailAt(Op::kClose, "C:\\TG\\B.BUL", 1, 101); },
                  101, "Runtime error 101 at C:\\TG\\B.BUL.", kOnlyAWritten},
        DiskFault{"BulletinDirectoryDenied", "S10",
                  [](FakeDisk& d) { d.FailAt(Op::kOpen, "C:\\TG\\A.BUL", 1, 5); }, 5,
                  "Runtime error 005 at C:\\TG\\A.BUL.", kBothOld}),
    [](const auto& info) { return info.param.title; });

}  // namespace
}  // namespace kavel
