// A GoogleTest fixture that zeroes all program state around each test.
#pragma once

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace kavel::test {

class ResetState : public ::testing::Test {
 protected:
  void SetUp() override { ResetAllState(); }
  void TearDown() override { ResetAllState(); }
};

}  // namespace kavel::test
