// The time of day type: a clock time within one day to the microsecond, without a date or a
// zone; midnight and noon, its fields and their two-digit texts, reading from text, its text,
// arithmetic with time intervals that wraps at midnight, ordering and the generic aggregates.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/time_of_day_values.h"

namespace {

using namespace EvaluatorAdapters;

struct TimeOfDayName {
  static const char* Get() { return "time of day"; }
};

void Fold(CacheKey& key, const void* value) { Calendar::AddInt64ToKey(key, ValueOf<TimeOfDayValue>(value).t); }

TimeOfDayValue Midnight() { return {0}; }
TimeOfDayValue Noon() { return {12 * Calendar::OneHour}; }

struct TimeOfDayFile {
  StaticRegistrations<2, 28> r;
  TimeOfDayFile() {
    const char* t = "time of day";
    r.Type(t, sizeof(TimeOfDayValue), nullptr, Fold);
    AggregateFamily<TimeOfDayValue, OrderOf<TimeOfDayValue>, TimeOfDayName>::Register(r);
    r.Binary(0, t, "time interval", t, Binary<&TimeOfDayValue::PlusInterval>);
    r.Binary(0, "time interval", t, t, Exchanged<&TimeOfDayValue::PlusInterval>);
    r.Binary(1, t, "time interval", t, Binary<&TimeOfDayValue::MinusInterval>);
    r.Binary(1, t, t, "time interval", Binary<&TimeOfDayValue::Difference>);
    r.Property("midnight", "midnights", "", "", t, World<&Midnight>);
    r.Property("noon", "noons", "", "", t, World<&Noon>);
    r.Property("hour_of_day", "hours_of_day", "", t, "integer", OfDirectObject<&TimeOfDayValue::HourOfDay>);
    r.Property("minute_of_hour", "minutes_of_hour", "", t, "integer", OfDirectObject<&TimeOfDayValue::MinuteOfHour>);
    r.Property("second_of_minute", "seconds_of_minute", "", t, "integer",
               OfDirectObject<&TimeOfDayValue::SecondOfMinute>);
    r.Property("two digit hour", "two digit hours", "", t, "string", OfDirectObject<&TimeOfDayValue::TwoDigitHour>);
    r.Property("two digit minute", "two digit minutes", "", t, "string",
               OfDirectObject<&TimeOfDayValue::TwoDigitMinute>);
    r.Property("two digit second", "two digit seconds", "", t, "string",
               OfDirectObject<&TimeOfDayValue::TwoDigitSecond>);
    r.Property("time_of_day", "times_of_day", "string", "", t, Of<&TimeOfDayValue::FromText>);
    r.Cast("time_of_day", "string", t, Unary<&TimeOfDayValue::FromText>);
    r.Cast("string", t, "string", Unary<&TimeOfDayValue::ToText>);
  }
};

const TimeOfDayFile timeOfDayFile;

}  // namespace
