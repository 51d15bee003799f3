// Weekday, month, date, time, zone and interval texts, each worded through the overrides.
#include "text/format/date_time_text.h"

#include <ctime>
#include <cstdio>

#include "text/strings/const_data_capacity_exceeded.h"

namespace {

// Splits times and intervals given in microseconds into calendar or clock parts with integer
// arithmetic, then words the parts as text. Calendar work goes through a count of days since
// 1970-01-01, which DaysFromCivil and CivilFromDays convert in opposite directions and from which
// the weekday follows. Most wordings are English key texts looked up in the format overrides
// before their placeholders are filled. Intervals are reduced to a sign and an unsigned magnitude
// first, and then take either a clock form or a form in words.
constexpr const char* WeekdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Sunday stands first because WeekdayOfDate numbers the days from Sunday as 0; both weekday tables
// depend on that order.
constexpr const char* ShortWeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
// Months are numbered from 1, so users of the month tables index with month - 1 after ruling out 0
// and anything above 12.
constexpr const char* ShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A key text without placeholders, through the current overrides.
AutoUString<UTF8> FormatName(UText key) { return FormatText(FormatWithCurrentOverrides(key)); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, which puts January and February in the year before and the leap
  // day at the year's end, where it shifts no other month.
  year -= month <= 2;
  // Rounds down for negative years too, so that yearOfEra stays within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // From March on, month lengths repeat in groups of five months with 153 days; for April the term
  // is (153 * 1 + 2) / 5 = 31, the days of March.
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // An era of 400 years has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01.
  // For that date the era is 4 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Undoes DaysFromCivil step by step, with the same March-based year and the same two constants, so
// a change to one must be matched in the other.
TextDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day, 146096, which would otherwise land in year 400 instead of 399.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  // Shifted months 0 to 9 are March to December; 10 and 11 are January and February, for which the
  // next line adds the year back.
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  return {static_cast<std::uint32_t>(year), month, day};
}

// Rounds towards negative infinity where C++ division rounds towards zero: -1 by 86400 gives -1,
// not 0. Moments before 1970 need this to fall on the right day.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Reads the fields as if they were UTC and ignores the zone and daylight-saving members, which is
// what makes the difference of two such values an offset.
std::int64_t SecondsOfBrokenDownTime(const std::tm& t) {
  return DaysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) *
             86400 +
         t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

// Interval parts of a non-negative magnitude; the fraction of a second is dropped.
struct IntervalParts {
  std::uint64_t days, hours, minutes, seconds;
  // Each remainder strips the larger units first, so hours stay below 24 and minutes and seconds
  // below 60, while days are not limited. 262923000000 gives 3 days, 1 hour, 2 minutes, 3 seconds.
  explicit IntervalParts(std::uint64_t m)
      : days(m / 86400000000ULL),
        hours(m % 86400000000ULL / 3600000000ULL),
        minutes(m % 3600000000ULL / 60000000ULL),
        seconds(m % 60000000ULL / 1000000ULL) {}
};

AutoUString<UTF8> Digits(std::uint64_t value) { return UInt64ToAutoUString(value); }

AutoUString<UTF8> ClockForm(const FormatOverrideContext& context, UText sign, const IntervalParts& p) {
  auto format = [&](UText key, const auto&... arguments) {
    return FormatText(FormatWithOverrides(key, key, context), arguments...);
  };
  // Whole days drop the clock part; an interval under one second also ends here, as "0 days".
  if (p.hours == 0 && p.minutes == 0 && p.seconds == 0) {
    if (p.days == 1) return format("{sign}1 day", sign);
    return format("{sign}{days} days", sign, Digits(p.days));
  }
  // Tens and ones are separate arguments, which keeps leading zeros: 5 minutes becomes "0" and
  // "5".
  auto h10 = Digits(p.hours / 10), h1 = Digits(p.hours % 10), m10 = Digits(p.minutes / 10),
       m1 = Digits(p.minutes % 10), s10 = Digits(p.seconds / 10), s1 = Digits(p.seconds % 10);
  if (p.days == 0)
    return format("{sign}{hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign, h10, h1, m10, m1,
                  s10, s1);
  if (p.days == 1)
    return format("{sign}1 day, {hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign, h10, h1, m10,
                  m1, s10, s1);
  return format("{sign}{days} days, {hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign,
                Digits(p.days), h10, h1, m10, m1, s10, s1);
}

AutoUString<UTF8> WordForm(const FormatOverrideContext& context, UText sign, const IntervalParts& p) {
  auto format = [&](UText key, const auto&... arguments) {
    return FormatText(FormatWithOverrides(key, key, context), arguments...);
  };
  // "1 unit", "{ones} units" or "{tens}{ones} units".
  auto part = [&](std::uint64_t value, UText one, UText few, UText many) {
    if (value == 1) return format(one);
    if (value < 10) return format(few, Digits(value));
    return format(many, Digits(value / 10), Digits(value % 10));
  };
  // Owns the part texts that the entries of `present` refer to, so it has to outlive the
  // formatting at the end.
  AutoUString<UTF8> texts[4];
  UText present[5] = {sign};
  std::size_t count = 1;
  // One bit per part that is not zero: 8 days, 4 hours, 2 minutes, 1 seconds. Parts join `present`
  // in the same order as the placeholders of the chosen key, without gaps.
  unsigned index = 0;
  if (p.days != 0) {
    texts[0] = p.days == 1 ? format("1 day") : format("{days} days", UInt64ToText(p.days));
    present[count++] = texts[0].AsUText();
    index |= 8;
  }
  if (p.hours != 0) {
    texts[1] = part(p.hours, "1 hour", "{hours1} hours", "{hours10}{hours1} hours");
    present[count++] = texts[1].AsUText();
    index |= 4;
  }
  if (p.minutes != 0) {
    texts[2] = part(p.minutes, "1 minute", "{minutes1} minutes", "{minutes10}{minutes1} minutes");
    present[count++] = texts[2].AsUText();
    index |= 2;
  }
  if (p.seconds != 0) {
    texts[3] = part(p.seconds, "1 second", "{seconds1} seconds", "{seconds10}{seconds1} seconds");
    present[count++] = texts[3].AsUText();
    index |= 1;
  }
  // Indexed by those bits, so the order is fixed: 1 day and 2 minutes give 8 + 2 = 10,
  // "{sign}{days}, {minutes}". Entry 0 has no part and spells out zero seconds.
  static constexpr const char* Combinations[16] = {
      "{sign}0 seconds",
      "{sign}{seconds}",
      "{sign}{minutes}",
      "{sign}{minutes}, {seconds}",
      "{sign}{hours}",
      "{sign}{hours}, {seconds}",
      "{sign}{hours}, {minutes}",
      "{sign}{hours}, {minutes}, {seconds}",
      "{sign}{days}",
      "{sign}{days}, {seconds}",
      "{sign}{days}, {minutes}",
      "{sign}{days}, {minutes}, {seconds}",
      "{sign}{days}, {hours}",
      "{sign}{days}, {hours}, {seconds}",
      "{sign}{days}, {hours}, {minutes}",
      "{sign}{days}, {hours}, {minutes}, {seconds}",
  };
  UText key = Combinations[index];
  std::array<FormatBinding, 5> bindings{};
  // Only the sign and the parts present get a slot.
  std::span<FormatBinding> slots(bindings.data(), count);
  FormatWithArguments(key, std::span<const UText>(present, count), slots);
  // The slots are bound from the original key, but the text parsed is the override's effective
  // one.
  FormatParser parser(FormatWithOverrides(key, key, context).effective);
  return CompileFormatTextCore(parser, slots, parser.textEnd);
}

}  // namespace

TextDateTime DateTimeFromMicroseconds(std::int64_t microseconds, std::int32_t zoneSeconds) {
  const std::int64_t seconds = microseconds / 1000000 + zoneSeconds;
  // Rounding down keeps ofDay within 0 to 86399: second -1 is day -1 with 86399 left, 23:59:59 on
  // 1969-12-31.
  const std::int64_t days = FloorDivide(seconds, 86400);
  const std::int64_t ofDay = seconds - days * 86400;
  TextDateTime result;
  result.date = CivilFromDays(days);
  result.time = {static_cast<std::uint32_t>(ofDay / 3600), static_cast<std::uint32_t>(ofDay / 60 % 60),
                 static_cast<std::uint32_t>(ofDay % 60)};
  result.zoneSeconds = zoneSeconds;
  return result;
}

// Breaks one and the same moment down as local time and as UTC and subtracts, giving the offset in
// force at the call, positive east of Greenwich.
std::int32_t LocalZoneOffsetSeconds() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{}, local{};
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
  return static_cast<std::int32_t>(SecondsOfBrokenDownTime(local) - SecondsOfBrokenDownTime(utc));
}

std::uint32_t WeekdayOfDate(const TextDate& date) {
  // 1970-01-01 was a Thursday.
  const std::int64_t days = DaysFromCivil(date.year, date.month, date.day);
  // Adding 4 makes day 0 a Thursday, and the floored remainder stays within 0 to 6 before 1970:
  // day -5 gives -1 + 7 = 6, Saturday.
  return static_cast<std::uint32_t>(days + 4 - FloorDivide(days + 4, 7) * 7);
}

AutoUString<UTF8> FormatWeekdayName(std::uint32_t weekday) { return FormatName(weekday < 7 ? WeekdayNames[weekday] : "???"); }

AutoUString<UTF8> FormatShortWeekdayName(std::uint32_t weekday) {
  return FormatName(weekday < 7 ? ShortWeekdayNames[weekday] : "???");
}

AutoUString<UTF8> FormatMonthName(std::uint32_t month) {
  if (month == 0 || month > 12) throw CantFormatMonth();
  return FormatName(MonthNames[month - 1]);
}

AutoUString<UTF8> FormatDateText(const TextDate& date) {
  // Checked first because the month indexes a table below.
  if (date.month == 0 || date.month > 12) throw CantFormatMonth();
  char text[32];
  int length = std::snprintf(text, sizeof text, "%s, %02u %s %04u", ShortWeekdayNames[WeekdayOfDate(date)],
                             date.day, ShortMonthNames[date.month - 1], date.year);
  // "Thu, 01 Jan 1970" is exactly 16 characters; a five-digit year exceeds that and raises.
  if (length < 0 || length > 16) throw ConstDataCapacityExceeded();
  return AutoUString<UTF8>(UText(text, static_cast<std::size_t>(length)));
}

AutoUString<UTF8> FormatTimeOfDayText(const TextTimeOfDay& time) {
  char text[40];
  int length = std::snprintf(text, sizeof text, "%02u:%02u:%02u", time.hour, time.minute, time.second);
  // Fields of two digits make 8 characters; an hour of 100 makes 9 and raises.
  if (length < 0 || length > 8) throw ConstDataCapacityExceeded();
  return AutoUString<UTF8>(UText(text, static_cast<std::size_t>(length)));
}

AutoUString<UTF8> FormatLocalDateTime(std::int64_t microseconds) {
  const TextDateTime local = DateTimeFromMicroseconds(microseconds, LocalZoneOffsetSeconds());
  return FormatText(FormatWithCurrentOverrides("{date} {time}"), FormatDateText(local.date),
                    FormatTimeOfDayText(local.time));
}

AutoUString<UTF8> FormatTimeZoneOffset(std::int32_t seconds) {
  // Widened before negating, since the most negative 32-bit value has no positive counterpart in
  // 32 bits.
  const std::int64_t s = seconds < 0 ? -static_cast<std::int64_t>(seconds) : seconds;
  UText key = seconds >= 0 ? "+{hoursEastTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}"
                           : "-{hoursWestTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}";
  // One digit per argument: -12600 gives 0, 3, 3, 0, 0, 0, hence "-033000".
  return FormatText(FormatWithCurrentOverrides(key), Int64ToAutoUString(s / 36000),
                    Int64ToAutoUString(s / 3600 % 10), Int64ToAutoUString(s / 600 % 6),
                    Int64ToAutoUString(s / 60 % 10), Int64ToAutoUString(s / 10 % 6), Int64ToAutoUString(s % 10));
}

AutoUString<UTF8> FormatDateTimeWithZone(const TextDateTime& dateTime) {
  return FormatText(FormatWithCurrentOverrides("{date} {time} {time_zone}"), FormatDateText(dateTime.date),
                    FormatTimeOfDayText(dateTime.time), FormatTimeZoneOffset(dateTime.zoneSeconds));
}

AutoUString<UTF8> FormatTimeIntervalText(bool clockForm, bool negative, std::uint64_t magnitude,
                                         const FormatOverrideContext& context) {
  // The minus sign itself can be overridden; a positive interval gets an empty sign.
  UText sign = negative ? context.LookupOverride("-") : UText("");
  IntervalParts parts(magnitude);
  return clockForm ? ClockForm(context, sign, parts) : WordForm(context, sign, parts);
}

namespace {

// The magnitude of a negative interval, exact also for the most negative 64-bit value.
std::uint64_t Magnitude(std::int64_t value) {
  // Unsigned subtraction wraps, so -5 gives 5 and the lowest value gives 2^63, where signed
  // negation would overflow.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

AutoUString<UTF8> FormatTimeInterval(std::int64_t microseconds) {
  return FormatTimeIntervalText(true, microseconds < 0, Magnitude(microseconds), FormatOverrideContext::Instance());
}

// For 3723 seconds this gives "1 hour, 2 minutes, 3 seconds" where FormatTimeInterval gives
// "01:02:03", overrides aside.
AutoUString<UTF8> FormatTimeIntervalInWords(std::int64_t microseconds) {
  return FormatTimeIntervalText(false, microseconds < 0, Magnitude(microseconds), FormatOverrideContext::Instance());
}
