// The day of year type: a month and a day of it without a year, such as an anniversary; made
// from month words or by joining a month and a day of month, its parts, ordering, stepping by
// days and months that refuses to cross the end of February, its text ("January 5") and the
// generic aggregates.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

using namespace EvaluatorAdapters;

// Gives AggregateFamily the same name that DayOfYearFile registers; keep both texts equal.
struct DayOfYearName {
  static const char* Get() { return "day of year"; }
};

// Leaves the choice of what enters the key to DayOfYear itself.
void Fold(CacheKey& key, const void* value) { DayOfYear::AddToCacheKey(key, ValueOf<DayOfYear>(value)); }

// The month is fixed at compile time and the day is the one run-time input, as Of requires. The
// day stays a 64-bit integer up to Make, so a huge number is not cut down to a plausible day
// first.
template <std::int32_t Month>
DayOfYear OfMonth(const std::int64_t& day) {
  return DayOfYear::Make(Month, day);
}
// Takes the day out without a new check, relying on the DayOfYear to hold a valid one already.
DayOfMonth DayOf(const DayOfYear& v) { return {v.day}; }
MonthOfYear MonthOf(const DayOfYear& v) { return {v.month}; }
// A month and a day that are each valid alone may not fit together, such as month 2 and day 31, so
// the pair goes through Make instead of being stored directly.
DayOfYear Join(const MonthOfYear& m, const DayOfMonth& d) { return DayOfYear::Make(m.number, d.number); }
// Negates the interval with an overflow check and steps with PlusDays, so both directions follow
// the same rules at the end of February.
DayOfYear MinusInterval(const DayOfYear& v, const std::int64_t& interval) {
  return DayOfYear::PlusDays(v, Int64NegateChecked(interval));
}
// The month counterpart of MinusInterval: a negated count handed to PlusMonths.
DayOfYear MinusMonths(const DayOfYear& v, const NumberOfMonths& n) {
  return DayOfYear::PlusMonths(v, NumberOfMonthsNegate(n));
}

// The type is registered first, then the operations; operators with the same code are told apart
// by their operand types.
struct DayOfYearFile {
  StaticRegistrations<2, 40> r;
  DayOfYearFile() {
    const char* t = "day of year";
    r.Type(t, sizeof(DayOfYear), nullptr, Fold);
    AggregateFamily<DayOfYear, OrderOf<DayOfYear>, DayOfYearName>::Register(r);
    // The value is the direct object and there is no index, so these two use OfDirectObject rather
    // than Of.
    r.Property("day", "days", "", t, "day of month", OfDirectObject<&DayOf>);
    r.Property("month", "months", "", t, "month", OfDirectObject<&MonthOf>);
    r.Binary(5, "month", "day of month", t, Binary<&Join>);
    // Accepts the parts in the other order; Exchanged still gives Join the month first.
    r.Binary(5, "day of month", "month", t, Exchanged<&Join>);
    // The integer index is the day: january 5 calls OfMonth<1>(5), which is Make(1, 5).
    r.Property("january", "januarys", "integer", "", t, Of<&OfMonth<1>>);
    r.Property("february", "februarys", "integer", "", t, Of<&OfMonth<2>>);
    r.Property("march", "marchs", "integer", "", t, Of<&OfMonth<3>>);
    r.Property("april", "aprils", "integer", "", t, Of<&OfMonth<4>>);
    r.Property("may", "mays", "integer", "", t, Of<&OfMonth<5>>);
    r.Property("june", "junes", "integer", "", t, Of<&OfMonth<6>>);
    r.Property("july", "julys", "integer", "", t, Of<&OfMonth<7>>);
    r.Property("august", "augusts", "integer", "", t, Of<&OfMonth<8>>);
    r.Property("september", "septembers", "integer", "", t, Of<&OfMonth<9>>);
    r.Property("october", "octobers", "integer", "", t, Of<&OfMonth<10>>);
    r.Property("november", "novembers", "integer", "", t, Of<&OfMonth<11>>);
    r.Property("december", "decembers", "integer", "", t, Of<&OfMonth<12>>);
    r.Binary(0, t, "time interval", t, Binary<&DayOfYear::PlusDays>);
    r.Binary(0, "time interval", t, t, Exchanged<&DayOfYear::PlusDays>);
    r.Binary(1, t, "time interval", t, Binary<&MinusInterval>);
    r.Binary(1, t, t, "time interval", Binary<&DayOfYear::DaysSince>);
    // Months have their own operand type because their length in days varies, so they cannot be
    // expressed as a time interval.
    r.Binary(0, t, "number of months", t, Binary<&DayOfYear::PlusMonths>);
    r.Binary(0, "number of months", t, t, Exchanged<&DayOfYear::PlusMonths>);
    r.Binary(1, t, "number of months", t, Binary<&MinusMonths>);
    r.Cast("string", t, "string", Unary<&DayOfYear::ToText>);
  }
};

const DayOfYearFile dayOfYearFile;

}  // namespace
