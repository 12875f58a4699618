// A conference source for evaluations that must never reach one: any use
// is a test failure.
#pragma once

#include <gtest/gtest.h>

#include "acs/acs.h"

namespace kavel::test {

class NoConferences final : public ConferenceSource {
 public:
  bool Load() override {
    ADD_FAILURE() << "conferences loaded";
    return true;
  }
  AcsView Conference(int) override {
    ADD_FAILURE() << "conference asked for";
    return empty_;
  }

 private:
  PreparedAcs empty_ = PrepareACS(Text{});
};

}  // namespace kavel::test
