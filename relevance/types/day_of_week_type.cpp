// The day of week type: a weekday without a date (0 Sunday .. 6 Saturday); the seven weekday
// names, weekdays read from words, cyclic arithmetic with time intervals, the days between two
// weekdays, its two texts and unique values. Weekdays are not ordered.
#include "relevance/datetime/calendar_names.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

using namespace EvaluatorAdapters;

// Must stay the same text as the name DayOfWeekFile registers, since AggregateFamily gets its name
// from here.
struct DayOfWeekName {
  static const char* Get() { return "day of week"; }
};

// A weekday of 0 to 6 fits in one byte, so the narrowing loses nothing. The range refers to a
// local variable and is valid only during this call.
void Fold(CacheKey& key, const void* value) {
  const char byte = static_cast<char>(ValueOf<DayOfWeek>(value).number);
  key.AddBytes(UText(&byte, 1));
}

// Turns each weekday number into a function without parameters, the form World needs as its
// template argument. Constant<3> yields Wednesday.
template <std::int32_t N>
DayOfWeek Constant() {
  return {N};
}
// Subtracting n is adding -n, so the cyclic stepping exists once, in PlusInterval.
DayOfWeek MinusInterval(const DayOfWeek& d, const std::int64_t& interval) {
  return DayOfWeek::PlusInterval(d, Int64NegateChecked(interval));
}
// The number must be 0 to 6 here: the unsigned cast would turn -1 into 4294967295, not into
// Saturday.
std::string ToText(const DayOfWeek& d) { return WeekdayName(static_cast<std::uint32_t>(d.number)).ToStdString(); }
std::string ToThreeLetters(const DayOfWeek& d) {
  return WeekdayAbbreviation(static_cast<std::uint32_t>(d.number)).ToStdString();
}

// The constructor fills r when dayOfWeekFile is initialized, which needs no call from elsewhere.
struct DayOfWeekFile {
  StaticRegistrations<2, 20> r;
  DayOfWeekFile() {
    const char* t = "day of week";
    r.Type(t, sizeof(DayOfWeek), nullptr, Fold);
    // Weekdays have no order, so unlike the other two day types this call passes two false
    // arguments, and equality is registered separately on the next line.
    AggregateFamily<DayOfWeek, OrderOf<DayOfWeek>, DayOfWeekName>::Register(r, false, false);
    r.Binary(6, t, t, "boolean", Binary<&DayOfWeek::Equals>);
    // Both the index type and the direct object type are empty, so the name stands alone and World
    // passes no input on.
    r.Property("sunday", "sundays", "", "", t, World<&Constant<0>>);
    r.Property("monday", "mondays", "", "", t, World<&Constant<1>>);
    r.Property("tuesday", "tuesdays", "", "", t, World<&Constant<2>>);
    r.Property("wednesday", "wednesdays", "", "", t, World<&Constant<3>>);
    r.Property("thursday", "thursdays", "", "", t, World<&Constant<4>>);
    r.Property("friday", "fridays", "", "", t, World<&Constant<5>>);
    r.Property("saturday", "saturdays", "", "", t, World<&Constant<6>>);
    r.Binary(0, t, "time interval", t, Binary<&DayOfWeek::PlusInterval>);
    r.Binary(0, "time interval", t, t, Exchanged<&DayOfWeek::PlusInterval>);
    r.Binary(1, t, "time interval", t, Binary<&MinusInterval>);
    // The left weekday is passed first and the right one second; swapping them would ask for the
    // distance in the other direction.
    r.Binary(1, t, t, "time interval", Binary<&DayOfWeek::DaysSince>);
    // The property and the cast below share FromName, so both ways of reading a weekday accept the
    // same words.
    r.Property("day_of_week", "days_of_week", "string", "", t, Of<&DayOfWeek::FromName>);
    r.Cast("day_of_week", "string", t, Unary<&DayOfWeek::FromName>);
    r.Cast("string", t, "string", Unary<&ToText>);
    r.Cast("three letters", t, "string", Unary<&ToThreeLetters>);
  }
};

const DayOfWeekFile dayOfWeekFile;

}  // namespace
