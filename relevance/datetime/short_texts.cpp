// Each formatter writes through a cursor over a scratch buffer with room for the longest text
// of its argument type, then copies into the value, whose capacity check rejects long texts.
#include "relevance/datetime/short_texts.h"

#include "relevance/datetime/text_cursor.h"

namespace {

// Longer than any text these writers make: the longest, a date-time whose zone is 596523
// hours away, has 35 characters.
constexpr std::size_t ScratchSize = 64;

template <std::size_t N, typename Write>
ShortText<N> Format(Write write) {
  char scratch[ScratchSize];
  MutableUText cursor(scratch, sizeof scratch);
  write(cursor);
  return ShortText<N>(UText(scratch, cursor.begin));
}

}  // namespace

ShortText<16> FormatDateIntoShortText(const Date& date) {
  return Format<16>([&](MutableUText& c) { TextCursor::WriteDate(c, date); });
}

// Written in place: a date-time text past 31 bytes (a year of five or more digits) loses the
// last digits of its zone rather than the whole text.
ShortText<31> FormatIntoShortText(const DateTime& dateTime) {
  char buffer[31];
  MutableUText cursor(buffer, sizeof buffer);
  TextCursor::WriteDateTime(cursor, dateTime);
  return ShortText<31>(UText(buffer, cursor.begin));
}

ShortText<31> FormatMicrosecondsAsDateTimeText(std::int64_t time, const ZoneOffset& zone) {
  return FormatIntoShortText(DateTime::FromMicroseconds(time, zone));
}

ShortText<8> FormatTimeOfDayIntoShortText(const TimeOfDay& time) {
  return Format<8>([&](MutableUText& c) { TextCursor::WriteTimeOfDay(c, time); });
}

ShortText<5> FormatZoneOffset(const ZoneOffset& zone) {
  return Format<5>([&](MutableUText& c) { TextCursor::WriteZoneOffset(c, zone); });
}

ShortText<33> FormatTimeIntervalIntoShortText(std::int64_t microseconds) {
  return Format<33>([&](MutableUText& c) { TextCursor::WriteTimeInterval(c, microseconds); });
}
