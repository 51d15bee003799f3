// The month and year type: one calendar month of one year ("February 2024"); made from a
// month word of an integer or by joining a month and a year, its length, arithmetic with
// numbers of months that carries into the year, the months between two, ordering, its text
// and the generic aggregates.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// Makes the type "month and year" known to the engine while static objects are being constructed.
// The static object at the end owns the registration blocks, and its constructor fills them with
// callbacks that the adapters build from typed functions. Calendar arithmetic is left to
// MonthAndYear; the functions here repack fields or fix a month number. Callbacks receive untyped
// value pointers, so the type names in a registration have to agree with the C++ parameters of its
// function.
struct MonthAndYearName {
  static const char* Get() { return "month and year"; }
};

void Fold(CacheKey& key, const void* value) { MonthAndYear::AddToCacheKey(key, ValueOf<MonthAndYear>(value)); }

// The month is a template argument because the callback is built from a function's address and has
// just the integer to pass on: "february of 2024" reaches OfInteger<2> and calls
// FromMonthAndInteger(2, 2024).
template <std::int32_t Month>
MonthAndYear OfInteger(const std::int64_t& year) {
  return MonthAndYear::FromMonthAndInteger(Month, year);
}
MonthOfYear MonthOf(const MonthAndYear& v) { return {v.month}; }
YearValue YearOf(const MonthAndYear& v) { return {v.year}; }
MonthAndYear Join(const MonthOfYear& m, const YearValue& y) { return {m.number, y.number}; }

struct MonthAndYearFile {
  // The constructor below takes 22 of the 40 operation blocks itself; AggregateFamily draws on the
  // same 40. Asking for one more than that aborts at start-up.
  StaticRegistrations<2, 40> r;
  MonthAndYearFile() {
    const char* t = "month and year";
    r.Type(t, sizeof(MonthAndYear), nullptr, Fold);
    AggregateFamily<MonthAndYear, OrderOf<MonthAndYear>, MonthAndYearName>::Register(r);
    r.Property("month", "months", "", t, "month", OfDirectObject<&MonthOf>);
    r.Property("year", "years", "", t, "year", OfDirectObject<&YearOf>);
    r.Property("length", "lengths", "", t, "time interval", OfDirectObject<&MonthAndYear::Length>);
    r.Property("january", "januarys", "", "integer", t, OfDirectObject<&OfInteger<1>>);
    r.Property("february", "februarys", "", "integer", t, OfDirectObject<&OfInteger<2>>);
    r.Property("march", "marchs", "", "integer", t, OfDirectObject<&OfInteger<3>>);
    r.Property("april", "aprils", "", "integer", t, OfDirectObject<&OfInteger<4>>);
    r.Property("may", "mays", "", "integer", t, OfDirectObject<&OfInteger<5>>);
    r.Property("june", "junes", "", "integer", t, OfDirectObject<&OfInteger<6>>);
    r.Property("july", "julys", "", "integer", t, OfDirectObject<&OfInteger<7>>);
    r.Property("august", "augusts", "", "integer", t, OfDirectObject<&OfInteger<8>>);
    r.Property("september", "septembers", "", "integer", t, OfDirectObject<&OfInteger<9>>);
    r.Property("october", "octobers", "", "integer", t, OfDirectObject<&OfInteger<10>>);
    r.Property("november", "novembers", "", "integer", t, OfDirectObject<&OfInteger<11>>);
    r.Property("december", "decembers", "", "integer", t, OfDirectObject<&OfInteger<12>>);
    r.Binary(5, "month", "year", t, Binary<&Join>);
    // Join takes the month first, so the year-first form goes through Exchanged, which swaps the
    // operands.
    r.Binary(5, "year", "month", t, Exchanged<&Join>);
    r.Binary(0, t, "number of months", t, Binary<&MonthAndYear::PlusMonths>);
    r.Binary(0, "number of months", t, t, Exchanged<&MonthAndYear::PlusMonths>);
    r.Binary(1, t, "number of months", t, Binary<&MonthAndYear::MinusMonths>);
    // Shares operator number 1 with the line above; the type of the right operand tells them
    // apart.
    r.Binary(1, t, t, "number of months", Binary<&MonthAndYear::MonthsBetween>);
    r.Cast("string", t, "string", Unary<&MonthAndYear::ToText>);
  }
};

const MonthAndYearFile monthAndYearFile;

}  // namespace
