#include <ctime>

#include "platform/clock_host.h"

namespace kavel {

ClockReading HostClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return ClockReading{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                      static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
                      static_cast<uint8_t>(local.tm_min)};
}

}  // namespace kavel
