// A GoogleTest fixture that zeroes all program state around each test, on
// the host's disk.
#pragma once

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "platform/host_files.h"

namespace kavel::test {

class ResetState : public ::testing::Test {
 protected:
  void SetUp() override {
    UseHostFiles(nullptr);
    ResetAllState();
  }
  void TearDown() override {
    UseHostFiles(nullptr);
    ResetAllState();
  }
};

}  // namespace kavel::test
