// The time of day with time zone type: a clock reading with the zone it is read in; its
// parts and fields, readings from texts and from times, the current reading, re-expression in
// another zone, arithmetic that wraps at midnight, comparisons made in the right operand's
// zone, its text ("08:49:00 -0800") and unique values, kept in universal time of day order.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/time_of_day_values.h"
#include "relevance/types/time_texts.h"

namespace {

using namespace EvaluatorAdapters;

using Zoned = TimeOfDayWithZoneValue;

struct ZonedName {
  static const char* Get() { return "time of day with time zone"; }
};

void Fold(CacheKey& key, const void* value) {
  Calendar::AddInt64ToKey(key, ValueOf<Zoned>(value).time.t);
  Calendar::AddInt64ToKey(key, ValueOf<Zoned>(value).zone);
}

TimeOfDayValue TimeOf(const Zoned& v) { return v.time; }
std::int64_t ZoneOf(const Zoned& v) { return v.zone; }
std::int64_t Hour(const Zoned& v) { return TimeOfDayValue::HourOfDay(v.time); }
std::int64_t Minute(const Zoned& v) { return TimeOfDayValue::MinuteOfHour(v.time); }
std::int64_t Second(const Zoned& v) { return TimeOfDayValue::SecondOfMinute(v.time); }
std::string TwoDigitHour(const Zoned& v) { return TimeOfDayValue::TwoDigitHour(v.time); }
std::string TwoDigitMinute(const Zoned& v) { return TimeOfDayValue::TwoDigitMinute(v.time); }
std::string TwoDigitSecond(const Zoned& v) { return TimeOfDayValue::TwoDigitSecond(v.time); }
Zoned Join(const TimeOfDayValue& t, const std::int64_t& zone) { return {t, zone}; }
Zoned CurrentInZone(const std::int64_t& zone) { return Zoned::OfTime(zone, CurrentTimeValue()); }
Zoned CurrentLocal() { return CurrentInZone(LocalTimeZoneValue()); }

struct ZonedTimeOfDayFile {
  StaticRegistrations<2, 32> r;
  ZonedTimeOfDayFile() {
    const char* t = "time of day with time zone";
    r.Type(t, sizeof(Zoned), nullptr, Fold);
    r.Binary(7, t, t, "boolean", Binary<&Zoned::Less>);
    r.Binary(8, t, t, "boolean", Binary<&Zoned::LessOrEqual>);
    AggregateFamily<Zoned, UniversalTimeOfDayOrder, ZonedName>::Register(r, false, false);
    r.Binary(6, t, t, "boolean", Binary<&Zoned::Equals>);
    r.Property("time", "times", "", t, "time of day", OfDirectObject<&TimeOf>);
    r.Property("zone", "zones", "", t, "time zone", OfDirectObject<&ZoneOf>);
    r.Binary(5, "time of day", "time zone", t, Binary<&Join>);
    r.Binary(5, "time zone", "time of day", t, Exchanged<&Join>);
    r.Binary(5, t, "time zone", t, Binary<&Zoned::InZone>);
    r.Binary(5, "time zone", t, t, Exchanged<&Zoned::InZone>);
    r.Binary(0, t, "time interval", t, Binary<&Zoned::PlusInterval>);
    r.Binary(0, "time interval", t, t, Exchanged<&Zoned::PlusInterval>);
    r.Binary(1, t, "time interval", t, Binary<&Zoned::MinusInterval>);
    r.Binary(1, t, t, "time interval", Binary<&Zoned::Difference>);
    r.Property("hour_of_day", "hours_of_day", "", t, "integer", OfDirectObject<&Hour>);
    r.Property("minute_of_hour", "minutes_of_hour", "", t, "integer", OfDirectObject<&Minute>);
    r.Property("second_of_minute", "seconds_of_minute", "", t, "integer", OfDirectObject<&Second>);
    r.Property("two digit hour", "two digit hours", "", t, "string", OfDirectObject<&TwoDigitHour>);
    r.Property("two digit minute", "two digit minutes", "", t, "string", OfDirectObject<&TwoDigitMinute>);
    r.Property("two digit second", "two digit seconds", "", t, "string", OfDirectObject<&TwoDigitSecond>);
    r.Property("zoned time_of_day", "zoned times_of_day", "string", "", t, Of<&Zoned::FromText>);
    r.Cast("zoned time_of_day", "string", t, Unary<&Zoned::FromText>);
    r.Cast("universal zoned time_of_day", "string", t, Unary<&Zoned::FromTextUniversal>);
    r.Cast("local zoned time_of_day", "string", t, Unary<&Zoned::FromTextLocal>, nullptr);  // never cached
    r.Cast("string", t, "string", Unary<&Zoned::ToText>);
    r.Property("time", "times", "time zone", "time", t, WithArgument<&Zoned::OfTime>);
    r.Property("current time_of_day", "current times_of_day", "time zone", "", t, Of<&CurrentInZone>, nullptr, nullptr);
    r.Property("current time_of_day", "current times_of_day", "", "", t, World<&CurrentLocal>, nullptr, nullptr);
  }
};

const ZonedTimeOfDayFile zonedTimeOfDayFile;

}  // namespace
