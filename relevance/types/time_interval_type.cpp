// The time interval type: a signed 64-bit count of microseconds, its unit phrases from
// microsecond to week, checked arithmetic, the generic comparisons and aggregates, and the
// interval text in both directions.
#include <limits>

#include "relevance/types/aggregate_family.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/time_texts.h"

namespace {

using namespace Int64Value;

// Registers the time interval type and its vocabulary through a static object whose constructor
// runs during static initialization. A value is a bare Int, so most entries only wrap shared
// 64-bit functions in the adapters Constant, Unary, Binary and OfDirectObject; only the texts need
// functions of their own. The indexed property and the cast from string both go through
// TimeIntervalFromText, so they read a text the same way.
struct IntervalName {
  static const char* Get() { return "time interval"; }
};

constexpr Int OneMicrosecond = 1;
constexpr Int OneMillisecond = 1000;
constexpr Int OneSecond = 1000000;
// Each unit is built from the one before it in Int arithmetic; a day is already 86,400,000,000
// microseconds, far beyond 32 bits.
constexpr Int OneMinute = 60 * OneSecond;
constexpr Int OneHour = 60 * OneMinute;
constexpr Int OneDay = 24 * OneHour;
constexpr Int OneWeek = 7 * OneDay;

int FromTextIndex(void* result, void* index, void*, void*, void*) {
  // The property form passes on what Put returns; the cast form below returns void and drops it.
  return Put(result, TimeIntervalFromText(StringValueBytes(index)));
}
void FromText(void* result, void* operand, void*) { Put(result, TimeIntervalFromText(StringValueBytes(operand))); }
void AsString(void* result, void* operand, void*) {
  MakeStringValue(result, UText(TimeIntervalAsString(ValueOf<Int>(operand))));
}

struct TimeIntervalFile {
  StaticRegistrations<2, 32> r;
  TimeIntervalFile() {
    r.Type("time interval", sizeof(Int), nullptr, Fold);
    r.Property("microsecond", "microseconds", "", "", "time interval", Constant<OneMicrosecond>);
    r.Property("millisecond", "milliseconds", "", "", "time interval", Constant<OneMillisecond>);
    r.Property("second", "seconds", "", "", "time interval", Constant<OneSecond>);
    r.Property("minute", "minutes", "", "", "time interval", Constant<OneMinute>);
    r.Property("hour", "hours", "", "", "time interval", Constant<OneHour>);
    r.Property("day", "days", "", "", "time interval", Constant<OneDay>);
    r.Property("week", "weeks", "", "", "time interval", Constant<OneWeek>);
    AggregateFamily<Int, Order, IntervalName>::Register(r);
    r.Unary("time interval", "time interval", Unary<Int64NegateChecked>);
    r.Binary(0, "time interval", "time interval", "time interval", Binary<Int64AddChecked>);
    r.Binary(1, "time interval", "time interval", "time interval", Binary<Int64SubtractChecked>);
    // Multiplication is registered once for each operand order, and only with an integer on one
    // side, since two intervals multiplied would not be an interval.
    r.Binary(2, "time interval", "integer", "time interval", Binary<Int64TimesChecked>);
    r.Binary(2, "integer", "time interval", "time interval", Binary<Int64TimesChecked>);
    // Dividing two intervals gives a plain integer (1 day by 1 hour is 24), while dividing by an
    // integer gives an interval.
    r.Binary(3, "time interval", "time interval", "integer", Binary<Int64DivideFloored>);
    r.Binary(3, "time interval", "integer", "time interval", Binary<Int64DivideFloored>);
    r.Binary(4, "time interval", "time interval", "time interval", Binary<Int64Modulo>);
    // The least interval, -2^63, has no positive counterpart in 64 bits, so a plain negation would
    // overflow there.
    r.Property("absolute value", "absolute values", "", "time interval", "time interval",
               OfDirectObject<Int64AbsoluteChecked>);
    r.Property("greatest time interval", "greatest time intervals", "", "", "time interval",
               Constant<std::numeric_limits<Int>::max()>);
    r.Property("least time interval", "least time intervals", "", "", "time interval",
               Constant<std::numeric_limits<Int>::min()>);
    r.Property("time interval", "time intervals", "string", "", "time interval", FromTextIndex);
    r.Cast("time interval", "string", "time interval", FromText);
    r.Cast("string", "time interval", "string", AsString);
  }
};

// Constructing this object is what registers the type; nothing else here refers to it, yet
// removing it would remove the vocabulary.
const TimeIntervalFile timeIntervalFile;

}  // namespace
