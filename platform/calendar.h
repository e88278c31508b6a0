// Calendar arithmetic (proleptic Gregorian), used by the time stamp codecs and
// the time ranges: leap years, days per month, floor division.
#pragma once

#include <cstdint>

namespace trimora::platform {

constexpr bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of month (1 to 12) in year; 0 for any other month.
constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// a / b rounded towards minus infinity (b > 0): the day of a time stamp
// before the epoch is the day before, not day 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace trimora::platform
