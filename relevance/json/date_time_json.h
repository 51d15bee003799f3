// Dates, times of day, date-times, durations and zoned times read out of JSON strings and
// written as JSON strings in the system's date-time texts. Readers return their source so that
// reads chain; on any failure the caller's variable keeps its old content.
#pragma once

#include <cstdint>

#include "data/json/json_writer.h"
#include "relevance/datetime/date_time.h"
#include "relevance/types/date_fields.h"

// Each raises JSONTypeMismatch ("string") for a value that is not a string and passes on the
// errors of its parser.
// "2024-02-29": NotANumeral, NumeralTooLarge.
const JSONValue::Ptr& ReadJSONDateFields(const JSONValue::Ptr& value, DateFields& target);
// An XML-schema duration ("PT1H30M") as microseconds: ExceptionPL.
const JSONValue::Ptr& ReadJSONDuration(const JSONValue::Ptr& value, std::int64_t& target);
// "08:49:37": NoSuchTimeOfDay and the time parser's errors.
const JSONValue::Ptr& ReadJSONTimeOfDay(const JSONValue::Ptr& value, TimeOfDay& target);
// A date-time that names its zone, in that zone: NoTimeZone and the time parser's errors.
const JSONValue::Ptr& ReadJSONTimeZone(const JSONValue::Ptr& value, DateTime& target);

// Each raises ConstDataCapacityExceeded when the text does not fit its short form.
void WriteJSONDateTime(JSONWriter& writer, const DateTime& dateTime);  // "Sun, 06 Nov 1994 08:49:37 +0000"
void WriteJSONDate(JSONWriter& writer, const Date& date);              // "Sun, 06 Nov 1994"
void WriteJSONTimeInterval(JSONWriter& writer, std::int64_t interval);  // "1 day, 02:03:04"
void WriteJSONTimeOfDay(JSONWriter& writer, const TimeOfDay& time);    // "08:49:37"
