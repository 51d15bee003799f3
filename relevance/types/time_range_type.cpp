// The time range type: a closed stretch of time between two instants (start <= end); ranges
// from times, intervals and other ranges, their start, end and length, containment, the parts
// before or after a time and of a length at either end, hull and intersection, equality,
// the text in the local zone and unique values.
#include <algorithm>

#include "relevance/engine/no_such_object.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/time_range.h"
#include "relevance/types/time_texts.h"
#include "relevance/types/time_zone_dependency.h"

namespace {

using namespace EvaluatorAdapters;

struct TimeRangeName {
  static const char* Get() { return "time range"; }
};

// Both ends go into the key, since ranges with the same start may differ in their end.
void Fold(CacheKey& key, const void* value) {
  Calendar::AddInt64ToKey(key, ValueOf<TimeRange>(value).start);
  Calendar::AddInt64ToKey(key, ValueOf<TimeRange>(value).end);
}

using Int = std::int64_t;

// Sorting the two instants establishes start <= end, so callers may pass them in either order.
TimeRange Between(const Int& a, const Int& b) { return {std::min(a, b), std::max(a, b)}; }
// A negative interval reaches back from the time: 10 and -3 give 7 to 10.
TimeRange TimePlusInterval(const Int& t, const Int& i) { return Between(t, Int64AddChecked(t, i)); }
// The range ends at the time, unless the interval is negative: -3 before 10 gives 10 to 13.
TimeRange IntervalBeforeTime(const Int& i, const Int& t) { return Between(Int64SubtractChecked(t, i), t); }
// The hull also covers a gap between the ranges: 1 to 3 and 7 to 9 give 1 to 9.
TimeRange Hull(const TimeRange& r, const TimeRange& s) { return {std::min(r.start, s.start), std::max(r.end, s.end)}; }
// The time is taken as a range of length 0, so one already inside the range changes nothing.
TimeRange HullWithTime(const TimeRange& r, const Int& t) { return Hull(r, {t, t}); }
TimeRange Intersection(const TimeRange& r, const TimeRange& s) {
  // Ranges that share just an end still meet, as both ends belong to a range: 1 to 5 and 5 to 9
  // give 5 to 5. Without this test, disjoint ranges would yield a start after the end.
  if (r.end < s.start || s.end < r.start) throw NoSuchObject();
  return {std::max(r.start, s.start), std::min(r.end, s.end)};
}
bool ContainsTime(const TimeRange& r, const Int& t) { return r.start <= t && t <= r.end; }
bool ContainsRange(const TimeRange& r, const TimeRange& s) { return r.start <= s.start && s.end <= r.end; }
Int Start(const TimeRange& r) { return r.start; }
Int End(const TimeRange& r) { return r.end; }
// A range of a single instant has length 0. Ends too far apart for a 64-bit difference raise
// NoSuchObject, which InitialPart and FinalPart pass on, since they call this.
Int Length(const TimeRange& r) { return Int64SubtractChecked(r.end, r.start); }
TimeRange RangeBefore(const Int& t, const TimeRange& r) {
  // A time outside the range gives no value; one equal to the start gives a range of length 0.
  if (!ContainsTime(r, t)) throw NoSuchObject();
  return {r.start, t};
}
TimeRange RangeAfter(const Int& t, const TimeRange& r) {
  if (!ContainsTime(r, t)) throw NoSuchObject();
  return {t, r.end};
}
TimeRange InitialPart(const Int& i, const TimeRange& r) {
  // A negative length would put the end before the start.
  if (i < 0) throw NoSuchObject();
  // A length not below that of the range gives the whole range: of 10 to 20, length 4 gives 10 to
  // 14 and length 15 gives 10 to 20.
  return i < Length(r) ? TimeRange{r.start, Int64AddChecked(r.start, i)} : r;
}
TimeRange FinalPart(const Int& i, const TimeRange& r) {
  if (i < 0) throw NoSuchObject();
  // The mirror of InitialPart, measured back from the end: length 4 of 10 to 20 gives 16 to 20.
  return i < Length(r) ? TimeRange{Int64SubtractChecked(r.end, i), r.end} : r;
}
// Both ends in the zone that is local now, as the time type writes its texts.
std::string ToText(const TimeRange& r) {
  // The offset is fetched once, so both ends are written with the same one even if the local zone
  // changes meanwhile.
  const ZoneOffset zone = LocalTimeZoneOffset();
  return TimeAsDateTimeString(r.start, zone) + " to " + TimeAsDateTimeString(r.end, zone);
}

struct TimeRangeFile {
  StaticRegistrations<2, 28> r;
  TimeRangeFile() {
    const char* t = "time range";
    r.Type(t, sizeof(TimeRange), nullptr, Fold);
    AggregateFamily<TimeRange, OrderOf<TimeRange>, TimeRangeName>::Register(r, false, false);
    r.Binary(6, t, t, "boolean", Binary<&TimeRange::Equals>);
    r.Binary(5, "time", "time", t, Binary<&Between>);
    r.Binary(5, "time", "time interval", t, Binary<&TimePlusInterval>);
    r.Binary(5, "time interval", "time", t, Binary<&IntervalBeforeTime>);
    r.Binary(5, t, "time", t, Binary<&HullWithTime>);
    // HullWithTime takes the range first, so the operands are exchanged for this order.
    r.Binary(5, "time", t, t, Exchanged<&HullWithTime>);
    r.Binary(5, t, t, t, Binary<&Hull>);
    r.Property("start", "starts", "", t, "time", OfDirectObject<&Start>);
    r.Property("end", "ends", "", t, "time", OfDirectObject<&End>);
    r.Property("length", "lengths", "", t, "time interval", OfDirectObject<&Length>);
    r.Binary(0, t, t, t, Binary<&Hull>);
    r.Binary(2, t, t, t, Binary<&Intersection>);
    r.Binary(11, t, "time", "boolean", Binary<&ContainsTime>);
    r.Binary(11, t, t, "boolean", Binary<&ContainsRange>);
    // The argument in the index, here the time, reaches the function first and the range second.
    r.Property("range before", "ranges before", "time", t, t, WithArgument<&RangeBefore>);
    r.Property("range after", "ranges after", "time", t, t, WithArgument<&RangeAfter>);
    r.Property("initial part", "initial parts", "time interval", t, t, WithArgument<&InitialPart>);
    r.Property("final part", "final parts", "time interval", t, t, WithArgument<&FinalPart>);
    // The same range has another text once the local zone changes, so the zone is part of the key.
    r.Cast("string", t, "string", Unary<&ToText>, LocalTimeZoneKey);
  }
};

const TimeRangeFile timeRangeFile;

}  // namespace
