// The system clock: today's date and the time of day.
#pragma once

#include <cstdint>

namespace kavel {

struct ClockReading {
  uint16_t year;  // with century
  uint8_t month;  // 1..12
  uint8_t day;    // 1..31
  uint8_t hour;   // 0..23
  uint8_t minute; // 0..59
};

// The local date and time now (or the fake clock's reading).
ClockReading ReadClock();

// Tests: makes ReadClock return `reading` from now on; nullptr restores the
// host clock. The count of ReadClock calls starts again at 0.
void SetFakeClock(const ClockReading* reading);

// How many times ReadClock was called since the last SetFakeClock/reset.
int ClockReadCount();

// Back to the host clock, count 0.
void ResetClock();

}  // namespace kavel
