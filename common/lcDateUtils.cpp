/*
 * Converts between calendar fields and the day-count date-time. Days are counted from 0001-01-01
 * in the proleptic Gregorian calendar, then shifted by the day number of 30 December 1899.
 */
#include "common/lcDateUtils.h"

#include <cmath>

namespace {

// Days from 0001-01-01 (day 1) for a proleptic Gregorian date.
int64_t DayNumber(int y, int m, int d) {
  static const int kCum[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t yy = y - 1;
  // Earlier years contribute their leap days by the 4/100/400 rule, and the current year's leap
  // day counts only after February. Example: 1900-01-01 gives 693135 + 474 - 18 + 4 + 0 + 1 =
  // 693596, two days after the epoch.
  int64_t days = yy * 365 + yy / 4 - yy / 100 + yy / 400 + kCum[m - 1] + d;
  if (m > 2 && IsLeapYear(y)) ++days;
  return days;
}

const int64_t kDelphiEpoch = 693594;  // DayNumber(1899, 12, 30): day 0 of the date-time

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  double date = static_cast<double>(DayNumber(year, month, day) - kDelphiEpoch);
  // Example: 1900-01-01 12:00 gives 2 + 0.5 = 2.5; 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  // Before the epoch the fraction still counts forward from midnight, away from zero.
  return date < 0 ? date - time : date + time;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec) {
  double whole = std::trunc(dt);
  // The fraction is read without its sign and rounded to milliseconds. A fraction that rounds up
  // to a full day moves the date one day further from zero.
  int64_t ms = std::llround(std::fabs(dt - whole) * 86400000.0);
  int64_t days = static_cast<int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += dt < 0 ? -1 : 1;
  }
  int64_t n = days + kDelphiEpoch;  // days since 0001-01-01 as day 1
  // Civil-from-days on the 400-year cycle.
  int64_t d0 = n - 1;
  int64_t y400 = d0 / 146097;
  int64_t r = d0 % 146097;
  int64_t y100 = r / 36524;
  // The last day of a 400-year cycle would yield a fifth century, and the last day of a 4-year
  // block a fifth year; both clamps keep such a day in the final one.
  if (y100 == 4) y100 = 3;
  r -= y100 * 36524;
  int64_t y4 = r / 1461;
  r %= 1461;
  int64_t y1 = r / 365;
  if (y1 == 4) y1 = 3;
  r -= y1 * 365;
  year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  month = 1;
  while (r >= DaysInMonth(year, month)) {
    r -= DaysInMonth(year, month);
    ++month;
  }
  day = static_cast<int>(r) + 1;
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

TDateTime DateTimeFromLocal(const platform::TLocalTime& t) {
  return EncodeDateTime(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond);
}

platform::TLocalTime LocalFromDateTime(TDateTime dt) {
  platform::TLocalTime t;
  DecodeDateTime(dt, t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond);
  return t;
}

TDateTime Now() { return DateTimeFromLocal(platform::LocalNow()); }

// Truncates toward zero: 2.5 gives 216000.
int64_t DateTimeToSeconds(TDateTime dt) { return static_cast<int64_t>(dt * 86400.0); }
