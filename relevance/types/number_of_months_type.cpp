// The number of months type: a signed count of calendar months, the interval of the month,
// month and year, year and day of year types; the units "month" and "year", checked integer
// arithmetic, ordering, its text ("1 years, 2 months") and the generic aggregates.
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

struct MonthsName {
  static const char* Get() { return "number of months"; }
};

void Fold(CacheKey& key, const void* value) { Calendar::AddInt64ToKey(key, ValueOf<NumberOfMonths>(value).count); }

struct NumberOfMonthsFile {
  StaticRegistrations<2, 24> r;
  NumberOfMonthsFile() {
    r.Type("number of months", sizeof(NumberOfMonths), nullptr, Fold);
    AggregateFamily<NumberOfMonths, OrderOf<NumberOfMonths>, MonthsName>::Register(r);
    r.Property("month", "months", "", "", "number of months", World<&NumberOfMonths::OneMonth>);
    r.Property("year", "years", "", "", "number of months", World<&NumberOfMonths::OneYear>);
    r.Unary("number of months", "number of months", Unary<&NumberOfMonthsNegate>);
    r.Binary(0, "number of months", "number of months", "number of months", Binary<&NumberOfMonths::Plus>);
    r.Binary(1, "number of months", "number of months", "number of months", Binary<&NumberOfMonths::Minus>);
    r.Binary(2, "integer", "number of months", "number of months", Binary<&NumberOfMonths::IntegerTimes>);
    r.Binary(2, "number of months", "integer", "number of months", Binary<&NumberOfMonths::TimesInteger>);
    r.Binary(3, "number of months", "number of months", "integer", Binary<&NumberOfMonths::DividedBy>);
    r.Binary(3, "number of months", "integer", "number of months", Binary<&NumberOfMonths::DividedByInteger>);
    r.Binary(4, "number of months", "number of months", "number of months", Binary<&NumberOfMonths::Modulo>);
    r.Cast("string", "number of months", "string", Unary<&NumberOfMonths::ToText>);
  }
};

const NumberOfMonthsFile numberOfMonthsFile;

}  // namespace
