// The month type: a month of the year without a year; the twelve month constants, months from
// integers and month words, arithmetic with numbers of months that wraps at the year's end,
// ordering by month number, its three texts and the generic aggregates.
#include "relevance/datetime/calendar_names.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// Registers the type "month" with the engine when the static object at the end is constructed. A
// value holds just a month number, which the constants set directly and which FromInteger and
// FromName derive from an integer or a word. The text functions go the other way, looking the
// number up in the calendar name tables. Adapters wrap these typed functions as engine callbacks,
// so each registration's type names must match its function's parameters.
struct MonthName_ {
  static const char* Get() { return "month"; }
};

void Fold(CacheKey& key, const void* value) { MonthOfYear::AddToCacheKey(key, ValueOf<MonthOfYear>(value)); }

// Fills in N with no range check, so the template relies on being instantiated with real month
// numbers, as the registrations below do with 1 to 12.
template <std::int32_t N>
MonthOfYear Constant() {
  return {N};
}
std::int64_t ToInteger(const MonthOfYear& m) { return m.number; }
// The lookup takes an unsigned number and the cast checks nothing: a negative month would turn
// into a huge index, so the number must be valid before it gets here. The same holds for the two
// functions below.
std::string ToText(const MonthOfYear& m) { return MonthName(static_cast<std::uint32_t>(m.number)).ToStdString(); }
std::string ToThreeLetters(const MonthOfYear& m) {
  return MonthAbbreviation(static_cast<std::uint32_t>(m.number)).ToStdString();
}
std::string ToTwoDigits(const MonthOfYear& m) {
  return MonthNumberText(static_cast<std::uint32_t>(m.number)).ToStdString();
}

struct MonthFile {
  // 24 of the 40 operation blocks are used by the constructor itself, and AggregateFamily takes
  // its own from the same store.
  StaticRegistrations<2, 40> r;
  MonthFile() {
    r.Type("month", sizeof(MonthOfYear), nullptr, Fold);
    AggregateFamily<MonthOfYear, OrderOf<MonthOfYear>, MonthName_>::Register(r);
    r.Property("january", "januarys", "", "", "month", World<&Constant<1>>);
    r.Property("february", "februarys", "", "", "month", World<&Constant<2>>);
    r.Property("march", "marchs", "", "", "month", World<&Constant<3>>);
    r.Property("april", "aprils", "", "", "month", World<&Constant<4>>);
    r.Property("may", "mays", "", "", "month", World<&Constant<5>>);
    r.Property("june", "junes", "", "", "month", World<&Constant<6>>);
    r.Property("july", "julys", "", "", "month", World<&Constant<7>>);
    r.Property("august", "augusts", "", "", "month", World<&Constant<8>>);
    r.Property("september", "septembers", "", "", "month", World<&Constant<9>>);
    r.Property("october", "octobers", "", "", "month", World<&Constant<10>>);
    r.Property("november", "novembers", "", "", "month", World<&Constant<11>>);
    r.Property("december", "decembers", "", "", "month", World<&Constant<12>>);
    r.Binary(0, "month", "number of months", "month", Binary<&MonthOfYear::PlusMonths>);
    r.Binary(0, "number of months", "month", "month", Exchanged<&MonthOfYear::PlusMonths>);
    r.Binary(1, "month", "number of months", "month", Binary<&MonthOfYear::MinusMonths>);
    r.Binary(1, "month", "month", "number of months", Binary<&MonthOfYear::MonthsSince>);
    // The property and the cast after it share FromInteger, so "month 3" and "3 as month" cannot
    // drift apart. FromName is shared in the same way for strings.
    r.Property("month", "months", "integer", "", "month", Of<&MonthOfYear::FromInteger>);
    r.Cast("month", "integer", "month", Unary<&MonthOfYear::FromInteger>);
    r.Cast("integer", "month", "integer", Unary<&ToInteger>);
    r.Property("month", "months", "string", "", "month", Of<&MonthOfYear::FromName>);
    r.Cast("month", "string", "month", Unary<&MonthOfYear::FromName>);
    r.Cast("string", "month", "string", Unary<&ToText>);
    // A cast is registered under a name of its own, which need not be its result type. That lets
    // one month have three different string forms.
    r.Cast("three letters", "month", "string", Unary<&ToThreeLetters>);
    r.Cast("two digits", "month", "string", Unary<&ToTwoDigits>);
  }
};

const MonthFile monthFile;

}  // namespace
