// What the clock needs beneath it, inside the platform layer: the host's
// local date and time (posix/clock.cpp, win32/clock.cpp).
#pragma once

#include "platform/clock.h"

namespace kavel {

// The local date and time now, from the host.
ClockReading HostClock();

}  // namespace kavel
