// The run's side threads: a crew of threads made when first needed and
// then kept, each waiting for its next job, until the process ends (ExitHost
// ends them first: a thread still there when a process exits costs the
// exit more than ending it does). The crew (side_by_side.cpp) is the same
// on every host; each backend makes and joins its threads and gives the
// crew its one lock.
//
// Shared by the whole process because a thread is dear to make and to end
// (on a virtual machine about 0.1 ms each way): the scan's parts and the
// closing of replaced bulletins take turns on the same few threads.
#pragma once

#include <cstddef>

namespace kavel {

// What the backend starts a side thread on: run(argument), and the thread
// as the backend holds it (a pthread_t, a Windows HANDLE). It stays where
// it is until joined: the thread reads it. `stack` is the backend's to
// keep between threads: the memory it gave this SideThread's last thread
// as its stack, which the next one started on it may use again (null at
// first, and on a host that lets the system place every stack).
struct SideThread {
  void (*run)(void* argument);
  void* argument;
  alignas(std::max_align_t) unsigned char handle[16];
  void* stack;
};

// The stack of a side thread: small, since a part's work is a loop over its
// own buffers, and the same whatever the host's stack limit.
constexpr size_t kSideStackBytes = 256 * 1024;

// Whether a backend that can may give its side threads stacks it keeps
// (SideThread::stack): not in a build with a sanitizer, whose threads need
// stacks of the sanitizer's own size, which it sets only on stacks the
// thread library makes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMayKeepSideStacks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMayKeepSideStacks = false;
#else
constexpr bool kMayKeepSideStacks = true;
#endif
#else
constexpr bool kMayKeepSideStacks = true;
#endif

// Starts thread.run(thread.argument) on a new thread with a stack of
// kSideStackBytes that takes no signal (a signal goes to a thread whose
// handlers are the run's); false, with nothing started, when the host
// gives no thread.
bool StartSideThread(SideThread& thread);

// Waits until the thread `thread` names has returned, and lets it go.
void JoinSideThread(SideThread& thread);

// The crew's lock and its one condition (backend). Every look at the
// crew's state is made between LockCrew and UnlockCrew; WaitCrew, called
// with the lock held, gives it up until some thread calls WakeCrew (or for
// no reason: a waiter checks again), then takes it again. WakeCrew wakes
// every waiter.
void LockCrew();
void UnlockCrew();
void WaitCrew();
void WakeCrew();

// A job given to a side thread of the crew; false when no thread took it.
struct SideJob {
  int member = -1;
  explicit operator bool() const { return member >= 0; }
};

// The most threads the crew has.
constexpr int kCrewSize = 16;

// Starts run(argument) on an idle thread of the crew, making one when none
// is idle and the crew is not full. A false job, with nothing started,
// when every thread is busy and no other can be made: the caller then does
// the work itself. Every job started is waited for, once, with
// WaitSideJob; until then its thread serves no other.
SideJob StartSideJob(void (*run)(void* argument), void* argument);

// Waits until the job's run(argument) has returned; its thread is then
// idle, for the next job. In a child process made by fork, a job its
// parent started is not waited for: its thread is not there.
void WaitSideJob(SideJob job);

// Ends every idle thread of the crew and waits until they have ended (one
// with a job not yet waited for is left as it is): the next job makes a
// thread again. Called by ExitHost.
void EndCrew();

// Forgets every thread of the crew and leaves its lock free, as a child
// process made by fork needs (it has none of its parent's threads): its
// next jobs make threads of its own. The backend calls it in the child.
void ForgetCrew();

}  // namespace kavel
