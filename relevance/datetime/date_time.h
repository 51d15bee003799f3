// The calendar date-time value and its arithmetic: proleptic Gregorian dates counted as day
// numbers from 1 January of year 0, times of day in whole seconds, zone offsets, the 64-bit
// time value (microseconds since 1970-01-01 00:00:00 UTC) and the clocks that read them.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"

// A month number outside 1 to 12 reached a month table.
struct InvalidMonth : DebuggableException {};

inline constexpr std::uint32_t DayNumberOf1970 = 719528;

bool IsLeapYear(std::uint32_t year);
std::uint32_t DaysBeforeYear(std::uint32_t year);
std::uint32_t YearOfDayNumber(std::uint32_t dayNumber);
std::uint32_t DaysInMonth(std::uint32_t month, bool leap);
std::uint32_t DaysBeforeMonth(std::uint32_t month, bool leap);
std::uint32_t MonthOfDayOfYear(std::uint32_t dayOfYear, bool leap);

struct Date {
  std::uint8_t day = 1;
  std::uint32_t month = 1;
  std::int32_t year = 1970;

  bool IsValid() const;
  std::uint16_t DayOfYear() const;
  void SetDayOfYear(std::uint32_t dayOfYear);
  std::uint32_t DayNumber() const;
  void FromDayNumber(std::uint32_t dayNumber);
  unsigned DayOfWeek() const;  // 0 Sunday ... 6 Saturday
  void AddDays(std::uint32_t n);
  void SubtractDays(std::uint32_t n);
  void AddSignedDays(std::int32_t n);
  std::int32_t DaysBetween(const Date& other) const;
  bool Equals(const Date& other) const;
  bool Less(const Date& other) const;
};

struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  bool IsValid() const;
  std::uint32_t SecondsSinceMidnight() const;
  void FromSeconds(std::uint32_t seconds);
  void AddSeconds(std::uint32_t seconds);
  void SubtractSeconds(std::uint32_t seconds);
  void AddSignedSeconds(std::int32_t seconds);
  std::int32_t SecondsBetween(const TimeOfDay& other) const;
  bool Equals(const TimeOfDay& other) const;
  bool Less(const TimeOfDay& other) const;
};

// Offset of local time from UTC, positive east of Greenwich; both fields hold the same offset.
struct ZoneOffset {
  std::int32_t seconds = 0;
  std::int64_t microseconds = 0;

  static ZoneOffset FromSeconds(std::int32_t s) { return {s, static_cast<std::int64_t>(s) * 1000000}; }
};

struct DateTime {
  Date date;
  TimeOfDay time;
  ZoneOffset zone;

  bool IsValid() const { return date.IsValid() && time.IsValid(); }
  void AddSeconds(std::int64_t seconds);
  void SetZone(const ZoneOffset& z);
  static DateTime FromMicroseconds(std::int64_t t, const ZoneOffset& z);
  std::int64_t ToMicroseconds() const;
  std::int64_t SecondsBetween(const DateTime& other) const;
  bool Equals(const DateTime& other) const;
  bool Less(const DateTime& other) const;
};

ZoneOffset LocalTimeZoneOffset();
// The current time value, always whole seconds.
std::int64_t CurrentTimeValue();
DateTime NowWithLocalZone();
DateTime CurrentDateTimeNoZone();
// Microseconds since 1970-01-01 00:00:00 UTC on the system's clock.
std::int64_t WallClockMicroseconds();
// Microseconds elapsed since the first call in the process (which answers 0).
std::int64_t CurrentTimeMicroseconds();
// Makes the C library load its time-zone data (the engine's cache purge calls it).
void PrimeLocalTimeZone();
