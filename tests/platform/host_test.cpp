// The host's process as the layers above ask for it: the program's path,
// the environment, the clock, parts of a piece of work side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"
#include "support/reset.h"

namespace kavel {
namespace {

using test::ResetState;

TEST_F(ResetState, ProgramPathIsTheRealAbsolutePath) {
  std::string_view path = ProgramPath();
  ASSERT_FALSE(path.empty());
#ifdef _WIN32
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), ":\\");
#else
  EXPECT_EQ(path.front(), '/');
#endif
  EXPECT_NE(path.find("test_platform"), std::string_view::npos);
}

TEST_F(ResetState, GetEnvIsEmptyWhenUnset) {
  EXPECT_EQ(GetEnv("KAVEL_SURELY_NOT_SET"), "");
  EXPECT_NE(GetEnv("PATH"), "");
}

// The host's clock: a date of this century, every field in its range.
TEST(Clock, ReadsTheHostsDateAndTime) {
  const ClockReading now = ReadClock();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.day, 1);
  EXPECT_LE(now.day, 31);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.minute, 59);
}

// Every part runs once, part 0 on the calling thread and every other on
// a thread of its own, all of them at once: each waits, for a while, until
// all have started. More parts than the host runs at once all run too.
TEST(SideBySide, RunsEveryPartOnceAndTheFirstOnTheCallingThread) {
  EXPECT_GE(SideBySideWidth(), 1);
  for (int parts : {1, 2, 4, 40}) {
    SCOPED_TRACE(parts);
    struct Work {
      std::vector<std::atomic<int>> runs;
      std::vector<std::thread::id> threads;
      std::atomic<int> started{0};
      int parts;
    } work{std::vector<std::atomic<int>>(parts), std::vector<std::thread::id>(parts), {}, parts};
    RunSideBySide(
        parts,
        [](void* context, int part) {
          auto& w = *static_cast<Work*>(context);
          ++w.runs[part];
          w.threads[part] = std::this_thread::get_id();
          ++w.started;
          // Side by side: the first few parts meet before any returns.
          const int meeting = w.parts < 4 ? w.parts : 4;
          if (part < meeting) {
            for (int spin = 0; spin < 2000000 && w.started.load() < meeting; ++spin) std::this_thread::yield();
          }
        },
        &work);
    for (int part = 0; part < parts; ++part) EXPECT_EQ(work.runs[part].load(), 1) << part;
    EXPECT_EQ(work.threads[0], std::this_thread::get_id());
    if (parts > 1) {
      EXPECT_NE(work.threads[1], std::this_thread::get_id());
    }
    if (parts > 2) {
      EXPECT_NE(work.threads[1], work.threads[2]);
    }
  }
}

}  // namespace
}  // namespace kavel
