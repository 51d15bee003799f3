// Times of day wrap at midnight: every sum and difference is taken modulo one day, floored.
// Texts are read by the time parser and written by the short-text formatters; a failure of
// the parser, whatever its class, is no value.
#include "relevance/types/time_of_day_values.h"

#include "relevance/datetime/short_texts.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

using Calendar::OneDay;
using Calendar::OneHour;
using Calendar::OneMinute;
using Calendar::OneSecond;

// Pads a single digit only: 5 gives "05" and 13 gives "13". The callers pass clock fields from 0
// to 59, so no sign or third digit arises.
std::string TwoDigits(std::int64_t n) { return (n < 10 ? "0" : "") + IntegerDecimalText(n); }

// The return type is that of the reader itself, so one wrapper serves time values and strings
// alike.
template <typename Read>
auto NoValueOnFailure(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const DebuggableException&) {
    // Only what is caught as DebuggableException becomes "no value"; an exception of an unrelated
    // class passes through unchanged.
    throw NoSuchObject();
  }
}

}  // namespace

TimeOfDay TimeOfDayFromInterval(const TimeOfDayValue& v) {
  TimeOfDay time;
  // Floored division drops the fraction of a second: 47109999999 gives 47109, which is 13:05:09.
  // With t below one day the quotient is at most 86399, so the narrowing to 32 bits loses nothing.
  time.FromSeconds(static_cast<std::uint32_t>(Int64DivideFloored(v.t, OneSecond)));
  return time;
}

TimeOfDayValue TimeOfDayValue::FromHourMinuteSecond(const TimeOfDay& time) {
  const std::int64_t seconds = time.hour * 3600 + time.minute * 60 + time.second;
  // The modulo keeps t below one day even for a record of 24:00:00, whose 86400 seconds become 0,
  // midnight.
  return {Int64Modulo(Int64TimesChecked(seconds, OneSecond), OneDay)};
}
TimeOfDayValue TimeOfDayValue::FromText(const UText& text) {
  return NoValueOnFailure([&] { return FromHourMinuteSecond(ParseTimeOfDay(text)); });
}
// No modulo is needed here, because t below one day already limits the quotient to 0 to 23.
std::int64_t TimeOfDayValue::HourOfDay(const TimeOfDayValue& v) { return Int64DivideFloored(v.t, OneHour); }
std::int64_t TimeOfDayValue::MinuteOfHour(const TimeOfDayValue& v) {
  // The modulo removes the whole hours first: 13:05:09 leaves 5 minutes 9 seconds, and the
  // division then gives 5.
  return Int64DivideFloored(Int64Modulo(v.t, OneHour), OneMinute);
}
std::int64_t TimeOfDayValue::SecondOfMinute(const TimeOfDayValue& v) {
  return Int64DivideFloored(Int64Modulo(v.t, OneMinute), OneSecond);
}
std::string TimeOfDayValue::TwoDigitHour(const TimeOfDayValue& v) { return TwoDigits(HourOfDay(v)); }
std::string TimeOfDayValue::TwoDigitMinute(const TimeOfDayValue& v) { return TwoDigits(MinuteOfHour(v)); }
std::string TimeOfDayValue::TwoDigitSecond(const TimeOfDayValue& v) { return TwoDigits(SecondOfMinute(v)); }
std::string TimeOfDayValue::ToText(const TimeOfDayValue& v) {
  // The text holds whole seconds, so reading it back loses the microseconds of the value.
  return FormatTimeOfDayIntoShortText(TimeOfDayFromInterval(v)).ToStdString();
}
TimeOfDayValue TimeOfDayValue::PlusInterval(const TimeOfDayValue& v, const std::int64_t& interval) {
  // The sum is checked before it is wrapped, so an overflow is no value rather than a wrong time.
  // 23:00 plus 2 hours is 25 hours, which wraps to 01:00.
  return {Int64Modulo(Int64AddChecked(v.t, interval), OneDay)};
}
TimeOfDayValue TimeOfDayValue::MinusInterval(const TimeOfDayValue& v, const std::int64_t& interval) {
  // 01:00 minus 2 hours is -1 hour, which the floored modulo turns into 23:00. A truncating
  // remainder would leave t negative and break its range.
  return {Int64Modulo(Int64SubtractChecked(v.t, interval), OneDay)};
}
std::int64_t TimeOfDayValue::Difference(const TimeOfDayValue& a, const TimeOfDayValue& b) {
  // The result depends on the order of the operands: 01:00 minus 23:00 is 2 hours, while 23:00
  // minus 01:00 is 22 hours.
  return Int64Modulo(Int64SubtractChecked(a.t, b.t), OneDay);
}

TimeOfDayWithZoneValue TimeOfDayWithZoneValue::InZone(const TimeOfDayWithZoneValue& v, const std::int64_t& zone) {
  // Local time is universal time minus the zone, so a change of zone adds the old zone and
  // subtracts the new one. 12:00 at +0100 (zone -1 hour) read in universal time gets -1 hour and
  // becomes 11:00.
  return {TimeOfDayValue::PlusInterval(v.time, Int64SubtractChecked(v.zone, zone)), zone};
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::OfTime(const std::int64_t& zone, const std::int64_t& time) {
  // Subtracting the zone turns universal time into local time: time 0 in a zone of -1 hour reads
  // 01:00. The floored modulo also keeps negative times within the day.
  return {{Int64Modulo(Int64SubtractChecked(time, zone), OneDay)}, zone};
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::PlusInterval(const TimeOfDayWithZoneValue& v,
                                                            const std::int64_t& interval) {
  return {TimeOfDayValue::PlusInterval(v.time, interval), v.zone};
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::MinusInterval(const TimeOfDayWithZoneValue& v,
                                                             const std::int64_t& interval) {
  return {TimeOfDayValue::MinusInterval(v.time, interval), v.zone};
}
std::int64_t TimeOfDayWithZoneValue::Difference(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
  // The left operand is first read in the right one's zone, so that clock times of one zone are
  // subtracted: 12:00 at +0100 minus 10:00 at +0000 is 1 hour.
  return TimeOfDayValue::Difference(InZone(a, b.zone).time, b.time);
}
bool TimeOfDayWithZoneValue::Equals(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
  return TimeOfDayValue::Equals(InZone(a, b.zone).time, b.time);
}
bool TimeOfDayWithZoneValue::Less(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
  // The answer depends on whose midnight counts: 23:30 at +0000 is less than 01:00 at +0100 (00:30
  // against 01:00), and the reverse holds too (00:00 against 23:30). Sorting across zones
  // therefore needs UniversalTimeOfDayOrder.
  return TimeOfDayValue::Less(InZone(a, b.zone).time, b.time);
}
bool TimeOfDayWithZoneValue::LessOrEqual(const TimeOfDayWithZoneValue& a, const TimeOfDayWithZoneValue& b) {
  return TimeOfDayValue::LessOrEqual(InZone(a, b.zone).time, b.time);
}
// Local time plus zone is universal time: 01:00 with a zone of -1 hour adds 1 and 23 hours, and
// the outer modulo makes that 0.
std::int64_t TimeOfDayWithZoneValue::UniversalTime(const TimeOfDayWithZoneValue& v) {
  // Both terms lie in [0, one day), so their sum cannot overflow whatever the zone.
  return Int64Modulo(Int64Modulo(v.time.t, OneDay) + Int64Modulo(v.zone, OneDay), OneDay);
}

ZonedTimeOfDay TimeOfDayWithZoneValue::ToZoned(const TimeOfDayWithZoneValue& v) {
  // The sign turns because the offset counts seconds east of universal time: a zone of -3600000000
  // becomes 3600.
  const std::int64_t seconds = Int64DivideFloored(Int64NegateChecked(v.zone), OneSecond);
  return {TimeOfDayFromInterval(v.time),
          ZoneOffset{static_cast<std::int32_t>(seconds), Int64TimesChecked(seconds, OneSecond)}};
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::FromZoned(const ZonedTimeOfDay& z) {
  // The seconds are widened to 64 bits before the negation, so even the least 32-bit offset can be
  // negated.
  return {TimeOfDayValue::FromHourMinuteSecond(z.time), Int64TimesChecked(-std::int64_t{z.zone.seconds}, OneSecond)};
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::FromText(const UText& text) {
  return NoValueOnFailure([&] { return FromZoned(ParseTimeOfDayWithZone(text)); });
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::FromTextUniversal(const UText& text) {
  return NoValueOnFailure([&] { return FromZoned(ParseTimeOfDayInZone(text, ZoneOffset{})); });
}
TimeOfDayWithZoneValue TimeOfDayWithZoneValue::FromTextLocal(const UText& text) {
  return NoValueOnFailure([&] { return FromZoned(ParseTimeOfDayInZone(text, LocalTimeZoneOffset())); });
}
std::string TimeOfDayWithZoneValue::ToText(const TimeOfDayWithZoneValue& v) {
  // This stands outside the wrapper because an overflow in the zone arithmetic already raises
  // NoSuchObject.
  const ZonedTimeOfDay z = ToZoned(v);
  // A zone of 100 hours or more (made only by zone arithmetic) has no text rather than a cut one.
  return NoValueOnFailure([&] {
    return FormatTimeOfDayIntoShortText(z.time).ToStdString() + " " + FormatZoneOffset(z.zone).ToStdString();
  });
}
