#pragma once
// The system's date-time: days since 30 December 1899 as a double, the fraction being the
// time of day, local time.
#include <cstdint>

#include "platform/PlatformTime.h"

using TDateTime = double;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& msec);

TDateTime DateTimeFromLocal(const platform::TLocalTime& t);
platform::TLocalTime LocalFromDateTime(TDateTime dt);

TDateTime Now();
// Whole seconds since 30 December 1899 00:00 of a date-time.
int64_t DateTimeToSeconds(TDateTime dt);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
