#include "platform/clock.h"

#include <ctime>

namespace kavel {
namespace {
bool useFake = false;
ClockReading fake{};
int reads = 0;
}  // namespace

ClockReading ReadClock() {
  ++reads;
  if (useFake) return fake;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ClockReading{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                      static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                      static_cast<uint8_t>(local.tm_min)};
}

void SetFakeClock(const ClockReading* reading) {
  useFake = reading != nullptr;
  if (reading) fake = *reading;
  reads = 0;
}

int ClockReadCount() { return reads; }

void ResetClock() { SetFakeClock(nullptr); }

}  // namespace kavel
