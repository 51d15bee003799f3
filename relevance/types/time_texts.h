// The text conversions of the time, time interval, time zone and hertz values: what their
// casts and text-indexed properties compute, as plain functions of texts and 64-bit counts.
// A text that cannot be read, or a value whose text does not fit its form, raises NoSuchObject.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"

// Times: microseconds since 1970-01-01 00:00:00 UTC.
std::int64_t TimeFromZonedText(UText text);      // the text must name its zone
std::int64_t LocalTimeFromText(UText text);      // a text without a zone is local time
std::int64_t UniversalTimeFromText(UText text);  // a text without a zone is UTC
// "Thu, 01 Jan 1970 01:00:00 +0100": the instant read in `zone`.
std::string TimeAsDateTimeString(std::int64_t time, const ZoneOffset& zone);

// Intervals: microseconds.
std::int64_t TimeIntervalFromText(UText text);
std::string TimeIntervalAsString(std::int64_t interval);  // "1 day, 01:01:01"

// Zones: universal time minus local time, in microseconds (+0100 is -3600000000).
std::int64_t LocalTimeZoneValue();
std::int64_t TimeZoneFromText(UText text);    // "+0100", "-0500", "GMT", "EST"
std::string TimeZoneAsString(std::int64_t zone);  // "+0100"

std::string HertzAsString(std::int64_t hertz);  // "2400000000 hertz"
