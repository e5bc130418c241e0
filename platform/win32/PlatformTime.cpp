/*
 * Reads the local wall-clock time and the current offset from UTC in minutes.
 */
#include "platform/PlatformTime.h"

#include "platform/win32/WinHeaders.h"

namespace platform {

TLocalTime LocalNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

int TimeZoneBiasMinutes() {
  TIME_ZONE_INFORMATION tz;
  DWORD r = GetTimeZoneInformation(&tz);
  // Bias is UTC minus local time: a zone at UTC+1 in daylight time gives -60 plus -60, so -120.
  LONG bias = tz.Bias;
  if (r == TIME_ZONE_ID_DAYLIGHT) bias += tz.DaylightBias;
  else if (r == TIME_ZONE_ID_STANDARD) bias += tz.StandardBias;
  return static_cast<int>(bias);
}

}  // namespace platform
