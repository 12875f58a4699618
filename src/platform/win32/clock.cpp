/*
 * Reads the host's local date and time, to the minute.
 */
#include <windows.h>

#include "platform/clock_host.h"

namespace kavel {

ClockReading HostClock() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  // The narrowing loses nothing: minutes, the largest byte field, stop at 59.
  return ClockReading{static_cast<uint16_t>(local.wYear), static_cast<uint8_t>(local.wMonth),
                      static_cast<uint8_t>(local.wDay), static_cast<uint8_t>(local.wHour),
                      static_cast<uint8_t>(local.wMinute)};
}

}  // namespace kavel
