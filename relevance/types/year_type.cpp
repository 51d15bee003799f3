// The year type: a year of the proleptic Gregorian calendar from 0 to 999999, from integers
// and texts, the leap-year test and the year's length, arithmetic with numbers of months, the
// months between two years, ordering and the generic aggregates.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

struct YearName {
  static const char* Get() { return "year"; }
};

void Fold(CacheKey& key, const void* value) { YearValue::AddToCacheKey(key, ValueOf<YearValue>(value)); }

bool Leap(const YearValue& y) { return YearValue::IsLeap(y.number); }
std::int64_t ToInteger(const YearValue& y) { return y.number; }
std::string ToText(const YearValue& y) { return std::to_string(y.number); }

struct YearFile {
  StaticRegistrations<2, 24> r;
  YearFile() {
    r.Type("year", sizeof(YearValue), nullptr, Fold);
    AggregateFamily<YearValue, OrderOf<YearValue>, YearName>::Register(r);
    r.Binary(0, "year", "number of months", "year", Binary<&YearValue::PlusMonths>);
    r.Binary(0, "number of months", "year", "year", Exchanged<&YearValue::PlusMonths>);
    r.Binary(1, "year", "number of months", "year", Binary<&YearValue::MinusMonths>);
    r.Binary(1, "year", "year", "number of months", Binary<&YearValue::MonthsBetween>);
    r.Property("leap", "leaps", "", "year", "boolean", OfDirectObject<&Leap>);
    r.Property("length", "lengths", "", "year", "time interval", OfDirectObject<&YearValue::Length>);
    r.Property("year", "years", "integer", "", "year", Of<&YearValue::FromInteger>);
    r.Cast("year", "integer", "year", Unary<&YearValue::FromInteger>);
    r.Cast("integer", "year", "integer", Unary<&ToInteger>);
    r.Property("year", "years", "string", "", "year", Of<&YearValue::FromString>);
    r.Cast("year", "string", "year", Unary<&YearValue::FromString>);
    r.Cast("string", "year", "string", Unary<&ToText>);
  }
};

const YearFile yearFile;

}  // namespace
