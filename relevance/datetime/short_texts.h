// The standard date, time, zone and interval texts as small fixed-capacity values on the
// caller's stack. A text longer than its capacity raises ConstDataCapacityExceeded whole:
// nothing is ever cut, so a text that is returned is always complete.
#pragma once

#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"
#include "relevance/datetime/date_time.h"

template <std::size_t N>
using ShortText = FixedCapacityText<N>;

ShortText<16> FormatDateIntoShortText(const Date& date);          // "Sun, 06 Nov 1994"
// "Sun, 06 Nov 1994 08:49:37 +0000": 31 bytes while the year has four digits. A later year
// lengthens the text and is written whole ("Sat, 01 Jan 10000 01:00:00 +0100"); the room holds
// the longest a date-time can give, an eight-digit year with a zone of six-digit hours.
inline constexpr std::size_t kDateTimeTextRoom = 39;
ShortText<kDateTimeTextRoom> FormatIntoShortText(const DateTime& dateTime);
ShortText<kDateTimeTextRoom> FormatMicrosecondsAsDateTimeText(std::int64_t time, const ZoneOffset& zone);
ShortText<8> FormatTimeOfDayIntoShortText(const TimeOfDay& time);  // "08:49:37"
ShortText<5> FormatZoneOffset(const ZoneOffset& zone);             // "+0530"
ShortText<33> FormatTimeIntervalIntoShortText(std::int64_t microseconds);  // "1 day, 02:03:04"
