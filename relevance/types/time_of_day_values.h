// The values of the time of day types: microseconds since midnight, alone or with the zone
// they are read in (universal time minus local time, as the time zone type holds it), and
// the operations the two types' files and the date type share. Overflow raises NoSuchObject.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/time_parser.h"

struct TimeOfDayValue {
  std::int64_t t = 0;  // 0 <= t < one day

  static TimeOfDayValue FromHourMinuteSecond(const TimeOfDay& time);
  static TimeOfDayValue FromText(const UText& text);
  static std::int64_t HourOfDay(const TimeOfDayValue& v);
  static std::int64_t MinuteOfHour(const TimeOfDayValue& v);
  static std::int64_t SecondOfMinute(const TimeOfDayValue& v);
  static std::string TwoDigitHour(const TimeOfDayValue& v);
  static std::string TwoDigitMinute(const TimeOfDayValue& v);
  static std::string TwoDigitSecond(const TimeOfDayValue& v);
  static std::string ToText(const TimeOfDayValue& v);  // "13:05:09"
  static TimeOfDayValue PlusInterval(const TimeOfDayValue& v, const std::int64_t& interval);
  static TimeOfDayValue MinusInterval(const TimeOfDayValue& v, const std::int64_t& interval);
  // The interval forward from b to a, in [0, one day).
  static std::int64_t Difference(const TimeOfDayValue& a, const TimeOfDayValue& b);
  static bool Equals(const TimeOfDayValue& a, const TimeOfDayValue& b) { return a.t == b.t; }
  static bool Less(const TimeOfDayValue& a, const TimeOfDayValue& b) { return a.t < b.t; }
  static bool LessOrEqual(const TimeOfDayValue& a, const TimeOfDayValue& b) { return a.t <= b.t; }
};
// Whole seconds of a time of day as the core's record.
TimeOfDay TimeOfDayFromInterval(const TimeOfDayValue& v);

struct TimeOfDayWithZoneValue {
  TimeOfDayValue time;
  std::int64_t zone = 0;

  // The same instant read in `zone`.
  static TimeOfDayWithZoneValue InZone(const TimeOfDayWithZoneValue& v, const std::int64_t& zone);
  static TimeOfDayWithZoneValue OfTime(const std::int64_t& zone, const std::int64_t& time);
  static TimeOfDayWithZoneValue PlusInterval(const TimeOfDayWithZoneValue& v, const std::int64_t& interval);
  static TimeOfDayWithZoneValue MinusInterval(const TimeOfDayWithZoneValue& v, const std::int64_t& interval);
  static std::int64_t Difference(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b);
  // Compared in the right operand's zone, after wrapping at its midnight.
  static bool Equals(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b);
  static bool Less(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b);
  static bool LessOrEqual(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b);
  // The universal time of day the reading denotes, in [0, one day); never overflows.
  static std::int64_t UniversalTime(const TimeOfDayWithZoneValue& v);
  static ZonedTimeOfDay ToZoned(const TimeOfDayWithZoneValue& v);
  static TimeOfDayWithZoneValue FromZoned(const ZonedTimeOfDay& z);
  static TimeOfDayWithZoneValue FromText(const UText& text);           // the text names its zone
  static TimeOfDayWithZoneValue FromTextUniversal(const UText& text);  // else universal time
  static TimeOfDayWithZoneValue FromTextLocal(const UText& text);      // else the local zone now
  static std::string ToText(const TimeOfDayWithZoneValue& v);          // "08:49:00 -0800"
};

// The order unique values are kept in: by universal time of day, so readings of one instant
// in different zones are equivalent. Unlike the comparisons, which wrap at the right operand's
// midnight, it is a strict weak order across zones.
struct UniversalTimeOfDayOrder {
  static bool Equal(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
    return TimeOfDayWithZoneValue::UniversalTime(a) == TimeOfDayWithZoneValue::UniversalTime(b);
  }
  static bool Less(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
    return TimeOfDayWithZoneValue::UniversalTime(a) < TimeOfDayWithZoneValue::UniversalTime(b);
  }
  static bool LessOrEqual(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
    return TimeOfDayWithZoneValue::UniversalTime(a) <= TimeOfDayWithZoneValue::UniversalTime(b);
  }
};
