// The writers of the machine-readable date, time, zone and interval texts: each appends to a
// cursor {current position, end} over the caller's buffer (a MutableUText whose begin moves)
// and allocates nothing. A piece that does not fit whole raises DataOverflow and is not cut,
// so a text is either complete or absent; the cursor keeps what was written before it.
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"

namespace TextCursor {

void WriteText(MutableUText& cursor, UText piece);
void WriteCharacter(MutableUText& cursor, char c);

void WriteWeekdayAbbreviation(MutableUText& cursor, std::uint32_t weekday);  // "Sun" ... "Sat"
void WriteMonthAbbreviation(MutableUText& cursor, std::uint32_t month);      // "Jan" ... "Dec"
// "Sun, 06 Nov 1994": weekday, two-digit day, month, the year in at least four digits;
// InvalidMonth for a month outside 1 to 12.
void WriteDate(MutableUText& cursor, const Date& date);
// "08:49:37"; ConstDataCapacityExceeded for a field above 99.
void WriteTimeOfDay(MutableUText& cursor, const TimeOfDay& time);
// "+0530", "-0500": whole hours (at least two digits, all of them) and minutes of the offset.
void WriteZoneOffset(MutableUText& cursor, const ZoneOffset& zone);
// "Sun, 06 Nov 1994 08:49:37 +0000".
void WriteDateTime(MutableUText& cursor, const DateTime& dateTime);
// "[-]D day[s][, hh:mm:ss[.mmm[uuu]]]" or "[-]hh:mm:ss[.mmm[uuu]]": "1 day, 02:03:04",
// "2 days", "00:00:01.500", "-00:00:00.001500".
void WriteTimeInterval(MutableUText& cursor, std::int64_t microseconds);

}  // namespace TextCursor
