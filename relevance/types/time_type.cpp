// The time type: an instant as signed 64-bit microseconds since 1970-01-01 00:00:00 UTC, read
// from zoned, local and universal texts, its local and universal date, "now", arithmetic with
// intervals, the generic comparisons and aggregates, and its texts in the local and the
// universal zone.
#include <new>

#include "relevance/datetime/date_time.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/time_texts.h"
#include "relevance/types/time_zone_dependency.h"

namespace {

using namespace Int64Value;

struct TimeName {
  static const char* Get() { return "time"; }
};

template <Int (*Read)(UText)>
int FromTextIndex(void* result, void* index, void*, void*, void*) {
  return Put(result, Read(StringValueBytes(index)));
}
template <Int (*Read)(UText)>
void FromText(void* result, void* operand, void*) {
  Put(result, Read(StringValueBytes(operand)));
}

// The calendar day of the instant in the zone that is local now, or in universal time. Days
// before the year 0 give no value (the greatest time falls in the year 294247).
void AsLocalDate(void* result, void* operand, void*) {
  new (result) inspector_date(inspector_date::FromTimeInZone(LocalTimeZoneValue(), ValueOf<Int>(operand)));
}
void AsUniversalDate(void* result, void* operand, void*) {
  new (result) inspector_date(inspector_date::FromTimeInZone(0, ValueOf<Int>(operand)));
}

int Now(void* result, void*, void*, void*, void*) { return Put(result, CurrentTimeValue()); }

void AsLocalString(void* result, void* operand, void*) {
  MakeStringValue(result, UText(TimeAsDateTimeString(ValueOf<Int>(operand), LocalTimeZoneOffset())));
}
void AsUniversalString(void* result, void* operand, void*) {
  MakeStringValue(result, UText(TimeAsDateTimeString(ValueOf<Int>(operand), ZoneOffset{})));
}

struct TimeFile {
  StaticRegistrations<2, 30> r;
  TimeFile() {
    r.Type("time", sizeof(Int), nullptr, Fold);
    r.Property("time", "times", "string", "", "time", FromTextIndex<TimeFromZonedText>);
    r.Property("local time", "local times", "string", "", "time", FromTextIndex<LocalTimeFromText>, nullptr,
               LocalTimeZoneKey);
    r.Property("universal time", "universal times", "string", "", "time", FromTextIndex<UniversalTimeFromText>);
    r.Cast("local date", "time", "date", AsLocalDate, LocalTimeZoneKey);
    r.Cast("universal date", "time", "date", AsUniversalDate);
    r.Cast("time", "string", "time", FromText<TimeFromZonedText>);
    r.Cast("local time", "string", "time", FromText<LocalTimeFromText>, LocalTimeZoneKey);
    r.Cast("universal time", "string", "time", FromText<UniversalTimeFromText>);
    r.Property("now", "nows", "", "", "time", Now, nullptr, nullptr);  // never cached
    AggregateFamily<Int, Order, TimeName>::Register(r);
    r.Binary(0, "time", "time interval", "time", Binary<Int64AddChecked>);
    r.Binary(0, "time interval", "time", "time", Binary<Int64AddChecked>);
    r.Binary(1, "time", "time interval", "time", Binary<Int64SubtractChecked>);
    r.Binary(1, "time", "time", "time interval", Binary<Int64SubtractChecked>);
    // Both texts are read in the zone that is local now, so both are keyed by it.
    r.Cast("string", "time", "string", AsLocalString, LocalTimeZoneKey);
    r.Cast("local string", "time", "string", AsLocalString, LocalTimeZoneKey);
    r.Cast("universal string", "time", "string", AsUniversalString);
  }
};

const TimeFile timeFile;

}  // namespace
