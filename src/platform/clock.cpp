// The clock as the run sees it: the host's, or a fixed reading for tests,
// with a count of the readings.
#include "platform/clock.h"

#include "platform/clock_host.h"

namespace kavel {
namespace {
bool useFake = false;
ClockReading fake{};
int reads = 0;
}  // namespace

ClockReading ReadClock() {
  ++reads;
  return useFake ? fake : HostClock();
}

void SetFakeClock(const ClockReading* reading) {
  useFake = reading != nullptr;
  if (reading) fake = *reading;
  reads = 0;
}

int ClockReadCount() { return reads; }

void ResetClock() { SetFakeClock(nullptr); }

}  // namespace kavel
