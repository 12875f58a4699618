// A clock for the tests, through the evaluator's one clock seam
// (AcsContext::readClock): the reading SetTestClock gave, counted.
#pragma once

#include "platform/clock.h"

namespace kavel::test {

namespace detail {
inline ClockReading testClock{};
inline int testClockReads = 0;
}  // namespace detail

// From now on ReadTestClock gives `reading`; the count starts again at 0.
inline void SetTestClock(const ClockReading* reading) {
  detail::testClock = reading != nullptr ? *reading : ClockReading{};
  detail::testClockReads = 0;
}

// The reading SetTestClock gave; for AcsContext::readClock.
inline ClockReading ReadTestClock() {
  ++detail::testClockReads;
  return detail::testClock;
}

// How many times ReadTestClock was called since SetTestClock.
inline int TestClockReads() { return detail::testClockReads; }

}  // namespace kavel::test
