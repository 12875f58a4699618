// Faults on the real program: board files missing, unreadable, cut short,
// of odd sizes, directories or read-only; bulletins that cannot be written
// or fail midway; Ctrl-Break during a long scan. Every case checks the exit
// status, the one line that reports the failure, and that nothing is lost:
// the board's files unchanged, earlier bulletins byte-identical and no
// temporary (hidden) file left where a bulletin was being written.
//
// Drive C is a temporary directory: the board in C:\TG\ (data in
// C:\TG\DATA\), templates in C:\TPL\, bulletins in C:\OUT\.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>  // std::hash
#include <sstream>
#include <string>
#include <vector>

#include "e2e/launched.h"
#include "mkboard/boardwriter.h"
#include "support/notes_check.h"
#include "support/run.h"
#include "support/support.h"
#include "support/unprivileged.h"
#include "support/vt.h"

namespace kavel::test {
namespace {

namespace fs = std::filesystem;

const std::string kErrorMark = "\xE2\x96\xA0 ERROR   - ";  // "■ ERROR   - "
const std::string kBannerTitle = "KAVEL v1.00 - Telegard Top Users Bulletin Generator";

// The small board ranks Alice and Bob; Carol's SL keeps her out of "S10"
// and, through conference A's ACS, out of "CA" too.
const std::string kTemplate = "Top ~PN01 ~PP01, then ~PN02 ~PP02, ~PN03\r\n";
const std::string kRanked = "Top Bob 20, then Alice 10, <none>\r\n";
const std::string kNobodyRanked = "Top <none> 0, then <none> 0, <none>\r\n";
const std::string kEarlier = "EARLIER BULLETIN, KEPT WHOLE\r\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LastLine(const std::string& output) {
  std::vector<std::string> lines = Lines(output);
  return lines.empty() ? std::string() : lines.back();
}

// Every entry under `dir` with its type, permission bits, size, time of
// last change and (up to a megabyte, beyond which the time of change is
// evidence enough) a digest of its bytes: equal states mean nothing was
// written, created, removed or touched.
std::string TreeState(const std::string& dir) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  std::ostringstream out;
  for (const fs::path& path : entries) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    out << fs::relative(path, dir).string() << " mode=" << std::oct << st.st_mode << std::dec
        << " size=" << st.st_size << " mtime=" << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) out << " bytes#" << std::hash<std::string>{}(ReadFile(path));
    out << '\n';
  }
  return out.str();
}

// Names in `dir` that start with "." (the temporaries of created files).
std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> hidden;
  for (const std::string& name : ListDir(dir))
    if (name[0] == '.') hidden.push_back(name);
  return hidden;
}

void SetMode(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

// Who a run is started as. Runs that must meet file permissions run as the
// nobody user through setpriv when the tests run as root (root reads and
// writes whatever it likes), and as the tester otherwise.
enum class As { kTester, kUnprivileged };

// A board of three users, a template and an earlier bulletin, all under a
// temporary drive C.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.dataPath = "C:\\TG\\DATA\\";
    board_.dataDir = "DATA";
    board_.confACS['A' - '@'] = "S10";
    board_.users = {User("ALICE", 30, 10), User("BOB", 30, 20), User("CAROL", 5, 99)};
    std::string error;
    ASSERT_TRUE(board::WriteBoard(board_, C("TG"), error)) << error;
    WriteFile(C("TPL/T.TPL"), kTemplate);
    WriteFile(C("OUT/T.BUL"), kEarlier);
    WriteControl("S10", {"C:\\TPL\\T.TPL C:\\OUT\\T.BUL"});
    OpenToEveryone(root_.path());
    GiveToRunner(C("OUT"));
  }
  void TearDown() override { OpenToEveryone(root_.path()); }

  static board::User User(const char* name, uint8_t sl, uint16_t posts) {
    board::User u;
    u.name = name;
    u.sl = sl;
    u.posts = posts;
    u.calls = 7;
    return u;
  }

  // A path on drive C.
  std::string C(const std::string& relative) const { return root_ / ("c/" + relative); }

  void WriteControl(const std::string& acs, const std::vector<std::string>& pairs) {
    std::string text = acs + "\r\nC:\\TG\\\r\n";
    for (const std::string& pair : pairs) text += pair + "\r\n";
    WriteFile(root_ / "TG.CTL", text);
    chmod((root_ / "TG.CTL").c_str(), 0644);
  }

  RunResult Run(As as, RunOptions options = {}) {
    options.cwd = root_.path();
    options.env.push_back({"PELORVAN_DRIVE_C", root_ / "c"});
    std::vector<std::string> args = {"TG.CTL"};
    if (as == As::kUnprivileged) RunUnprivileged(args, options);
    // Standard error apart from the screen, through a pipe: only notes.
    if (!options.terminal) options.separateStderr = true;
    RunResult r = RunProgram(args, options);
    if (options.separateStderr) ExpectOnlyNotes(r.errors);
    return r;
  }

  TempDir root_;
  board::Board board_;
};

// A run-time error's note on standard error names the failed operation,
// the file as the error line does, its host path and the reason for the
// code: "pelorvan: cannot open C:\TG\DATA\USERS.DAT (/...): file not found".
void ExpectErrorNote(const RunResult& r, int status, const std::string& errorLine) {
  const std::string lead = "Runtime error ";
  if (status == 1 || errorLine.rfind(lead, 0) != 0) return;
  const std::string name = errorLine.substr(lead.size() + 7, errorLine.size() - lead.size() - 8);
  const std::string reason = status == 2     ? "file not found"
                             : status == 3   ? "path not found"
                             : status == 5   ? "access denied"
                             : status == 100 ? "disk read error"
                             : status == 101 ? "disk write error"
                                             : "?";
  const std::string note = "pelorvan: cannot ";
  const size_t at = r.errors.rfind(note);
  ASSERT_NE(at, std::string::npos) << "no note of the error:\n" << r.errors;
  const std::string line = r.errors.substr(at, r.errors.find('\n', at) - at);
  EXPECT_NE(line.find(" " + name + " (/"), std::string::npos) << line;
  EXPECT_NE(line.find("): " + reason), std::string::npos) << line;
}

// Checks how a run ended: `status`, and for a failure its one line, shown
// alone when the run ended before the banner. Status 1 is FatalError's help
// screen, `errorLine` its message.
void ExpectEnding(const RunResult& r, int status, const std::string& errorLine, bool banner) {
  EXPECT_EQ(r.status, status) << r.output;
  if (status != 1) {
    EXPECT_EQ(r.output.find(kBannerTitle) != std::string::npos, banner) << r.output;
  }
  if (status == 0) {
    EXPECT_TRUE(r.output.ends_with("Done.\n\n")) << r.output;
    return;
  }
  EXPECT_EQ(r.output.find("Done."), std::string::npos) << r.output;
  ExpectErrorNote(r, status, errorLine);
  if (status == 1) {
    EXPECT_EQ(LastLine(r.output), kErrorMark + errorLine);
  } else if (banner) {
    EXPECT_TRUE(r.output.ends_with("\n\n" + errorLine + "\n")) << r.output;
  } else {
    EXPECT_EQ(r.output, errorLine + "\n") << "nothing is shown but the error line";
  }
}

// --- The control file. ---

// A control file the search finds but the open refuses is a failed file
// operation, not a FatalError: its own code and line, before the banner.
TEST_F(FaultTest, AnUnreadableControlFileEndsWithItsCode) {
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(true);
  SetMode(root_ / "TG.CTL", 0);
  RunResult r = Run(As::kUnprivileged);
  ExpectEnding(r, 5, "Runtime error 005 at TG.CTL.", false);
  EXPECT_EQ(ReadFile(C("OUT/T.BUL")), kEarlier);
}

// --- The bulletin's directory. ---

// A shared bulletin folder with the sticky bit, holding another user's
// bulletin that everyone may write: the rename that would replace it is
// the file's owner's (or the folder's) to make, so the run refuses it when
// it creates the bulletin, before a byte is written, and says why; the
// bulletin keeps its bytes and nothing is left beside it.
TEST_F(FaultTest, AnotherUsersBulletinInAStickyFolderIsRefusedAtItsCreation) {
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(true);
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder and the bulletin to other users";
  ASSERT_EQ(chown(C("OUT").c_str(), 0, 0), 0);
  SetMode(C("OUT"), 01777);
  ASSERT_EQ(chown(C("OUT/T.BUL").c_str(), 4242, 4242), 0);
  SetMode(C("OUT/T.BUL"), 0666);
  RunResult r = Run(As::kUnprivileged);
  ExpectEnding(r, 5, "Runtime error 005 at C:\\OUT\\T.BUL.", true);
  EXPECT_NE(r.errors.find("pelorvan: cannot create C:\\OUT\\T.BUL ("), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("): access denied: the file is another user's, in a directory with the sticky bit (mode "
                          "+t), where only its owner or the directory's may replace it\n"),
            std::string::npos)
      << r.errors;
  EXPECT_EQ(ReadFile(C("OUT/T.BUL")), kEarlier);
  EXPECT_EQ(ListDir(C("OUT")), std::vector<std::string>{"T.BUL"});
}

// Yesterday's bulletins are closed on threads of their own behind the run
// (on a disk), and a board of 9,000 users is scanned in parts side by side
// (Bob, the top poster, is its last record); with no thread to be had
// (ulimit -u 1: the run is its user's only process) each bulletin is
// closed and each part scanned in the run, and every bulletin is still
// replaced with the same ranking. The run is made as a user of its own,
// which no other test runs as: the limit counts every process of the user,
// and other tests run as nobody beside this one.
TEST_F(FaultTest, WithNoThreadToBeHadEveryBulletinIsStillReplaced) {
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(true);
  if (geteuid() != 0) GTEST_SKIP() << "the tester's own processes count against ulimit -u";
  constexpr uid_t kAlone = 65533;
  board_.users = {User("ALICE", 30, 10), User("CAROL", 5, 99)};
  board_.users.resize(8999, User("NO POSTS", 30, 0));
  board_.users.push_back(User("BOB", 30, 20));
  std::string error;
  ASSERT_TRUE(board::WriteBoard(board_, C("TG"), error)) << error;
  for (const char* name : {"OUT/A.BUL", "OUT/B.BUL", "OUT/C.BUL"}) WriteFile(C(name), kEarlier);
  for (const char* name : {"OUT", "OUT/A.BUL", "OUT/B.BUL", "OUT/C.BUL"})
    ASSERT_EQ(lchown(C(name).c_str(), kAlone, kAlone), 0) << name;
  WriteControl("S10", {"C:\\TPL\\T.TPL C:\\OUT\\A.BUL", "C:\\TPL\\T.TPL C:\\OUT\\B.BUL",
                       "C:\\TPL\\T.TPL C:\\OUT\\C.BUL"});
  RunOptions options{.cwd = root_.path(), .separateStderr = true, .processLimit = 1, .program = kSetpriv};
  options.env.push_back({"PELORVAN_DRIVE_C", root_ / "c"});
  const std::string alone = std::to_string(kAlone);
  RunResult r = RunProgram({"--reuid=" + alone, "--regid=" + alone, "--clear-groups", PelorvanPath(), "TG.CTL"},
                           options);
  ExpectOnlyNotes(r.errors);
  ExpectEnding(r, 0, "", true);
  for (const char* name : {"OUT/A.BUL", "OUT/B.BUL", "OUT/C.BUL"}) EXPECT_EQ(ReadFile(C(name)), kRanked) << name;
  EXPECT_TRUE(HiddenFiles(C("OUT")).empty()) << HiddenFiles(C("OUT"))[0];
}

// --- The board's files. ---

struct BoardFault {
  const char* title;
  const char* acs;
  void (*spoil)(const std::string& c);  // given drive C's directory
  As as;
  int status;
  const char* message;   // the error line, or FatalError's message for status 1
  bool banner;           // shown before the run ended
  const char* bulletin;  // what T.BUL holds afterwards; nullptr: the earlier one
};

void PrintTo(const BoardFault& fault, std::ostream* os) { *os << fault.title; }

void Remove(const std::string& path) { ASSERT_TRUE(fs::remove_all(path) > 0) << path; }
void Resize(const std::string& path, uintmax_t size) { fs::resize_file(path, size); }
void Append(const std::string& path, const std::string& bytes) { WriteFile(path, ReadFile(path) + bytes); }
void ReplaceByDirectory(const std::string& path) {
  Remove(path);
  ASSERT_TRUE(fs::create_directory(path)) << path;
}

class BoardFaultTest : public FaultTest, public ::testing::WithParamInterface<BoardFault> {};

TEST_P(BoardFaultTest, EndsWithItsCodeAndLosesNothing) {
  const BoardFault& fault = GetParam();
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(fault.as == As::kUnprivileged);
  WriteControl(fault.acs, {"C:\\TPL\\T.TPL C:\\OUT\\T.BUL"});
  fault.spoil(C(""));
  const std::string board = TreeState(C("TG"));

  RunResult r = Run(fault.as);
  ExpectEnding(r, fault.status, fault.message ? fault.message : "", fault.banner);
  EXPECT_EQ(ReadFile(C("OUT/T.BUL")), fault.bulletin ? fault.bulletin : kEarlier);
  EXPECT_EQ(TreeState(C("TG")), board) << "the board's files are only read";
  EXPECT_TRUE(HiddenFiles(C("OUT")).empty()) << HiddenFiles(C("OUT"))[0];
}

const char kConfig[] = "TG/CONFIG.TG";
const char kConferences[] = "TG/DATA/CONFRENC.DAT";
const char kUsers[] = "TG/DATA/USERS.DAT";
const char kConfigError[] = "Couldn't find C:\\TG\\CONFIG.TG";

INSTANTIATE_TEST_SUITE_P(
    Missing, BoardFaultTest,
    ::testing::Values(
        BoardFault{"Config", "S10", [](const std::string& c) { Remove(c + kConfig); }, As::kTester, 1,
                   kConfigError, false, nullptr},
        BoardFault{"Users", "S10", [](const std::string& c) { Remove(c + kUsers); }, As::kTester, 2,
                   "Runtime error 002 at C:\\TG\\DATA\\USERS.DAT.", false, nullptr},
        BoardFault{"DataDirectory", "S10", [](const std::string& c) { Remove(c + "TG/DATA"); }, As::kTester,
                   3, "Runtime error 003 at C:\\TG\\DATA\\USERS.DAT.", false, nullptr},
        // Read at the first C condition, after the banner...
        BoardFault{"ConferencesAtACondition", "CA", [](const std::string& c) { Remove(c + kConferences); },
                   As::kTester, 2, "Runtime error 002 at C:\\TG\\DATA\\CONFRENC.DAT.", true, nullptr},
        // ... and never opened without one.
        BoardFault{"ConferencesWithoutACondition", "S10",
                   [](const std::string& c) { Remove(c + kConferences); }, As::kTester, 0, nullptr, true,
                   kRanked.c_str()}),
    [](const auto& info) { return info.param.title; });

INSTANTIATE_TEST_SUITE_P(
    Unreadable, BoardFaultTest,
    ::testing::Values(
        BoardFault{"Config", "S10", [](const std::string& c) { SetMode(c + kConfig, 0); }, As::kUnprivileged,
                   5, "Runtime error 005 at C:\\TG\\CONFIG.TG.", false, nullptr},
        BoardFault{"Users", "S10", [](const std::string& c) { SetMode(c + kUsers, 0); }, As::kUnprivileged, 5,
                   "Runtime error 005 at C:\\TG\\DATA\\USERS.DAT.", false, nullptr},
        BoardFault{"ConferencesAtACondition", "CA", [](const std::string& c) { SetMode(c + kConferences, 0); },
                   As::kUnprivileged, 5, "Runtime error 005 at C:\\TG\\DATA\\CONFRENC.DAT.", true, nullptr},
        BoardFault{"ConferencesWithoutACondition", "S10",
                   [](const std::string& c) { SetMode(c + kConferences, 0); }, As::kUnprivileged, 0, nullptr,
                   true, kRanked.c_str()},
        // A data directory the user may not walk into.
        BoardFault{"DataDirectory", "S10", [](const std::string& c) { SetMode(c + "TG/DATA", 0); },
                   As::kUnprivileged, 5, "Runtime error 005 at C:\\TG\\DATA\\USERS.DAT.", false, nullptr},
        // A board directory closed the same way hides CONFIG.TG from the
        // directory search: the run's own test reports it missing.
        BoardFault{"BoardDirectory", "S10", [](const std::string& c) { SetMode(c + "TG", 0); },
                   As::kUnprivileged, 1, kConfigError, false, nullptr}),
    [](const auto& info) { return info.param.title; });

INSTANTIATE_TEST_SUITE_P(
    CutShort, BoardFaultTest,
    ::testing::Values(
        BoardFault{"ConfigOneByte", "S10", [](const std::string& c) { Resize(c + kConfig, 7075); },
                   As::kTester, 100, "Runtime error 100 at C:\\TG\\CONFIG.TG.", false, nullptr},
        BoardFault{"ConfigToNothing", "S10", [](const std::string& c) { Resize(c + kConfig, 0); }, As::kTester,
                   100, "Runtime error 100 at C:\\TG\\CONFIG.TG.", false, nullptr},
        BoardFault{"ConferencesOneByteAtACondition", "CA",
                   [](const std::string& c) { Resize(c + kConferences, 2780); }, As::kTester, 100,
                   "Runtime error 100 at C:\\TG\\DATA\\CONFRENC.DAT.", true, nullptr},
        BoardFault{"ConferencesToNothingAtACondition", "CA",
                   [](const std::string& c) { Resize(c + kConferences, 0); }, As::kTester, 100,
                   "Runtime error 100 at C:\\TG\\DATA\\CONFRENC.DAT.", true, nullptr},
        BoardFault{"ConferencesOneByteWithoutACondition", "S10",
                   [](const std::string& c) { Resize(c + kConferences, 2780); }, As::kTester, 0, nullptr, true,
                   kRanked.c_str()}),
    [](const auto& info) { return info.param.title; });

// A part of a record is not a record: the scan never reads it, so a user
// whose posts lie inside the part is not ranked.
std::string PartOfAUser() {
  board::User u;
  u.name = "DAVE";
  u.sl = 200;
  u.posts = 5000;
  return board::UserBytes(u).substr(0, 600);
}

INSTANTIATE_TEST_SUITE_P(
    OddSizes, BoardFaultTest,
    ::testing::Values(
        BoardFault{"UsersWithATrailingPartRecord", "S10",
                   [](const std::string& c) { Append(c + kUsers, PartOfAUser()); }, As::kTester, 0, nullptr,
                   true, kRanked.c_str()},
        BoardFault{"UsersShorterThanOneRecord", "S10", [](const std::string& c) { Resize(c + kUsers, 693); },
                   As::kTester, 0, nullptr, true, kNobodyRanked.c_str()},
        BoardFault{"UsersEmpty", "CA", [](const std::string& c) { Resize(c + kUsers, 0); }, As::kTester, 0,
                   nullptr, true, kNobodyRanked.c_str()},
        // Past their records the files are not read: bytes there change nothing.
        BoardFault{"ConfigLongerThanItsRecord", "S10",
                   [](const std::string& c) { Append(c + kConfig, std::string(3000, '\xFF')); }, As::kTester, 0,
                   nullptr, true, kRanked.c_str()},
        BoardFault{"ConferencesLongerThanTheirRecords", "CA",
                   [](const std::string& c) { Append(c + kConferences, std::string(500, '\x07')); },
                   As::kTester, 0, nullptr, true, kRanked.c_str()}),
    [](const auto& info) { return info.param.title; });

INSTANTIATE_TEST_SUITE_P(
    Directories, BoardFaultTest,
    ::testing::Values(
        // The directory search for CONFIG.TG finds ordinary files only.
        BoardFault{"Config", "S10", [](const std::string& c) { ReplaceByDirectory(c + kConfig); }, As::kTester,
                   1, kConfigError, false, nullptr},
        BoardFault{"Users", "S10", [](const std::string& c) { ReplaceByDirectory(c + kUsers); }, As::kTester, 5,
                   "Runtime error 005 at C:\\TG\\DATA\\USERS.DAT.", false, nullptr},
        BoardFault{"ConferencesAtACondition", "CA",
                   [](const std::string& c) { ReplaceByDirectory(c + kConferences); }, As::kTester, 5,
                   "Runtime error 005 at C:\\TG\\DATA\\CONFRENC.DAT.", true, nullptr}),
    [](const auto& info) { return info.param.title; });

// The tool only reads the board: files and directories that refuse writing
// do not matter.
void MakeBoardReadOnly(const std::string& c) {
  for (const char* file : {kConfig, kConferences, kUsers}) SetMode(c + file, 0444);
  for (const char* dir : {"TG/DATA", "TG"}) SetMode(c + dir, 0555);
}

INSTANTIATE_TEST_SUITE_P(
    ReadOnly, BoardFaultTest,
    ::testing::Values(BoardFault{"WholeBoard", "CA", MakeBoardReadOnly, As::kUnprivileged, 0, nullptr, true,
                                 kRanked.c_str()},
                      BoardFault{"WholeBoardWithoutACondition", "S10", MakeBoardReadOnly, As::kUnprivileged, 0,
                                 nullptr, true, kRanked.c_str()}),
    [](const auto& info) { return info.param.title; });

// --- Bulletins that cannot be written. ---

// 300 lines of 61 characters: 18,900 bytes of bulletin.
const std::string kBigLine = std::string(61, 'B');
std::string BigTemplate() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += kBigLine + "\r\n";
  return text;
}

struct FullDisk {
  const char* title;
  long limit;  // RLIMIT_FSIZE in bytes
  int status;
};

void PrintTo(const FullDisk& c, std::ostream* os) { *os << c.title; }

class FullDiskTest : public FaultTest, public ::testing::WithParamInterface<FullDisk> {
 protected:
  void SetUp() override {
    FaultTest::SetUp();
    WriteFile(C("TPL/BIG.TPL"), BigTemplate());
    WriteFile(C("OUT/BIG.BUL"), kEarlier);
    WriteControl("S10", {"C:\\TPL\\T.TPL C:\\OUT\\T.BUL", "C:\\TPL\\BIG.TPL C:\\OUT\\BIG.BUL"});
  }
};

// The disk fills while the second bulletin is written (a file-size limit,
// SIGXFSZ ignored, so the write fails with EFBIG or comes up short): the
// run ends with 101 at it, the first bulletin stays as completed, the
// second keeps its earlier content and its temporary is gone.
TEST_P(FullDiskTest, SecondBulletinFailsAndIsKept) {
  const FullDisk& c = GetParam();
  if (UnderLauncher() && c.status != 0) GTEST_SKIP() << kNoFullDiskUnderLauncher;
  const std::string board = TreeState(C("TG"));
  RunResult r = Run(As::kTester, {.fileSizeLimit = c.limit});
  ExpectEnding(r, c.status, "Runtime error 101 at C:\\OUT\\BIG.BUL.", true);
  EXPECT_EQ(ReadFile(C("OUT/T.BUL")), kRanked) << "completed before the disk filled";
  EXPECT_EQ(ReadFile(C("OUT/BIG.BUL")), c.status == 0 ? BigTemplate() : kEarlier);
  EXPECT_EQ(ListDir(C("OUT")), (std::vector<std::string>{"BIG.BUL", "T.BUL"})) << "no temporary left";
  EXPECT_EQ(TreeState(C("TG")), board);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDiskTest,
    ::testing::Values(
        // The first buffer of 8,192 bytes is written short.
        FullDisk{"FirstWriteShort", 100, 101},
        // The first buffer fills the limit exactly; the next write fails.
        FullDisk{"SecondWriteRefused", 8192, 101},
        FullDisk{"SecondWriteShort", 8193, 101},
        // Only the last bytes, written when the bulletin is closed, fail.
        FullDisk{"LastByteAtClose", 300 * 63 - 1, 101},
        // The whole bulletin fits: the limit is what made the others fail.
        FullDisk{"ExactlyRoomEnough", 300 * 63, 0}),
    [](const auto& info) { return info.param.title; });

TEST_F(FaultTest, NoRoomEvenForTheFirstBulletin) {
  if (UnderLauncher()) GTEST_SKIP() << kNoFullDiskUnderLauncher;
  WriteFile(C("TPL/BIG.TPL"), BigTemplate());
  WriteFile(C("OUT/BIG.BUL"), kEarlier);
  GiveToRunner(C("OUT"));
  WriteControl("S10", {"C:\\TPL\\T.TPL C:\\OUT\\T.BUL", "C:\\TPL\\BIG.TPL C:\\OUT\\BIG.BUL"});
  const std::string board = TreeState(C("TG"));
  RunResult r = Run(As::kTester, {.fileSizeLimit = 0});
  ExpectEnding(r, 101, "Runtime error 101 at C:\\OUT\\T.BUL.", true);
  EXPECT_EQ(ReadFile(C("OUT/T.BUL")), kEarlier);
  EXPECT_EQ(ReadFile(C("OUT/BIG.BUL")), kEarlier);
  EXPECT_EQ(ListDir(C("OUT")), (std::vector<std::string>{"BIG.BUL", "T.BUL"}));
  EXPECT_EQ(TreeState(C("TG")), board);
}

struct BulletinFault {
  const char* title;
  const char* target;                     // the second pair's bulletin
  const char* file;                       // its host path on drive C
  void (*prepare)(const std::string& c);  // given drive C's directory
  As as;
  int status;
};

void PrintTo(const BulletinFault& fault, std::ostream* os) { *os << fault.title; }

class BulletinFaultTest : public FaultTest, public ::testing::WithParamInterface<BulletinFault> {};

// The second bulletin cannot be created: the run ends with the code of the
// refusal at its name, the first bulletin stays as completed, and the
// directory of the second is as it was: its earlier version untouched,
// nothing created in it.
TEST_P(BulletinFaultTest, EndsAtTheBulletinAndKeepsTheEarlierOnes) {
  const BulletinFault& fault = GetParam();
  SKIP_UNLESS_UNPRIVILEGED_POSSIBLE(fault.as == As::kUnprivileged);
  WriteControl("S10", {"C:\\TPL\\T.TPL C:\\OUT\\T.BUL", std::string("C:\\TPL\\T.TPL ") + fault.target});
  fault.prepare(C(""));
  const std::string dir = fs::path(C(fault.file)).parent_path();
  const std::string before = fs::exists(dir) ? TreeState(dir) : "";
  const std::string board = TreeState(C("TG"));

  RunResult r = Run(fault.as);
  char line[128];
  snprintf(line, sizeof line, "Runtime error %03d at %s.", fault.status, fault.target);
  ExpectEnding(r, fault.status, line, true);
  EXPECT_EQ(ReadFile(C("OUT/T.BUL")), kRanked);
  if (fs::exists(dir)) {
    // The first bulletin, completed in the same directory, is the one change allowed.
    if (dir != C("OUT")) {
      EXPECT_EQ(TreeState(dir), before);
    }
    EXPECT_TRUE(HiddenFiles(dir).empty());
    if (fs::is_regular_file(C(fault.file))) {
      EXPECT_EQ(ReadFile(C(fault.file)), kEarlier);
    }
  }
  EXPECT_TRUE(HiddenFiles(C("OUT")).empty());
  EXPECT_EQ(TreeState(C("TG")), board);
}

void WriteEarlier(const std::string& path, mode_t mode) {
  WriteFile(path, kEarlier);
  // Written by root, the file is not the nobody user's.
  SetMode(path, mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BulletinFaultTest,
    ::testing::Values(
        BulletinFault{"DirectoryMissing", "C:\\NOWHERE\\T.BUL", "NOWHERE/T.BUL", [](const std::string&) {},
                      As::kTester, 3},
        BulletinFault{"DirectoryNotWritable", "C:\\RO\\T.BUL", "RO/T.BUL",
                      [](const std::string& c) {
                        WriteEarlier(c + "RO/T.BUL", 0666);
                        SetMode(c + "RO", 0555);
                      },
                      As::kUnprivileged, 5},
        // In a directory the user may write, a bulletin he may not write is
        // not replaced, although a rename could.
        BulletinFault{"BulletinNotWritable", "C:\\OUT\\MINE.BUL", "OUT/MINE.BUL",
                      [](const std::string& c) { WriteEarlier(c + "OUT/MINE.BUL", 0444); }, As::kUnprivileged, 5},
        BulletinFault{"BulletinIsADirectory", "C:\\OUT\\DIR.BUL", "OUT/DIR.BUL",
                      [](const std::string& c) { ASSERT_TRUE(fs::create_directory(c + "OUT/DIR.BUL")); },
                      As::kTester, 5}),
    [](const auto& info) { return info.param.title; });

// --- Ctrl-Break. ---

// A board of 65,535 users and an ACS with a C condition, so that the scan
// rereads CONFRENC.DAT for every user and takes a while. The last user has
// more posts than any other: the bulletin shows him only when the scan went
// through to the end.
class BreakTest : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    board::Board b;
    b.dataPath = "C:\\TG\\DATA\\";
    b.dataDir = "DATA";
    b.confACS['A' - '@'] = "S10";
    board::GenerateUsers(b, 65534, 7);
    for (board::User& u : b.users) u.posts = std::min<uint16_t>(u.posts, 65534);
    board::User last;
    last.name = "ZZ TOP";
    last.sl = 255;
    last.posts = 65535;
    b.users.push_back(last);
    std::string error;
    ASSERT_TRUE(board::WriteBoard(b, *root_ / "c/TG", error)) << error;
    WriteFile(*root_ / "c/TPL/T.TPL", "Top ~PN01 ~PP01\r\n");
    WriteFile(*root_ / "TG.CTL", "CA\r\nC:\\TG\\\r\nC:\\TPL\\T.TPL C:\\OUT\\T.BUL\r\n");
    board_ = new std::string(TreeState(*root_ / "c/TG"));
  }
  static void TearDownTestSuite() {
    delete board_;
    delete root_;
  }

  static TempDir* root_;
  static std::string* board_;
};

TempDir* BreakTest::root_ = nullptr;
std::string* BreakTest::board_ = nullptr;

// SIGINT once the banner is complete (its last write ends the box with an
// empty line): the scan goes on to its end and the bulletin is written whole,
// as no write to the screen comes between; the closing message's write
// meets the break and shows "^C" in its place, with status 255.
TEST_P(BreakTest, EndsAtTheNextScreenWriteWithNothingHalfWritten) {
  const bool terminal = GetParam();
  if (terminal && UnderLauncher()) GTEST_SKIP() << kNoTerminalUnderLauncher;
  ASSERT_NE(root_, nullptr);
  WriteFile(*root_ / "c/OUT/T.BUL", kEarlier);
  const std::string bannerEnd = terminal ? "\xE2\x96\x80\r\r\n\r\r\n" : "\xE2\x96\x80\n\n";
  RunResult r = RunProgram({"TG.CTL"}, {.cwd = root_->path(),
                                        .env = {{"PELORVAN_DRIVE_C", *root_ / "c"}},
                                        .terminal = terminal,
                                        .interruptOn = bannerEnd});
  EXPECT_EQ(r.status, 255) << r.output;
  EXPECT_NE(r.output.find(kBannerTitle), std::string::npos);
  EXPECT_EQ(r.output.find("Done."), std::string::npos) << r.output;
  if (terminal) {
    VtScreen screen = Replay(r.output);
    EXPECT_EQ(screen.RowText(7), "^C");
    EXPECT_EQ(screen.RowText(8), "");
    EXPECT_EQ(screen.row, 8);
  } else {
    EXPECT_TRUE(r.output.ends_with(bannerEnd + "^C\n")) << r.output;
  }
  EXPECT_EQ(ReadFile(*root_ / "c/OUT/T.BUL"), "Top Zz Top 65535\r\n");
  EXPECT_EQ(ListDir(*root_ / "c/OUT"), std::vector<std::string>{"T.BUL"}) << "no temporary left";
  EXPECT_EQ(TreeState(*root_ / "c/TG"), *board_);
}

INSTANTIATE_TEST_SUITE_P(Output, BreakTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Terminal" : "Pipe"; });

}  // namespace
}  // namespace kavel::test
