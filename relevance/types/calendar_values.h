// The values of the calendar types (months, years, numbers of months, months and years, days
// of week, of month and of year, dates) and the operations each type's file registers; the
// types call one another's operations through here. Every result outside a type's range, and
// every 64-bit overflow, raises NoSuchObject.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"
#include "relevance/engine/cache_key.h"

namespace Calendar {
inline constexpr std::int64_t OneSecond = 1000000;
inline constexpr std::int64_t OneMinute = 60 * OneSecond;
inline constexpr std::int64_t OneHour = 60 * OneMinute;
inline constexpr std::int64_t OneDay = 24 * OneHour;
inline constexpr std::int64_t LastYear = 999999;

// The 8 bytes of a 64-bit value, most significant first, as every 64-bit type adds them.
void AddInt64ToKey(CacheKey& key, std::int64_t value);
// Whole days of an interval, rounded toward minus infinity.
std::int64_t WholeDays(std::int64_t interval);
std::int64_t DaysAsInterval(std::int64_t days);
}  // namespace Calendar

struct NumberOfMonths {
  std::int64_t count = 0;

  static NumberOfMonths OneMonth() { return {1}; }
  static NumberOfMonths OneYear() { return {12}; }
  static NumberOfMonths Plus(const NumberOfMonths& a, const NumberOfMonths& b);
  static NumberOfMonths Minus(const NumberOfMonths& a, const NumberOfMonths& b);
  static NumberOfMonths IntegerTimes(const std::int64_t& k, const NumberOfMonths& n);
  static NumberOfMonths TimesInteger(const NumberOfMonths& n, const std::int64_t& k);
  static std::int64_t DividedBy(const NumberOfMonths& a, const NumberOfMonths& b);
  static NumberOfMonths DividedByInteger(const NumberOfMonths& n, const std::int64_t& k);
  static NumberOfMonths Modulo(const NumberOfMonths& a, const NumberOfMonths& b);
  static bool Equals(const NumberOfMonths& a, const NumberOfMonths& b) { return a.count == b.count; }
  static bool Less(const NumberOfMonths& a, const NumberOfMonths& b) { return a.count < b.count; }
  static bool LessOrEqual(const NumberOfMonths& a, const NumberOfMonths& b) { return a.count <= b.count; }
  static std::string ToText(const NumberOfMonths& n);  // "1 years, 2 months"
};
NumberOfMonths NumberOfMonthsNegate(const NumberOfMonths& n);

struct inspector_date;

struct MonthOfYear {
  std::int32_t number = 1;  // 1 January .. 12 December

  // The name other layers use for inspector_date::FromCalendarDate.
  static inspector_date Check(const Date& date);

  static MonthOfYear FromInteger(const std::int64_t& n);
  static MonthOfYear FromName(const UText& text);  // "jan", "Sept", "DECEMBER"
  static MonthOfYear PlusMonths(const MonthOfYear& m, const NumberOfMonths& n);
  static MonthOfYear MinusMonths(const MonthOfYear& m, const NumberOfMonths& n);
  // The months forward from b to a, 0..11.
  static NumberOfMonths MonthsSince(const MonthOfYear& a, const MonthOfYear& b);
  static bool Equals(const MonthOfYear& a, const MonthOfYear& b) { return a.number == b.number; }
  static bool Less(const MonthOfYear& a, const MonthOfYear& b) { return a.number < b.number; }
  static bool LessOrEqual(const MonthOfYear& a, const MonthOfYear& b) { return a.number <= b.number; }
  static void AddToCacheKey(CacheKey& key, const MonthOfYear& m);
};

struct YearValue {
  std::int64_t number = 0;  // 0 .. 999999

  static YearValue FromInteger(const std::int64_t& n);
  static YearValue FromString(const UText& text);
  static bool IsLeap(const std::int64_t& year);
  static std::int64_t Length(const YearValue& y);
  static YearValue PlusMonths(const YearValue& y, const NumberOfMonths& n);
  static YearValue MinusMonths(const YearValue& y, const NumberOfMonths& n);
  static NumberOfMonths MonthsBetween(const YearValue& a, const YearValue& b);
  static bool Equals(const YearValue& a, const YearValue& b) { return a.number == b.number; }
  static bool Less(const YearValue& a, const YearValue& b) { return a.number < b.number; }
  static bool LessOrEqual(const YearValue& a, const YearValue& b) { return a.number <= b.number; }
  static void AddToCacheKey(CacheKey& key, const YearValue& y) { Calendar::AddInt64ToKey(key, y.number); }
};

struct MonthAndYear {
  std::int32_t month = 1;
  std::int64_t year = 0;

  static MonthAndYear FromMonthAndInteger(std::int32_t month, std::int64_t year);
  static std::int64_t Length(const MonthAndYear& v);
  static MonthAndYear PlusMonths(const MonthAndYear& v, const NumberOfMonths& n);
  static MonthAndYear MinusMonths(const MonthAndYear& v, const NumberOfMonths& n);
  static NumberOfMonths MonthsBetween(const MonthAndYear& a, const MonthAndYear& b);
  static bool Equals(const MonthAndYear& a, const MonthAndYear& b);
  static bool Less(const MonthAndYear& a, const MonthAndYear& b);
  static bool LessOrEqual(const MonthAndYear& a, const MonthAndYear& b);
  static std::string ToText(const MonthAndYear& v);  // "February 2024"
  static void AddToCacheKey(CacheKey& key, const MonthAndYear& v);
};

struct DayOfWeek {
  std::int32_t number = 0;  // 0 Sunday .. 6 Saturday

  static DayOfWeek FromName(const UText& text);  // "mon", "Monday"
  static DayOfWeek PlusInterval(const DayOfWeek& d, const std::int64_t& interval);
  static std::int64_t DaysSince(const DayOfWeek& a, const DayOfWeek& b);  // 0..6 days as an interval
  static bool Equals(const DayOfWeek& a, const DayOfWeek& b) { return a.number == b.number; }
  static bool Less(const DayOfWeek& a, const DayOfWeek& b) { return a.number < b.number; }
};

struct DayOfMonth {
  std::int64_t number = 1;  // 1 .. 31, whatever the month

  static DayOfMonth FromInteger(const std::int64_t& n);
  static DayOfMonth FromString(const UText& text);
  static DayOfMonth PlusInterval(const DayOfMonth& d, const std::int64_t& interval);
  static std::int64_t Difference(const DayOfMonth& a, const DayOfMonth& b);
  static bool Equals(const DayOfMonth& a, const DayOfMonth& b) { return a.number == b.number; }
  static bool Less(const DayOfMonth& a, const DayOfMonth& b) { return a.number < b.number; }
  static bool LessOrEqual(const DayOfMonth& a, const DayOfMonth& b) { return a.number <= b.number; }
};

// A month and a day valid in some year (29 February is one).
struct DayOfYear {
  std::int32_t month = 1;
  std::int64_t day = 1;

  static DayOfYear Make(std::int32_t month, std::int64_t day);
  static DayOfYear PlusDays(const DayOfYear& v, const std::int64_t& interval);
  static std::int64_t DaysSince(const DayOfYear& a, const DayOfYear& b);
  static DayOfYear PlusMonths(const DayOfYear& v, const NumberOfMonths& n);
  static bool Equals(const DayOfYear& a, const DayOfYear& b) { return a.month == b.month && a.day == b.day; }
  static bool Less(const DayOfYear& a, const DayOfYear& b);
  static bool LessOrEqual(const DayOfYear& a, const DayOfYear& b);
  static std::string ToText(const DayOfYear& v);  // "January 5"
  static void AddToCacheKey(CacheKey& key, const DayOfYear& v);
};

// The value of the type "date": a real calendar day of the years 0 to 999999.
struct inspector_date {
  std::int64_t day = 1;
  std::int32_t month = 1;
  std::int64_t year = 1970;

  static inspector_date FromCalendarDate(const Date& date);
  static inspector_date Make(std::int64_t day, std::int32_t month, std::int64_t year);
  static Date ToCalendarDate(const inspector_date& d);
  // The calendar day at `time` (microseconds since 1970) in `zone` (universal minus local).
  static inspector_date FromTimeInZone(std::int64_t zone, std::int64_t time);
  static std::uint32_t DayNumber(const inspector_date& d);
  static inspector_date PlusDays(const inspector_date& d, const std::int64_t& interval);
  static inspector_date PlusMonths(const inspector_date& d, const NumberOfMonths& n);
  static DayOfWeek Weekday(const inspector_date& d);
  static MonthAndYear MonthAndYearOf(const inspector_date& d) { return {d.month, d.year}; }
  static bool Equals(const inspector_date& a, const inspector_date& b);
  static bool Less(const inspector_date& a, const inspector_date& b);
  static bool LessOrEqual(const inspector_date& a, const inspector_date& b);
  static std::string ToText(const inspector_date& d);  // "Tue, 02 Jan 2024"
  static void AddToCacheKey(CacheKey& key, const inspector_date& d);
};
