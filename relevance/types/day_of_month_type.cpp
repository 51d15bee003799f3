// The day of month type: the number of a day within some month, 1 to 31, from integers and
// texts; arithmetic with time intervals that never wraps, the days between two, ordering, its
// texts ("5", "05") and the generic aggregates.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

using namespace EvaluatorAdapters;

// AggregateFamily takes the type name from this struct. It repeats the text that DayOfMonthFile
// registers, so the two must change together.
struct DayOfMonthName {
  static const char* Get() { return "day of month"; }
};

// The day number is all this adds to the key, so equal days fold alike.
void Fold(CacheKey& key, const void* value) { Calendar::AddInt64ToKey(key, ValueOf<DayOfMonth>(value).number); }

// Adds the negated interval, which leaves the range rules to PlusInterval alone. The negation is
// checked because the lowest 64-bit integer has no positive counterpart.
DayOfMonth MinusInterval(const DayOfMonth& d, const std::int64_t& interval) {
  return DayOfMonth::PlusInterval(d, Int64NegateChecked(interval));
}
std::int64_t ToInteger(const DayOfMonth& d) { return d.number; }
std::string ToText(const DayOfMonth& d) { return IntegerDecimalText(d.number); }
// One leading zero is enough for 1 to 9: 5 gives "05" and 12 stays "12".
std::string ToTwoDigits(const DayOfMonth& d) { return (d.number < 10 ? "0" : "") + IntegerDecimalText(d.number); }

// Constructing the one object below registers the type, then the operations that refer to it.
struct DayOfMonthFile {
  StaticRegistrations<2, 24> r;
  DayOfMonthFile() {
    const char* t = "day of month";
    r.Type(t, sizeof(DayOfMonth), nullptr, Fold);
    AggregateFamily<DayOfMonth, OrderOf<DayOfMonth>, DayOfMonthName>::Register(r);
    r.Binary(0, t, "time interval", t, Binary<&DayOfMonth::PlusInterval>);
    // The interval stands on the left here, but PlusInterval takes the day first, so the operands
    // are exchanged.
    r.Binary(0, "time interval", t, t, Exchanged<&DayOfMonth::PlusInterval>);
    r.Binary(1, t, "time interval", t, Binary<&MinusInterval>);
    // Shares operator code 1 with the line above; the type of the right operand tells the two
    // apart.
    r.Binary(1, t, t, "time interval", Binary<&DayOfMonth::Difference>);
    r.Property("day_of_month", "days_of_month", "integer", "", t, Of<&DayOfMonth::FromInteger>);
    r.Cast("day_of_month", "integer", t, Unary<&DayOfMonth::FromInteger>);
    r.Cast("integer", t, "integer", Unary<&ToInteger>);
    r.Property("day_of_month", "days_of_month", "string", "", t, Of<&DayOfMonth::FromString>);
    r.Cast("day_of_month", "string", t, Unary<&DayOfMonth::FromString>);
    r.Cast("string", t, "string", Unary<&ToText>);
    r.Cast("two digits", t, "string", Unary<&ToTwoDigits>);
  }
};

const DayOfMonthFile dayOfMonthFile;

}  // namespace
