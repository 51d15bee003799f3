// The date type: a calendar day without a time of day; the current date, dates read from
// texts and built from their parts, arithmetic with time intervals (whole days, floored) and
// numbers of months (no clamping), the parts of a date, the instant of a date at a zoned
// time of day, its text and the generic aggregates.
#include <atomic>

#include "relevance/datetime/time_parser.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/time_of_day_values.h"
#include "relevance/types/time_texts.h"

namespace {

using namespace EvaluatorAdapters;

// Carries the type's name into AggregateFamily as a template argument, which a string literal
// cannot be directly.
struct DateName {
  static const char* Get() { return "date"; }
};

void Fold(CacheKey& key, const void* value) { inspector_date::AddToCacheKey(key, ValueOf<inspector_date>(value)); }

// The current date is read once per thread between two cache purges. A purge runs on one
// thread, but the date it makes stale is held by every thread, so it advances a purge count
// that each thread compares with the count its date was read under.
std::atomic<std::uint64_t> purgeCount{0};
// Both this purge field and the global count start at 0, so the counts alone would match on a
// thread's first call and hand out the default 1 January 1970; `held` prevents that.
struct ThreadDate {
  bool held = false;
  std::uint64_t purge = 0;
  inspector_date date;
};
// Each thread reads and writes its own copy, so the date itself needs no lock; the atomic count is
// all that threads share here.
thread_local ThreadDate threadDate;

inspector_date CachedCurrentDate() {
  // The count is loaded before the clock is read. If a purge falls between the two, the date is
  // stored under the older count and the next call reads it again; loading afterwards could mark a
  // stale date as current.
  const std::uint64_t purge = purgeCount.load(std::memory_order_acquire);
  if (!threadDate.held || threadDate.purge != purge) {
    // The date is computed before the other two fields change, so if reading it raises, the entry
    // stays out of date and the next call tries again.
    threadDate.date = inspector_date::FromTimeInZone(LocalTimeZoneValue(), CurrentTimeValue());
    threadDate.purge = purge;
    threadDate.held = true;
  }
  return threadDate.date;
}
// Advancing the count makes every thread's copy stale without touching it; each thread notices at
// its next call of CachedCurrentDate.
void PurgeCurrentDate(const std::int64_t*, void*) { purgeCount.fetch_add(1, std::memory_order_acq_rel); }
// The key is made from the same cached date that the current-value properties return, so on one
// thread key and result agree until a purge.
void CurrentDateKey(CacheKey& key) { inspector_date::AddToCacheKey(key, CachedCurrentDate()); }

DayOfMonth DayOf(const inspector_date& d) { return {d.day}; }
MonthOfYear MonthOf(const inspector_date& d) { return {d.month}; }
YearValue YearOf(const inspector_date& d) { return {d.year}; }
DayOfYear DayOfYearOf(const inspector_date& d) { return DayOfYear::Make(d.month, d.day); }

DayOfWeek CurrentWeekday() { return inspector_date::Weekday(CachedCurrentDate()); }
DayOfMonth CurrentDay() { return DayOf(CachedCurrentDate()); }
MonthOfYear CurrentMonth() { return MonthOf(CachedCurrentDate()); }
YearValue CurrentYear() { return YearOf(CachedCurrentDate()); }
DayOfYear CurrentDayOfYear() { return DayOfYearOf(CachedCurrentDate()); }
MonthAndYear CurrentMonthAndYear() { return inspector_date::MonthAndYearOf(CachedCurrentDate()); }

// The month is fixed at compile time and the arguments are day and year, so one function serves
// twelve properties. Make judges the combination: day 29 of February is a date in 2024 but raises
// NoSuchObject for 2023.
template <std::int32_t Month>
inspector_date OfMonth(const std::int64_t& day, const std::int64_t& year) {
  return inspector_date::Make(day, Month, year);
}

inspector_date First(const DayOfWeek& wanted, const MonthAndYear& m) {
  const inspector_date first = inspector_date::Make(1, m.month, m.year);
  const DayOfWeek w1 = inspector_date::Weekday(first);
  // The step from the 1st to the wanted weekday must be 0 to 6 days, so the modulo has to turn a
  // negative difference into a positive one. May 2024 begins on a Wednesday (3); for Monday (1)
  // the difference is -2, which becomes 5 and gives 6 May. The result is at most the 7th, so it
  // stays in the month.
  return inspector_date::PlusDays(first, Calendar::DaysAsInterval(Int64Modulo(wanted.number - w1.number, 7)));
}
template <std::int32_t Weekday>
inspector_date FirstWeekday(const MonthAndYear& m) {
  return First({Weekday}, m);
}

// A day of month may be 31 whatever the month, so the pair is first checked here, by Make: 31 with
// April 2024 raises NoSuchObject.
inspector_date JoinDayAndMonthAndYear(const DayOfMonth& d, const MonthAndYear& m) {
  return inspector_date::Make(d.number, m.month, m.year);
}
inspector_date JoinDayOfYearAndYear(const DayOfYear& d, const YearValue& y) {
  return inspector_date::Make(d.day, d.month, y.number);
}
inspector_date JoinDayOfYearAndMonthAndYear(const DayOfYear& d, const MonthAndYear& m) {
  // Both operands name a month and they must agree: 5 January joined with February 2024 has no
  // result, rather than one month overriding the other.
  if (d.month != m.month) throw NoSuchObject();
  return inspector_date::Make(d.day, m.month, m.year);
}

// As nothing is clamped, 31 March minus one month asks for 31 February and raises NoSuchObject
// instead of giving the end of February.
inspector_date MinusMonths(const inspector_date& d, const NumberOfMonths& n) {
  return inspector_date::PlusMonths(d, NumberOfMonthsNegate(n));
}
// The interval is negated before PlusDays floors it to whole days, so a part of a day counts as a
// full day back: minus 12 hours becomes -12 hours, floors to -1 day and gives the previous date,
// while plus 12 hours keeps the date. The checked negation covers the smallest 64-bit value, which
// has no positive counterpart.
inspector_date MinusInterval(const inspector_date& d, const std::int64_t& interval) {
  return inspector_date::PlusDays(d, Int64NegateChecked(interval));
}
std::int64_t Difference(const inspector_date& a, const inspector_date& b) {
  // Day numbers are unsigned 32-bit, so one is widened first; otherwise an earlier date minus a
  // later one would wrap to a huge count. 1 March 2024 minus 28 February 2024 is 2 days, or
  // 172800000000 microseconds.
  return Calendar::DaysAsInterval(std::int64_t{inspector_date::DayNumber(a)} - inspector_date::DayNumber(b));
}

// The instant at which the zone's clock shows that time of day on that date.
std::int64_t AtTimeOfDay(const inspector_date& d, const TimeOfDayWithZoneValue& t) {
  // Widened before subtracting so that dates before 1970 give a negative count of days.
  const std::int64_t days = std::int64_t{inspector_date::DayNumber(d)} - DayNumberOf1970;
  std::int64_t time = Int64AddChecked(0, Calendar::DaysAsInterval(days));
  time = Int64AddChecked(time, t.time.t);
  // A zone is universal minus local time, so adding it turns the local clock reading into a
  // universal instant. Midnight on 2 January 1970 with a zone of 5 hours is 86400000000 +
  // 18000000000 = 104400000000.
  return Int64AddChecked(time, t.zone);
}

inspector_date FromText(const UText& text) { return inspector_date::FromCalendarDate(ParseDate(text)); }

struct DateFile {
  StaticRegistrations<2, 72> r;
  // Storage handed to RegisterGlobalDependency, aligned for any scalar type. It lives inside this
  // object, so the dependency must be unregistered before the object is gone.
  alignas(std::max_align_t) unsigned char dependencyBlock[GlobalDependencyBlockSize];
  GlobalDependency* dependency = nullptr;
  CacheBlock cacheBlock;

  DateFile() {
    const char* t = "date";
    r.Type(t, sizeof(inspector_date), nullptr, Fold);
    AggregateFamily<inspector_date, OrderOf<inspector_date>, DateName>::Register(r);
    // The returned pointer is kept because MarkCurrentDate dereferences it and the destructor
    // needs it to unregister.
    dependency =
        RegisterGlobalDependency(dependencyBlock, sizeof dependencyBlock, "CurrentDateDependency", CurrentDateKey);
    r.Property("day_of_month", "days_of_month", "", t, "day of month", OfDirectObject<&DayOf>);
    r.Property("month", "months", "", t, "month", OfDirectObject<&MonthOf>);
    r.Property("year", "years", "", t, "year", OfDirectObject<&YearOf>);
    r.Property("day_of_week", "days_of_week", "", t, "day of week", OfDirectObject<&inspector_date::Weekday>);
    r.Property("day_of_year", "days_of_year", "", t, "day of year", OfDirectObject<&DayOfYearOf>);
    r.Property("month_and_year", "months_and_years", "", t, "month and year",
               OfDirectObject<&inspector_date::MonthAndYearOf>);
    r.Property("january", "januarys", "integer", "integer", t, WithArgument<&OfMonth<1>>);
    r.Property("february", "februarys", "integer", "integer", t, WithArgument<&OfMonth<2>>);
    r.Property("march", "marchs", "integer", "integer", t, WithArgument<&OfMonth<3>>);
    r.Property("april", "aprils", "integer", "integer", t, WithArgument<&OfMonth<4>>);
    r.Property("may", "mays", "integer", "integer", t, WithArgument<&OfMonth<5>>);
    r.Property("june", "junes", "integer", "integer", t, WithArgument<&OfMonth<6>>);
    r.Property("july", "julys", "integer", "integer", t, WithArgument<&OfMonth<7>>);
    r.Property("august", "augusts", "integer", "integer", t, WithArgument<&OfMonth<8>>);
    r.Property("september", "septembers", "integer", "integer", t, WithArgument<&OfMonth<9>>);
    r.Property("october", "octobers", "integer", "integer", t, WithArgument<&OfMonth<10>>);
    r.Property("november", "novembers", "integer", "integer", t, WithArgument<&OfMonth<11>>);
    r.Property("december", "decembers", "integer", "integer", t, WithArgument<&OfMonth<12>>);
    // The weekday is the index and the month the direct object, matching the parameter order of
    // First.
    r.Property("first", "firsts", "day of week", "month and year", t, WithArgument<&First>);
    r.Property("first sunday", "first sundays", "", "month and year", t, OfDirectObject<&FirstWeekday<0>>);
    r.Property("first monday", "first mondays", "", "month and year", t, OfDirectObject<&FirstWeekday<1>>);
    r.Property("first tuesday", "first tuesdays", "", "month and year", t, OfDirectObject<&FirstWeekday<2>>);
    r.Property("first wednesday", "first wednesdays", "", "month and year", t, OfDirectObject<&FirstWeekday<3>>);
    r.Property("first thursday", "first thursdays", "", "month and year", t, OfDirectObject<&FirstWeekday<4>>);
    r.Property("first friday", "first fridays", "", "month and year", t, OfDirectObject<&FirstWeekday<5>>);
    r.Property("first saturday", "first saturdays", "", "month and year", t, OfDirectObject<&FirstWeekday<6>>);
    r.Binary(5, "day of month", "month and year", t, Binary<&JoinDayAndMonthAndYear>);
    // Exchanged swaps the operands, so the reversed phrase runs the same function and the two
    // orders cannot give different results.
    r.Binary(5, "month and year", "day of month", t, Exchanged<&JoinDayAndMonthAndYear>);
    r.Binary(5, "day of year", "year", t, Binary<&JoinDayOfYearAndYear>);
    r.Binary(5, "year", "day of year", t, Exchanged<&JoinDayOfYearAndYear>);
    r.Binary(5, "day of year", "month and year", t, Binary<&JoinDayOfYearAndMonthAndYear>);
    r.Binary(5, "month and year", "day of year", t, Exchanged<&JoinDayOfYearAndMonthAndYear>);
    r.Binary(0, t, "number of months", t, Binary<&inspector_date::PlusMonths>);
    r.Binary(0, "number of months", t, t, Exchanged<&inspector_date::PlusMonths>);
    // Subtraction is registered with the date on the left only, unlike addition, because its
    // operands cannot be exchanged.
    r.Binary(1, t, "number of months", t, Binary<&MinusMonths>);
    r.Binary(0, t, "time interval", t, Binary<&inspector_date::PlusDays>);
    r.Binary(0, "time interval", t, t, Exchanged<&inspector_date::PlusDays>);
    r.Binary(1, t, "time interval", t, Binary<&MinusInterval>);
    r.Binary(1, t, t, "time interval", Binary<&Difference>);
    // The property and the cast from string share FromText, so both accept the same texts and fail
    // alike.
    r.Property("date", "dates", "string", "", t, Of<&FromText>);
    r.Cast("date", "string", t, Unary<&FromText>);
    r.Cast("string", t, "string", Unary<&inspector_date::ToText>);
    r.Binary(5, t, "time of day with time zone", "time", Binary<&AtTimeOfDay>);
    r.Binary(5, "time of day with time zone", t, "time", Exchanged<&AtTimeOfDay>);
    r.Property("date", "dates", "time zone", "time", t, WithArgument<&inspector_date::FromTimeInZone>);
    // Every current-value result is keyed by the current date, so that none outlives its day.
    RegisterCache(&cacheBlock, sizeof cacheBlock, PurgeCurrentDate, nullptr);
    r.Property("current date", "current dates", "", "", t, World<&CachedCurrentDate>, nullptr, MarkCurrentDate);
    r.Property("current day_of_week", "current days_of_week", "", "", "day of week", World<&CurrentWeekday>, nullptr,
               MarkCurrentDate);
    r.Property("current day_of_month", "current days_of_month", "", "", "day of month", World<&CurrentDay>, nullptr,
               MarkCurrentDate);
    r.Property("current month", "current months", "", "", "month", World<&CurrentMonth>, nullptr, MarkCurrentDate);
    r.Property("current year", "current years", "", "", "year", World<&CurrentYear>, nullptr, MarkCurrentDate);
    r.Property("current day_of_year", "current days_of_year", "", "", "day of year", World<&CurrentDayOfYear>, nullptr,
               MarkCurrentDate);
    r.Property("current month_and_year", "current months_and_years", "", "", "month and year",
               World<&CurrentMonthAndYear>, nullptr, MarkCurrentDate);
  }
  // Both registrations refer to blocks that are members of this object, so they are withdrawn
  // before that memory ends.
  ~DateFile() {
    UnregisterCache(&cacheBlock);
    UnregisterGlobalDependency(dependency);
  }
  // Defined after dateFile, because its body reads that object while the constructor above already
  // needs its address.
  static void MarkCurrentDate(CacheKey& key);
};

const DateFile dateFile;

// Needs the pointer set by the constructor, so a key can be marked only once that registration has
// been made.
void DateFile::MarkCurrentDate(CacheKey& key) { key.AddGlobalDependency(*dateFile.dependency); }

}  // namespace
