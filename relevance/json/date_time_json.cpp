// The date-time readers take the string's text and hand it to the core's parsers; the writers
// format into the core's short texts and write them as strings.
#include "relevance/json/date_time_json.h"

#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/datetime/xml_duration.h"

namespace {

// Parse is a template argument that cannot be deduced, so each reader below names both its target
// type and its parser. The reference returned is the one passed in: a reader given a temporary
// must have its result used within the same expression.
template <typename T, T (*Parse)(UText)>
const JSONValue::Ptr& Read(const JSONValue::Ptr& value, T& target) {
  // The kind check and the parse both finish before the assignment, so an exception from either
  // leaves target untouched.
  target = Parse(JSONValue::AsJSONString(value).AsUText());
  return value;
}

}  // namespace

const JSONValue::Ptr& ReadJSONDateFields(const JSONValue::Ptr& value, DateFields& target) {
  return Read<DateFields, ParseDateFields>(value, target);
}
const JSONValue::Ptr& ReadJSONDuration(const JSONValue::Ptr& value, std::int64_t& target) {
  return Read<std::int64_t, XMLDurationToMicroseconds>(value, target);
}
const JSONValue::Ptr& ReadJSONTimeOfDay(const JSONValue::Ptr& value, TimeOfDay& target) {
  return Read<TimeOfDay, ParseTimeOfDay>(value, target);
}
const JSONValue::Ptr& ReadJSONTimeZone(const JSONValue::Ptr& value, DateTime& target) {
  return Read<DateTime, ParseTimeWithZone>(value, target);
}

// The short text is a temporary that lives until WriteString returns. It is formatted before
// WriteString is entered, so a text that does not fit raises before the writer has received
// anything.
void WriteJSONDateTime(JSONWriter& writer, const DateTime& dateTime) {
  writer.WriteString(FormatIntoShortText(dateTime).Text());
}
void WriteJSONDate(JSONWriter& writer, const Date& date) { writer.WriteString(FormatDateIntoShortText(date).Text()); }
void WriteJSONTimeInterval(JSONWriter& writer, std::int64_t interval) {
  writer.WriteString(FormatTimeIntervalIntoShortText(interval).Text());
}
void WriteJSONTimeOfDay(JSONWriter& writer, const TimeOfDay& time) {
  writer.WriteString(FormatTimeOfDayIntoShortText(time).Text());
}
