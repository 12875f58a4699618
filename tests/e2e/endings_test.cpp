// A run ended from outside while it writes a bulletin (a cron or systemd
// timeout, a hang-up, a quit key): the process ends by that same signal,
// the bulletin being written keeps its earlier bytes, the bulletins before
// it are complete, and no temporary file is left anywhere.
#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/board_run.h"
#include "e2e/launched.h"
#include "support/support.h"

namespace kavel::test {
namespace {

// Whether process `pid` reads `reading` in `dir` and holds another file
// open there that is not one of `known`: a temporary, named
// (".BIG.BUL.x3F9aQ") or unnamed (shown as "#<inode> (deleted)").
bool WritesTemporaryIn(int pid, const std::string& dir, const std::string& reading,
                       const std::vector<std::string>& known) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool found = false;
  bool reads = false;
  while (dirent* entry = readdir(d)) {
    char target[4096];
    const std::string link = fds + "/" + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    if (path.rfind(dir, 0) != 0) continue;
    const std::string name = path.substr(dir.size());
    reads = reads || name == reading;
    bool isKnown = name == reading;
    for (const auto& k : known) isKnown = isKnown || name == k;
    if (!isKnown && name.find('/') == std::string::npos) found = true;
  }
  closedir(d);
  return reads && found;
}

struct Ending {
  const char* title;
  int signal;
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.title; }

class EndingSignal : public BoardRunTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingSignal, EndsByItWithTheEarlierBulletinKeptAndNoTemporaryLeft) {
  if (UnderLauncher()) GTEST_SKIP() << kNoEndingSignalUnderLauncher;
  MakeBoard("user name=\"BOB\" sl=30 posts=20 calls=1\n");
  WriteTemplate("T.TPL", "Top ~PN01 ~PP01\r\n");
  // Long enough that the run is seen in the middle of writing it.
  std::string big;
  for (int i = 0; i < 40000; ++i) big += std::string(150, 'x') + " ~PN01\r\n";
  WriteTemplate("BIG.TPL", big);
  WriteFile(Tg("BIG.BUL"), "yesterday");

  const std::string tg = Tg("");
  RunOptions options;
  options.signal = GetParam().signal;
  options.signalWhen = [&](int pid) {
    return WritesTemporaryIn(pid, tg, "BIG.TPL", {"USERS.DAT", "T.TPL", "FIRST.BUL"});
  };
  RunResult r = Run(Control("S10", {Pair("T.TPL", "FIRST.BUL"), Pair("BIG.TPL", "BIG.BUL")}), options);

  ASSERT_TRUE(r.signalled) << "the run ended before it was seen writing BIG.BUL: " << r.output;
  EXPECT_EQ(r.status, 128 + GetParam().signal) << r.output;
  EXPECT_EQ(Bulletin("FIRST.BUL"), "Top Bob 20\r\n");
  EXPECT_EQ(Bulletin("BIG.BUL"), "yesterday");
  EXPECT_TRUE(HiddenFiles().empty()) << HiddenFiles()[0];
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(Ending{"Term", SIGTERM}, Ending{"HangUp", SIGHUP},
                                           Ending{"Quit", SIGQUIT}, Ending{"Alarm", SIGALRM}),
                         [](const auto& info) { return info.param.title; });

}  // namespace
}  // namespace kavel::test
