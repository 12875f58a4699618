// The host's threads as RunSideBySide (side_by_side.cpp) starts them, one
// backend each; nothing else in the program makes threads this way.
#pragma once

#include <cstddef>

namespace kavel {

// A side thread: what it runs, and the thread as its backend holds it (a
// pthread_t, a Windows HANDLE). It stays where it is until joined: the
// thread reads it.
struct SideThread {
  void (*run)(void* argument);
  void* argument;
  alignas(std::max_align_t) unsigned char handle[16];
};

// The stack of a side thread: small, since a part's work is a loop over its
// own buffers, and the same whatever the host's stack limit.
constexpr size_t kSideStackBytes = 256 * 1024;

// Starts thread.run(thread.argument) on a new thread with a stack of
// kSideStackBytes that takes no signal (a signal goes to a thread whose
// handlers are the run's); false, with nothing started, when the host
// gives no thread.
bool StartSideThread(SideThread& thread);

// Waits until the thread `thread` names has returned, and lets it go.
void JoinSideThread(SideThread& thread);

}  // namespace kavel
