// Checks of the failures the run's code gives back (platform/failure.h):
// the code, and the location the run-time error line would name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bbsfiles/bbsfiles.h"
#include "pc/failure.h"
#include "pc/process.h"

// `expression` gives a failure of `expectedCode` at `expectedLocation`.
#define EXPECT_FAILS(expression, expectedCode, expectedLocation)                      \
  do {                                                                                \
    const ::kavel::Failure failure_ = (expression);                                   \
    EXPECT_EQ(failure_.code, (expectedCode)) << #expression;                          \
    if (failure_) {                                                                   \
      EXPECT_EQ(std::string(::kavel::FailureLocation()), (expectedLocation));         \
    }                                                                                 \
  } while (0)

// `expression` gives no failure.
#define EXPECT_NO_FAILURE(expression)                                                 \
  do {                                                                                \
    const ::kavel::Failure failure_ = (expression);                                   \
    EXPECT_FALSE(failure_) << #expression << ": " << failure_.code << " at "          \
                           << std::string(::kavel::FailureLocation());                \
  } while (0)

namespace kavel::test {

// The run's reads where a test expects them to succeed: a failure fails
// the test, and the value is then a blank one.
inline int32_t CountUsers() {
  int32_t count = 0;
  EXPECT_NO_FAILURE(UserRecordCount(count));
  return count;
}

inline std::optional<UserRec> UserAt(int32_t n) {
  std::optional<UserRec> user;
  EXPECT_NO_FAILURE(ReadUser(n, user));
  return user;
}

inline UserRec RankedUser(uint16_t userNo) {
  UserRec user{};
  EXPECT_NO_FAILURE(LoadRankedUser(userNo, user));
  return user;
}

// The failure LoadRankedUser gives for `userNo`.
inline Failure FailureOfRankedUser(uint16_t userNo) {
  UserRec user{};
  return LoadRankedUser(userNo, user);
}

// What the top of a program does with a failure that came up to it: ends
// the run with the run-time error line.
inline void EndIfFailed(Failure failure) {
  if (failure) EndWithFailure(failure);
}

}  // namespace kavel::test
