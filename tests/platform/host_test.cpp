// The host's process as the layers above ask for it: the program's path,
// the environment, the clock, parts of a piece of work side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/side_threads.h"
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

// The crew keeps its threads: a second piece of work runs its parts on the
// threads the first one's parts ran on, none made anew.
TEST(SideBySide, ASecondPieceOfWorkRunsOnTheSameThreads) {
  struct Work {
    std::thread::id threads[4];
  } first, second;
  auto note = [](void* context, int part) { static_cast<Work*>(context)->threads[part] = std::this_thread::get_id(); };
  RunSideBySide(4, note, &first);
  RunSideBySide(4, note, &second);
  std::vector<std::thread::id> before(first.threads + 1, first.threads + 4);
  for (int part = 1; part < 4; ++part) {
    EXPECT_NE(std::find(before.begin(), before.end(), second.threads[part]), before.end()) << part;
  }
}

// A job runs on a thread of its own and WaitSideJob returns only once it
// has; with every thread of the crew busy (at most kCrewSize; fewer when
// others hold some), a job is refused and nothing runs, until one is
// waited for, and then that thread takes the next.
TEST(SideJobs, EachRunsOnceAndAFullCrewRefusesTheNext) {
  struct Job {
    std::atomic<bool>* release;
    std::atomic<int> runs{0};
    std::atomic<bool> returned{false};
    std::thread::id thread;
  };
  std::atomic<bool> release{false};
  std::vector<Job> jobs(kCrewSize + 1);
  for (Job& job : jobs) job.release = &release;
  auto run = [](void* argument) {
    Job& job = *static_cast<Job*>(argument);
    job.thread = std::this_thread::get_id();
    ++job.runs;
    while (!job.release->load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    job.returned = true;
  };
  std::vector<SideJob> started;
  size_t refused = jobs.size();
  for (size_t i = 0; i < jobs.size(); ++i) {
    SideJob job = StartSideJob(run, &jobs[i]);
    if (!job) {
      refused = i;
      break;
    }
    started.push_back(job);
  }
  EXPECT_GE(started.size(), 1u);
  ASSERT_LT(refused, jobs.size()) << "a crew of more than kCrewSize threads";
  Job& late = jobs[refused];
  EXPECT_EQ(late.runs.load(), 0);
  release = true;
  WaitSideJob(started[0]);
  EXPECT_TRUE(jobs[0].returned.load());
  EXPECT_NE(jobs[0].thread, std::this_thread::get_id());
  SideJob again = StartSideJob(run, &late);
  EXPECT_TRUE(again);
  WaitSideJob(again);
  if (again) {
    EXPECT_TRUE(late.returned.load());
    EXPECT_EQ(late.thread, jobs[0].thread);
  }
  for (size_t i = 1; i < started.size(); ++i) {
    WaitSideJob(started[i]);
    EXPECT_TRUE(jobs[i].returned.load()) << i;
  }
  for (size_t i = 0; i < started.size(); ++i) EXPECT_EQ(jobs[i].runs.load(), 1) << i;
}

// EndCrew ends the idle threads and leaves one whose job is under way (its
// starter may be about to end the process); the crew makes threads again
// for the next piece of work.
TEST(SideJobs, EndCrewEndsTheIdleAndLeavesAJobUnderWay) {
  auto count = [](void* context, int) { ++*static_cast<std::atomic<int>*>(context); };
  std::atomic<int> runs{0};
  RunSideBySide(4, count, &runs);
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  struct Held {
    std::atomic<bool>* release;
    std::atomic<bool>* returned;
  } held{&release, &returned};
  SideJob job = StartSideJob(
      [](void* argument) {
        auto& h = *static_cast<Held*>(argument);
        while (!h.release->load()) std::this_thread::yield();
        *h.returned = true;
      },
      &held);
  ASSERT_TRUE(job);
  EndCrew();  // returns although the job has not
  EXPECT_FALSE(returned.load());
  release = true;
  WaitSideJob(job);
  EXPECT_TRUE(returned.load());
  EndCrew();
  RunSideBySide(4, count, &runs);
  EXPECT_EQ(runs.load(), 8);
}

// A side thread can use most of its kSideStackBytes of stack (the thread
// library keeps a little for itself), and a thread started again on the
// same SideThread, after the first has been joined, runs on the same stack
// where the backend keeps one.
TEST(SideThreads, AThreadHasItsWholeStackAndTheNextOnTheSameOneAgain) {
  // A sanitizer's threads get stacks of its own size, with room it uses.
  if (!kMayKeepSideStacks) GTEST_SKIP() << "a sanitizer's build: the thread library places every stack";
  struct Seen {
    uintptr_t deepest = 0;  // addresses, not pointers: the frame is gone
    uintptr_t shallowest = 0;
  };
  Seen seen[2];
  SideThread thread{};
  thread.run = [](void* argument) {
    auto& s = *static_cast<Seen*>(argument);
    unsigned char fill[kSideStackBytes * 3 / 4];
    volatile unsigned char* bytes = fill;
    for (size_t i = 0; i < sizeof fill; i += 512) bytes[i] = static_cast<unsigned char>(i);
    s.deepest = reinterpret_cast<uintptr_t>(fill);
    s.shallowest = reinterpret_cast<uintptr_t>(fill + sizeof fill);
  };
  for (Seen& s : seen) {
    thread.argument = &s;
    ASSERT_TRUE(StartSideThread(thread));
    JoinSideThread(thread);
    ASSERT_NE(s.deepest, 0u);
  }
#ifndef _WIN32
  ASSERT_NE(thread.stack, nullptr);
  const uintptr_t low = reinterpret_cast<uintptr_t>(thread.stack);
  for (const Seen& s : seen) {
    EXPECT_GE(s.deepest, low);
    EXPECT_LE(s.shallowest, low + kSideStackBytes);
  }
  EXPECT_EQ(seen[0].deepest, seen[1].deepest);
#endif
}

#ifndef _WIN32
// A child made by fork has none of its parent's side threads: the crew it
// inherits makes its own, so a piece of work in the child runs every part
// instead of waiting for ever on a thread that is not there, and a job its
// parent had under way (a closing thread's, say) is not waited for.
TEST(SideBySide, AForkedChildRunsItsPartsOnThreadsOfItsOwn) {
  auto count = [](void* context, int) { ++*static_cast<std::atomic<int>*>(context); };
  std::atomic<int> parentRuns{0};
  RunSideBySide(4, count, &parentRuns);  // the crew now has idle threads
  ASSERT_EQ(parentRuns.load(), 4);
  std::atomic<bool> release{false};
  SideJob held = StartSideJob(
      [](void* flag) {
        while (!static_cast<std::atomic<bool>*>(flag)->load()) std::this_thread::yield();
      },
      &release);
  ASSERT_TRUE(held);
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a child that waits for a thread it lacks is ended, and fails
    WaitSideJob(held);
    std::atomic<int> runs{0};
    RunSideBySide(4, count, &runs);
    _exit(runs.load() == 4 ? 0 : 1);
  }
  release = true;
  WaitSideJob(held);
  ASSERT_GE(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}
#endif

}  // namespace
}  // namespace kavel
