// The texts that people read for times: weekday and month names, dates with times, zone
// offsets and time intervals. Every worded text goes through the message formatter with a key
// that the override context may replace, so each wording (even the minus sign) can be
// translated; without overrides the English texts come out. Nothing here reads the locale.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "text/format/format_message.h"
#include "text/format/format_overrides.h"

// A month number outside 1 to 12.
struct CantFormatMonth : DebuggableException {};

// The calendar values these texts show. The relevance date and time types sit above this
// layer and hand their fields over in these shapes.
struct TextDate {
  std::uint32_t year = 1970;
  std::uint32_t month = 1;  // 1 January ... 12 December
  std::uint32_t day = 1;
};
struct TextTimeOfDay {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  std::uint32_t second = 0;
};
struct TextDateTime {
  TextDate date;
  TextTimeOfDay time;
  std::int32_t zoneSeconds = 0;  // east of UTC
};

// Wall-clock date and time of `microseconds` since 1970-01-01 00:00:00 UTC in a zone that is
// `zoneSeconds` east of UTC; the fraction of a second is dropped.
TextDateTime DateTimeFromMicroseconds(std::int64_t microseconds, std::int32_t zoneSeconds);
// Seconds east of UTC of the local zone now (not at any other instant).
std::int32_t LocalZoneOffsetSeconds();
// 0 Sunday ... 6 Saturday.
std::uint32_t WeekdayOfDate(const TextDate& date);

// 0 Sunday ... 6 Saturday; any index above 6 gives "???".
AutoUString<UTF8> FormatWeekdayName(std::uint32_t weekday);
AutoUString<UTF8> FormatShortWeekdayName(std::uint32_t weekday);
// 1 January ... 12 December; other numbers raise CantFormatMonth.
AutoUString<UTF8> FormatMonthName(std::uint32_t month);

// "Fri, 03 Mar 2023": fixed English names, no overrides; a year above 9999 does not fit the
// 16-byte text and raises ConstDataCapacityExceeded.
AutoUString<UTF8> FormatDateText(const TextDate& date);
// "07:05:09".
AutoUString<UTF8> FormatTimeOfDayText(const TextTimeOfDay& time);
// "{date} {time}" of `microseconds` in the zone that is local at the moment of the call.
AutoUString<UTF8> FormatLocalDateTime(std::int64_t microseconds);
// "+010000", "-053000": hours, minutes and seconds east (+) or west (-) of UTC.
AutoUString<UTF8> FormatTimeZoneOffset(std::int32_t seconds);
// "{date} {time} {time_zone}".
AutoUString<UTF8> FormatDateTimeWithZone(const TextDateTime& dateTime);

// "1 day, 02:03:04", "-00:00:30", "2 days".
AutoUString<UTF8> FormatTimeInterval(std::int64_t microseconds);
// "1 day, 2 hours, 3 minutes, 4 seconds", "-1 minute", "0 seconds".
AutoUString<UTF8> FormatTimeIntervalInWords(std::int64_t microseconds);
// The core of both: `magnitude` is the interval's absolute value, `negative` its sign.
AutoUString<UTF8> FormatTimeIntervalText(bool clockForm, bool negative, std::uint64_t magnitude,
                                         const FormatOverrideContext& context);
