#include "platform/clock.h"

#include <windows.h>

namespace kavel {
namespace {
bool useFake = false;
ClockReading fake{};
int reads = 0;
}  // namespace

ClockReading ReadClock() {
  ++reads;
  if (useFake) return fake;
  SYSTEMTIME local;
  GetLocalTime(&local);
  return ClockReading{static_cast<uint16_t>(local.wYear), static_cast<uint8_t>(local.wMonth),
                      static_cast<uint8_t>(local.wDay), static_cast<uint8_t>(local.wHour),
                      static_cast<uint8_t>(local.wMinute)};
}

void SetFakeClock(const ClockReading* reading) {
  useFake = reading != nullptr;
  if (reading) fake = *reading;
  reads = 0;
}

int ClockReadCount() { return reads; }

void ResetClock() { SetFakeClock(nullptr); }

}  // namespace kavel
