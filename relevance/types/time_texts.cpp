// Parsing and rendering go through the date and interval text services; every failure of
// theirs becomes "no value".
#include "relevance/types/time_texts.h"

#include <algorithm>
#include <limits>

#include "relevance/datetime/interval_parser.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/text_cursor.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

constexpr std::int64_t OneSecond = 1000000;

// Whole seconds from 1970-01-01 00:00:00 +0000 to `value`, as a time.
std::int64_t TimeOf(const DateTime& value) {
  return Int64AddChecked(0, Int64TimesChecked(value.SecondsBetween(DateTime{}), OneSecond));
}

template <typename Read>
auto NoValueOnFailure(Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const DebuggableException&) {
    throw NoSuchObject();
  }
}

}  // namespace

std::int64_t TimeFromZonedText(UText text) {
  return NoValueOnFailure([&] { return TimeOf(ParseTimeWithZone(text)); });
}

std::int64_t LocalTimeFromText(UText text) {
  return NoValueOnFailure([&] { return TimeOf(ParseTime(text, LocalTimeZoneOffset())); });
}

std::int64_t UniversalTimeFromText(UText text) {
  return NoValueOnFailure([&] { return TimeOf(ParseTime(text, ZoneOffset{})); });
}

std::string TimeAsDateTimeString(std::int64_t time, const ZoneOffset& zone) {
  // A year past 9999 lengthens the text past 31 bytes; it is written whole.
  return NoValueOnFailure([&] { return FormatMicrosecondsAsDateTimeText(time, zone).ToStdString(); });
}

std::int64_t TimeIntervalFromText(UText text) {
  return NoValueOnFailure([&] { return ParseTimeInterval(text); });
}

std::string TimeIntervalAsString(std::int64_t interval) {
  return FormatTimeIntervalIntoShortText(interval).ToStdString();
}

std::int64_t LocalTimeZoneValue() {
  return Int64SubtractChecked(0, Int64TimesChecked(LocalTimeZoneOffset().seconds, OneSecond));
}

std::int64_t TimeZoneFromText(UText text) {
  // The zone completes a fixed date-time in 32 bytes: at most 14 bytes of the text follow the
  // 18 of the prefix, and a longer text is cut there before it is read.
  constexpr std::size_t ZoneTextRoom = 14;
  std::string full = "09 Mar 1999 00:00 ";
  full.append(text.begin, std::min(text.Length(), ZoneTextRoom));
  return NoValueOnFailure(
      [&] { return Int64SubtractChecked(0, Int64TimesChecked(ParseTimeWithZone(UText(full)).zone.seconds, OneSecond)); });
}

std::string TimeZoneAsString(std::int64_t zone) {
  const std::int64_t east = Int64DivideFloored(Int64NegateChecked(zone), OneSecond);
  // An offset beyond 32 bits is no zone at all (its low 32 bits would name a wrong one).
  if (east < std::numeric_limits<std::int32_t>::min() || east > std::numeric_limits<std::int32_t>::max()) {
    throw NoSuchObject();
  }
  char buffer[8];
  MutableUText cursor(buffer, sizeof buffer);
  // Hours of five digits or more fill the 8 bytes: no value.
  NoValueOnFailure([&] { TextCursor::WriteZoneOffset(cursor, ZoneOffset::FromSeconds(static_cast<std::int32_t>(east))); });
  if (cursor.IsEmpty()) throw NoSuchObject();
  return std::string(buffer, cursor.begin);
}

std::string HertzAsString(std::int64_t hertz) { return IntegerDecimalText(hertz) + " hertz"; }
