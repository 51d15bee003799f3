// The writers of dates, times, zones and intervals: the time of day comes from the formatter's
// text; the date, zone and interval are written piece by piece, each whole or not at all.
#include "relevance/datetime/text_cursor.h"

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/datetime/calendar_names.h"
#include "relevance/datetime/integer_text.h"
#include "text/format/date_time_text.h"

namespace TextCursor {

namespace {

constexpr std::uint64_t OneSecond = 1000000;
constexpr std::uint64_t OneMinute = 60 * OneSecond;
constexpr std::uint64_t OneHour = 60 * OneMinute;
constexpr std::uint64_t OneDay = 24 * OneHour;

// minimumDigits pads but never cuts: 6 with 2 gives "06", 123 with 2 gives "123".
void WriteNumber(MutableUText& cursor, std::uint64_t value, std::uint32_t minimumDigits) {
  WriteText(cursor, IntegerText::FromUnsigned64(value, 10).PadWithZeros(minimumDigits).Text());
}

}  // namespace

void WriteText(MutableUText& cursor, UText piece) {
  // The length is checked before anything is copied, which keeps a piece from being cut. An exact
  // fit passes.
  if (piece.Length() > cursor.Length()) throw DataOverflow();
  UTextCopyInto(cursor, piece);
}

void WriteCharacter(MutableUText& cursor, char c) {
  if (cursor.IsEmpty()) throw DataOverflow();
  *cursor.begin++ = c;
}

void WriteWeekdayAbbreviation(MutableUText& cursor, std::uint32_t weekday) {
  WriteText(cursor, WeekdayAbbreviation(weekday));
}

void WriteMonthAbbreviation(MutableUText& cursor, std::uint32_t month) { WriteText(cursor, MonthAbbreviation(month)); }

void WriteDate(MutableUText& cursor, const Date& date) {
  // Checked before the first piece, so a bad month leaves the cursor where it was. Running out of
  // room later leaves the earlier pieces written.
  if (date.month < 1 || date.month > 12) throw InvalidMonth();
  WriteWeekdayAbbreviation(cursor, date.DayOfWeek());
  WriteCharacter(cursor, ',');
  WriteCharacter(cursor, ' ');
  WriteNumber(cursor, date.day, 2);
  WriteCharacter(cursor, ' ');
  WriteMonthAbbreviation(cursor, date.month);
  WriteCharacter(cursor, ' ');
  WriteNumber(cursor, static_cast<std::uint32_t>(date.year), 4);
}

void WriteTimeOfDay(MutableUText& cursor, const TimeOfDay& time) {
  // A field above 99 passes the 8 characters of a time text: ConstDataCapacityExceeded.
  WriteText(cursor, FormatTimeOfDayText({time.hour, time.minute, time.second}).AsUText());
}

void WriteZoneOffset(MutableUText& cursor, const ZoneOffset& zone) {
  WriteCharacter(cursor, zone.seconds < 0 ? '-' : '+');
  // Widening to 64 bits before the negation covers the lowest 32-bit value too. The sign is
  // already written, so -1800 becomes "-0030"; seconds beyond the whole minute are dropped.
  const std::uint64_t magnitude =
      zone.seconds < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(zone.seconds)) : zone.seconds;
  WriteNumber(cursor, magnitude / 3600, 2);
  WriteNumber(cursor, magnitude / 60 % 60, 2);
}

void WriteDateTime(MutableUText& cursor, const DateTime& dateTime) {
  WriteDate(cursor, dateTime.date);
  WriteCharacter(cursor, ' ');
  WriteTimeOfDay(cursor, dateTime.time);
  WriteCharacter(cursor, ' ');
  WriteZoneOffset(cursor, dateTime.zone);
}

void WriteTimeInterval(MutableUText& cursor, std::int64_t microseconds) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(microseconds);
  if (microseconds < 0) {
    WriteCharacter(cursor, '-');
    // Negating as unsigned gives the right magnitude even for INT64_MIN, which has no positive
    // counterpart in signed 64 bits.
    magnitude = 0 - magnitude;
  }
  const std::uint64_t days = magnitude / OneDay;
  // For 93784000000 microseconds, days is 1 and rest is 7384000000, written as "1 day, 02:03:04".
  const std::uint64_t rest = magnitude % OneDay;
  if (days > 0) {
    WriteNumber(cursor, days, 1);
    WriteText(cursor, days == 1 ? " day" : " days");
    // Whole days end here without a clock part, as in "2 days".
    if (rest == 0) return;
    WriteCharacter(cursor, ',');
    WriteCharacter(cursor, ' ');
  }
  // Also reached when no days were written, so an interval of zero comes out as "00:00:00".
  WriteNumber(cursor, rest / OneHour, 2);
  WriteCharacter(cursor, ':');
  WriteNumber(cursor, rest % OneHour / OneMinute, 2);
  WriteCharacter(cursor, ':');
  WriteNumber(cursor, rest % OneMinute / OneSecond, 2);
  const std::uint64_t fraction = rest % OneSecond;
  if (fraction == 0) return;
  WriteCharacter(cursor, '.');
  // The fraction goes out in groups of three digits, the second only when it is not zero: 500000
  // gives ".500", 1500 gives ".001500".
  WriteNumber(cursor, fraction / 1000, 3);
  if (fraction % 1000 != 0) WriteNumber(cursor, fraction % 1000, 3);
}

}  // namespace TextCursor
