#pragma once
// Local wall-clock time as the OS reports it.
#include <cstdint>

namespace platform {

struct TLocalTime {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

TLocalTime LocalNow();

// Universal time minus local time, in minutes, as it holds now.
int TimeZoneBiasMinutes();

}  // namespace platform
