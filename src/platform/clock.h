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

// The local date and time now, from the host. The evaluator reads the
// clock only through its context (AcsContext::readClock), which tests
// give a clock of their own: the one seam.
ClockReading ReadClock();

}  // namespace kavel
