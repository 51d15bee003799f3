// Each formatter writes through a cursor over a scratch buffer with room for the longest text
// of its argument type, then copies into the value, whose capacity check rejects long texts.
#include "relevance/datetime/short_texts.h"

#include "relevance/datetime/text_cursor.h"

namespace {

// Longer than any text these writers make: the longest, a date-time of an eight-digit year
// whose zone is 596523 hours away, has 39 characters.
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

ShortText<kDateTimeTextRoom> FormatIntoShortText(const DateTime& dateTime) {
  return Format<kDateTimeTextRoom>([&](MutableUText& c) { TextCursor::WriteDateTime(c, dateTime); });
}

ShortText<kDateTimeTextRoom> FormatMicrosecondsAsDateTimeText(std::int64_t time, const ZoneOffset& zone) {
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
