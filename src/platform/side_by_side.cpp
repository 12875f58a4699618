// The crew of side threads and the parts of one piece of work side by
// side, the same on every host: the threads and the crew's lock are the
// backend's (side_threads.h).
#include "platform/host.h"
#include "platform/side_threads.h"

namespace kavel {
namespace {

enum class Duty : unsigned char {
  kAbsent,   // no thread made yet (or the host would not make one)
  kIdle,     // waiting for a job
  kPosted,   // a job given, not yet taken up
  kRunning,  // running its job
  kDone,     // its job returned, not yet waited for
  kEnding,   // told to end: its thread returns
};

struct Member {
  SideThread thread;
  Duty duty = Duty::kAbsent;
  void (*run)(void*) = nullptr;
  void* argument = nullptr;
};

// Touched only with the crew's lock held, but for a member's run and
// argument, which its thread reads between taking up the job and
// returning it, while no other thread writes them.
Member crew[kCrewSize];

// A member's thread: each job given to it, in turn, for ever.
void Serve(void* self) {
  Member& member = *static_cast<Member*>(self);
  LockCrew();
  for (;;) {
    while (member.duty != Duty::kPosted && member.duty != Duty::kEnding) WaitCrew();
    if (member.duty == Duty::kEnding) break;
    member.duty = Duty::kRunning;
    UnlockCrew();
    member.run(member.argument);
    LockCrew();
    member.duty = Duty::kDone;
    WakeCrew();
  }
  UnlockCrew();
}

}  // namespace

SideJob StartSideJob(void (*run)(void* argument), void* argument) {
  LockCrew();
  int chosen = -1;
  for (int i = 0; i < kCrewSize && chosen < 0; ++i) {
    if (crew[i].duty == Duty::kIdle) chosen = i;
  }
  for (int i = 0; i < kCrewSize && chosen < 0; ++i) {
    if (crew[i].duty == Duty::kAbsent) chosen = i;
  }
  if (chosen < 0) {
    UnlockCrew();
    return SideJob{};
  }
  Member& member = crew[chosen];
  const bool make = member.duty == Duty::kAbsent;
  member.run = run;
  member.argument = argument;
  member.duty = Duty::kPosted;
  // A new thread waits for the lock, then finds its job posted.
  if (make) {
    member.thread.run = Serve;
    member.thread.argument = &member;
    if (!StartSideThread(member.thread)) {
      member.duty = Duty::kAbsent;
      UnlockCrew();
      return SideJob{};
    }
  }
  WakeCrew();
  UnlockCrew();
  return SideJob{chosen};
}

void WaitSideJob(SideJob job) {
  if (!job) return;
  Member& member = crew[job.member];
  LockCrew();
  // An absent member's job was its thread's in the process this one was
  // forked from: there is nothing here to wait for.
  while (member.duty != Duty::kDone && member.duty != Duty::kAbsent) WaitCrew();
  if (member.duty == Duty::kDone) member.duty = Duty::kIdle;
  UnlockCrew();
}

void EndCrew() {
  bool made[kCrewSize] = {};
  LockCrew();
  for (int i = 0; i < kCrewSize; ++i) {
    Member& member = crew[i];
    // A job not yet waited for is left to the process's own end: whoever
    // started it may be the one about to end the process.
    if (member.duty != Duty::kIdle) continue;
    member.duty = Duty::kEnding;
    made[i] = true;
  }
  WakeCrew();
  UnlockCrew();
  for (int i = 0; i < kCrewSize; ++i) {
    if (made[i]) JoinSideThread(crew[i].thread);
  }
  LockCrew();
  for (int i = 0; i < kCrewSize; ++i) {
    if (made[i]) crew[i].duty = Duty::kAbsent;
  }
  UnlockCrew();
}

void ForgetCrew() {
  for (Member& member : crew) {
    // The stack memory is this process's own copy, free for its threads.
    void* const stack = member.thread.stack;
    member = Member{};
    member.thread.stack = stack;
  }
}

namespace {

struct Side {
  void (*task)(void*, int);
  void* context;
  int part;
};

void RunSide(void* side) {
  const Side& s = *static_cast<const Side*>(side);
  s.task(s.context, s.part);
}

}  // namespace

void RunSideBySide(int parts, void (*task)(void* context, int part), void* context) {
  if (parts <= 0) return;
  Side sides[kCrewSize];
  SideJob jobs[kCrewSize];
  const int threaded = parts - 1 < kCrewSize ? parts - 1 : kCrewSize;
  for (int i = 0; i < threaded; ++i) {
    sides[i] = Side{task, context, i + 1};
    jobs[i] = StartSideJob(RunSide, &sides[i]);
  }
  task(context, 0);
  for (int i = 0; i < threaded; ++i) {
    if (!jobs[i]) task(context, i + 1);
  }
  for (int part = threaded + 1; part < parts; ++part) task(context, part);
  for (int i = 0; i < threaded; ++i) WaitSideJob(jobs[i]);
}

}  // namespace kavel
