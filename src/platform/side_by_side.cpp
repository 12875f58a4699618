// Parts of one piece of work side by side, the same on every host: the
// threads are the backend's (side_threads.h).
#include "platform/host.h"
#include "platform/side_threads.h"

namespace kavel {
namespace {

// The most parts RunSideBySide runs on threads of their own; more run on
// the calling thread.
constexpr int kMostSides = 16;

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
  Side sides[kMostSides];
  SideThread threads[kMostSides];
  bool started[kMostSides] = {};
  const int threaded = parts - 1 < kMostSides ? parts - 1 : kMostSides;
  for (int i = 0; i < threaded; ++i) {
    sides[i] = Side{task, context, i + 1};
    threads[i].run = RunSide;
    threads[i].argument = &sides[i];
    started[i] = StartSideThread(threads[i]);
  }
  task(context, 0);
  for (int i = 0; i < threaded; ++i) {
    if (!started[i]) task(context, i + 1);
  }
  for (int part = threaded + 1; part < parts; ++part) task(context, part);
  for (int i = 0; i < threaded; ++i) {
    if (started[i]) JoinSideThread(threads[i]);
  }
}

}  // namespace kavel
