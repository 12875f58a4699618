// The clock as the run sees it: the host's.
#include "platform/clock.h"

#include "platform/clock_host.h"

namespace kavel {

ClockReading ReadClock() { return HostClock(); }

}  // namespace kavel
