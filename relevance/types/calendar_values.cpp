// The calendar arithmetic of the relevance types, over the date-time core's day numbers and
// month lengths; month and weekday words are looked up in sorted tables after the text's
// first 10 bytes are lowered (no word is longer than 9 letters).
#include "relevance/types/calendar_values.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "relevance/datetime/calendar_names.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

struct NameRow {
  const char* word;
  std::int32_t number;
};

// LookUp searches by halves, so rows must stay lower case and in strcmp order, a short form before
// the longer word it begins.
constexpr NameRow MonthNameLookupTable[] = {
    {"apr", 4},      {"april", 4},    {"aug", 8},   {"august", 8},   {"dec", 12}, {"december", 12}, {"feb", 2},
    {"febr", 2},     {"february", 2}, {"jan", 1},   {"january", 1},  {"jul", 7},  {"july", 7},      {"jun", 6},
    {"june", 6},     {"mar", 3},      {"march", 3}, {"may", 5},      {"nov", 11}, {"november", 11}, {"oct", 10},
    {"october", 10}, {"sep", 9},      {"sept", 9},  {"september", 9}};

// Same ordering rule as the month table; the numbers run from 0 for Sunday to 6 for Saturday.
constexpr NameRow WeekdayNameLookupTable[] = {
    {"fri", 5},    {"friday", 5}, {"mon", 1},      {"monday", 1}, {"sat", 6},     {"saturday", 6}, {"sun", 0},
    {"sunday", 0}, {"thu", 4},    {"thursday", 4}, {"tue", 2},    {"tuesday", 2}, {"wed", 3},      {"wednesday", 3}};

template <std::size_t N>
std::int32_t LookUp(const NameRow (&table)[N], UText text) {
  // One byte more than is ever copied, so the word is always NUL-terminated. Ten bytes are enough
  // to refuse longer texts: "septembers" keeps its tenth letter and matches no row.
  char buffer[11] = {};
  std::size_t length = std::min<std::size_t>(text.Length(), 10);
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text.begin[i];
    buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // A NUL inside the text is no name: the word copied stops at it, and the length check below
  // refuses it.
  const auto* row = std::lower_bound(std::begin(table), std::end(table), buffer,
                                     [](const NameRow& r, const char* w) { return std::strcmp(r.word, w) < 0; });
  // lower_bound only finds the first row not below the word, so equality is still to be tested,
  // and the end test must come before the row is read. Empty text lands on "apr" and is refused.
  if (row == std::end(table) || std::strcmp(row->word, buffer) != 0 || std::strlen(buffer) != length) {
    throw NoSuchObject();
  }
  return row->number;
}

// The month and weekday numbers the calendar values compute are checked as they are made;
// valid inputs never fail these checks.
std::int32_t CheckedMonth(std::int64_t month) {
  if (month < 1 || month > 12) throw InspectorInternalError("h/month_of_year", 34);
  return static_cast<std::int32_t>(month);
}
DayOfWeek CheckedWeekday(std::int64_t weekday) {
  if (weekday < 0 || weekday > 6) throw InspectorInternalError("h/day_of_week", 33);
  return {static_cast<std::int32_t>(weekday)};
}

bool LeapOf(std::int64_t year) { return YearValue::IsLeap(year); }
std::int64_t DaysIn(std::int32_t month, bool leap) { return DaysInMonth(static_cast<std::uint32_t>(month), leap); }
// Wraps at the year's end: 12 % 12 + 1 is 1.
std::int32_t NextMonth(std::int32_t m) { return m % 12 + 1; }
std::int32_t PreviousMonth(std::int32_t m) { return m == 1 ? 12 : m - 1; }

// Day numbers of the first and the last day of the years 0 to 999999.
const std::int64_t LastDayNumber = static_cast<std::int64_t>(DaysBeforeYear(Calendar::LastYear + 1)) - 1;

}  // namespace

namespace Calendar {

// Writes the high byte first whatever the machine's byte order, so 258 ends in the bytes 1, 2. The
// unsigned copy keeps the shifts well defined for negative values.
void AddInt64ToKey(CacheKey& key, std::int64_t value) {
  const auto v = static_cast<std::uint64_t>(value);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (56 - 8 * i));
  key.AddBytes(UText(bytes, sizeof bytes));
}

// Floored, not cut toward zero: half a day is 0 days, but minus half a day is -1. The date and
// weekday steps below rely on this for negative intervals.
std::int64_t WholeDays(std::int64_t interval) { return Int64DivideFloored(interval, OneDay); }
std::int64_t DaysAsInterval(std::int64_t days) { return Int64TimesChecked(days, OneDay); }

}  // namespace Calendar

// Numbers of months.

NumberOfMonths NumberOfMonths::Plus(const NumberOfMonths& a, const NumberOfMonths& b) {
  return {Int64AddChecked(a.count, b.count)};
}
NumberOfMonths NumberOfMonths::Minus(const NumberOfMonths& a, const NumberOfMonths& b) {
  return {Int64SubtractChecked(a.count, b.count)};
}
NumberOfMonths NumberOfMonths::IntegerTimes(const std::int64_t& k, const NumberOfMonths& n) {
  return {Int64TimesChecked(k, n.count)};
}
NumberOfMonths NumberOfMonths::TimesInteger(const NumberOfMonths& n, const std::int64_t& k) {
  return {Int64TimesChecked(n.count, k)};
}
// Flooring matters to YearValue::PlusMonths: -1 month divided by 12 months is -1, the year before.
std::int64_t NumberOfMonths::DividedBy(const NumberOfMonths& a, const NumberOfMonths& b) {
  return Int64DivideFloored(a.count, b.count);
}
NumberOfMonths NumberOfMonths::DividedByInteger(const NumberOfMonths& n, const std::int64_t& k) {
  return {Int64DivideFloored(n.count, k)};
}
NumberOfMonths NumberOfMonths::Modulo(const NumberOfMonths& a, const NumberOfMonths& b) {
  return {Int64Modulo(a.count, b.count)};
}
NumberOfMonths NumberOfMonthsNegate(const NumberOfMonths& n) { return {Int64NegateChecked(n.count)}; }

std::string NumberOfMonths::ToText(const NumberOfMonths& n) {
  const std::string sign = n.count < 0 ? "-" : "";
  // Negated as an unsigned number, because the smallest 64-bit count has no positive counterpart.
  const std::uint64_t magnitude =
      n.count < 0 ? 0 - static_cast<std::uint64_t>(n.count) : static_cast<std::uint64_t>(n.count);
  const std::uint64_t years = magnitude / 12;
  const std::uint64_t months = magnitude % 12;
  // The sign is written once and covers both parts: -14 becomes "-1 years, 2 months", 24 becomes
  // "2 years" and 0 becomes "0 months".
  if (!years) return sign + std::to_string(months) + " months";
  std::string text = sign + std::to_string(years) + " years";
  if (months) text += ", " + std::to_string(months) + " months";
  return text;
}

// Months of the year.

MonthOfYear MonthOfYear::FromInteger(const std::int64_t& n) {
  if (n < 1 || n > 12) throw NoSuchObject();
  return {static_cast<std::int32_t>(n)};
}
MonthOfYear MonthOfYear::FromName(const UText& text) { return {CheckedMonth(LookUp(MonthNameLookupTable, text))}; }

MonthOfYear MonthOfYear::PlusMonths(const MonthOfYear& m, const NumberOfMonths& n) {
  // Works from 0 for January and reduces the count first, so the sum stays small. November plus 3
  // is 10 + 3 = 13, 13 % 12 + 1 = 2, February; January plus -1 is 0 + 11, December.
  const std::int64_t v = (m.number - 1) + Int64Modulo(n.count, 12);
  return {CheckedMonth(v % 12 + 1)};
}
MonthOfYear MonthOfYear::MinusMonths(const MonthOfYear& m, const NumberOfMonths& n) {
  return PlusMonths(m, NumberOfMonthsNegate(n));
}
// Counts forward from b to a, 0 to 11 and never negative: from November to February is 2 - 11 =
// -9, which becomes 3.
NumberOfMonths MonthOfYear::MonthsSince(const MonthOfYear& a, const MonthOfYear& b) {
  return {Int64Modulo(std::int64_t{a.number} - b.number, 12)};
}
void MonthOfYear::AddToCacheKey(CacheKey& key, const MonthOfYear& m) {
  const char byte = static_cast<char>(m.number);
  key.AddBytes(UText(&byte, 1));
}

// Years.

YearValue YearValue::FromInteger(const std::int64_t& n) {
  if (n < 0 || n > Calendar::LastYear) throw NoSuchObject();
  return {n};
}
YearValue YearValue::FromString(const UText& text) { return FromInteger(ParseIntegerText(text)); }
// 2000 is a leap year and 1900 is not; year 0 counts as one.
bool YearValue::IsLeap(const std::int64_t& y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
std::int64_t YearValue::Length(const YearValue& y) { return Calendar::DaysAsInterval(IsLeap(y.number) ? 366 : 365); }
// Only whole years, floored, move the year: 11 months leave it alone, -1 month gives the year
// before. FromInteger refuses a result outside the calendar.
YearValue YearValue::PlusMonths(const YearValue& y, const NumberOfMonths& n) {
  return FromInteger(Int64AddChecked(y.number, NumberOfMonths::DividedBy(n, NumberOfMonths::OneYear())));
}
YearValue YearValue::MinusMonths(const YearValue& y, const NumberOfMonths& n) {
  return PlusMonths(y, NumberOfMonthsNegate(n));
}
NumberOfMonths YearValue::MonthsBetween(const YearValue& a, const YearValue& b) {
  return NumberOfMonths::IntegerTimes(Int64SubtractChecked(a.number, b.number), NumberOfMonths::OneYear());
}

// Months and years.

MonthAndYear MonthAndYear::FromMonthAndInteger(std::int32_t month, std::int64_t year) {
  return {month, YearValue::FromInteger(year).number};
}
std::int64_t MonthAndYear::Length(const MonthAndYear& v) {
  return Calendar::DaysAsInterval(DaysIn(v.month, LeapOf(v.year)));
}
MonthAndYear MonthAndYear::PlusMonths(const MonthAndYear& v, const NumberOfMonths& n) {
  const MonthOfYear month = MonthOfYear::PlusMonths({v.month}, n);
  // Months counted from January of v's year, so that flooring by 12 gives the year carry. November
  // 2023 plus 3 is 10 + 3 = 13, one year on: February 2024. January 2024 minus 1 is -1, one year
  // back: December 2023.
  const NumberOfMonths k = NumberOfMonths::Plus(MonthOfYear::MonthsSince({v.month}, {1}), n);
  return {month.number, YearValue::PlusMonths({v.year}, k).number};
}
MonthAndYear MonthAndYear::MinusMonths(const MonthAndYear& v, const NumberOfMonths& n) {
  return PlusMonths(v, NumberOfMonthsNegate(n));
}
NumberOfMonths MonthAndYear::MonthsBetween(const MonthAndYear& a, const MonthAndYear& b) {
  NumberOfMonths sum = NumberOfMonths::Plus(YearValue::MonthsBetween({a.year}, {b.year}),
                                            MonthOfYear::MonthsSince({a.month}, {b.month}));
  // MonthsSince has wrapped past a year's end when a's month is the earlier one, and that year is
  // already in the year difference. February 2024 against November 2023 is 12 + 3 - 12 = 3.
  if (a.month < b.month) sum = NumberOfMonths::Minus(sum, NumberOfMonths::OneYear());
  return sum;
}
bool MonthAndYear::Equals(const MonthAndYear& a, const MonthAndYear& b) {
  return a.year == b.year && a.month == b.month;
}
bool MonthAndYear::Less(const MonthAndYear& a, const MonthAndYear& b) {
  return a.year != b.year ? a.year < b.year : a.month < b.month;
}
bool MonthAndYear::LessOrEqual(const MonthAndYear& a, const MonthAndYear& b) {
  return a.year != b.year ? a.year < b.year : a.month <= b.month;
}
std::string MonthAndYear::ToText(const MonthAndYear& v) {
  return MonthName(static_cast<std::uint32_t>(v.month)).ToStdString() + " " +
         std::to_string(static_cast<std::uint64_t>(v.year));
}
void MonthAndYear::AddToCacheKey(CacheKey& key, const MonthAndYear& v) {
  MonthOfYear::AddToCacheKey(key, {v.month});
  Calendar::AddInt64ToKey(key, v.year);
}

// Days of the week.

DayOfWeek DayOfWeek::FromName(const UText& text) { return CheckedWeekday(LookUp(WeekdayNameLookupTable, text)); }
// Only whole days count, reduced to 0 to 6 before adding, so a step back also wraps: Sunday, 0,
// minus one day is (0 + 6) % 7 = 6, Saturday.
DayOfWeek DayOfWeek::PlusInterval(const DayOfWeek& d, const std::int64_t& interval) {
  const std::int64_t m = Int64Modulo(Calendar::WholeDays(interval), 7);
  return CheckedWeekday((d.number + m) % 7);
}
// The distance forward from b to a, 0 to 6 days: Monday since Saturday is 1 - 6 = -5, which
// becomes 2.
std::int64_t DayOfWeek::DaysSince(const DayOfWeek& a, const DayOfWeek& b) {
  return Calendar::DaysAsInterval(Int64Modulo(std::int64_t{a.number} - b.number, 7));
}

// Days of the month.

DayOfMonth DayOfMonth::FromInteger(const std::int64_t& n) {
  if (n < 1 || n > 31) throw NoSuchObject();
  return {n};
}
DayOfMonth DayOfMonth::FromString(const UText& text) { return FromInteger(ParseIntegerText(text)); }
// Does not wrap into another month: 31 plus one day throws, as does 1 minus one day.
DayOfMonth DayOfMonth::PlusInterval(const DayOfMonth& d, const std::int64_t& interval) {
  return FromInteger(Int64AddChecked(d.number, Calendar::WholeDays(interval)));
}
std::int64_t DayOfMonth::Difference(const DayOfMonth& a, const DayOfMonth& b) {
  return Calendar::DaysAsInterval(Int64SubtractChecked(a.number, b.number));
}

// Days of the year: without a year the length of February is unknown, so no step crosses
// its end.

DayOfYear DayOfYear::Make(std::int32_t month, std::int64_t day) {
  // February is measured as in a leap year, so February 29 is a valid day of the year.
  if (day < 1 || day > 31 || day > DaysIn(month, true)) throw NoSuchObject();
  return {month, day};
}

// Adds the days to the day number, then carries month by month until it fits. A step that would
// need February's length throws, so a long interval stops at February within a year's worth of
// months instead of looping on.
DayOfYear DayOfYear::PlusDays(const DayOfYear& v, const std::int64_t& interval) {
  std::int64_t n = Int64AddChecked(v.day, Calendar::WholeDays(interval));
  std::int32_t m = v.month;
  // February 29 exists only in a leap year, so here the length is known. A zero step must return
  // at once, or the loop below would refuse 29 as past 28; one day more gives 30 - 29 = 1, March
  // 1. Steps back need no special case.
  if (m == 2 && v.day == 29) {
    if (n == 29) return v;
    if (n > 29) m = 3, n -= 29;
  }
  while (n > DaysIn(m, false)) {
    // February 28 plus one day could be February 29 or March 1, so it has no answer. Entering
    // February is fine: January 31 plus one day is 32 - 31 = 1, February 1.
    if (m == 2) throw NoSuchObject();
    n -= DaysIn(m, false);
    m = NextMonth(m);
  }
  // Day 0 is the last day of the month before: May 1 minus one day gives 0, and adding April's 30
  // gives April 30. Stepping back into February throws, as its last day is unknown.
  while (n <= 0) {
    m = PreviousMonth(m);
    if (m == 2) throw NoSuchObject();
    n += DaysIn(m, false);
  }
  return Make(m, n);
}

std::int64_t DayOfYear::DaysSince(const DayOfYear& a, const DayOfYear& b) {
  // The loop below would not run for equal months and the result would be negative; the way
  // forward from b would go round the year through February.
  if (a.month == b.month && a.day < b.day) throw NoSuchObject();
  std::int64_t sum = 0;
  // Adds the full length of each month from b's up to but not including a's, wrapping at December.
  // January 5 since December 30 is 31 + 5 - 30 = 6 days. February may be the end of the way but
  // not be passed.
  for (std::int32_t m = b.month; m != a.month; m = NextMonth(m)) {
    if (m == 2) throw NoSuchObject();
    sum += DaysIn(m, false);
  }
  return Calendar::DaysAsInterval(sum + a.day - b.day);
}

DayOfYear DayOfYear::PlusMonths(const DayOfYear& v, const NumberOfMonths& n) {
  // The day is kept, not moved to fit: January 31 plus one month throws, while January 29 gives
  // February 29.
  return Make(MonthOfYear::PlusMonths({v.month}, n).number, v.day);
}
bool DayOfYear::Less(const DayOfYear& a, const DayOfYear& b) {
  return a.month != b.month ? a.month < b.month : a.day < b.day;
}
bool DayOfYear::LessOrEqual(const DayOfYear& a, const DayOfYear& b) {
  return a.month != b.month ? a.month < b.month : a.day <= b.day;
}
std::string DayOfYear::ToText(const DayOfYear& v) {
  return MonthName(static_cast<std::uint32_t>(v.month)).ToStdString() + " " + std::to_string(v.day);
}
void DayOfYear::AddToCacheKey(CacheKey& key, const DayOfYear& v) {
  MonthOfYear::AddToCacheKey(key, {v.month});
  Calendar::AddInt64ToKey(key, v.day);
}

// Dates.

inspector_date inspector_date::Make(std::int64_t day, std::int32_t month, std::int64_t year) {
  if (day < 1 || day > 31) throw NoSuchObject();
  // Has to come before DaysIn uses the month. A bad month is an internal error, whereas a bad day
  // or year is simply no such object.
  CheckedMonth(month);
  // The year's range is tested first, so the leap rule and the month length are only asked for a
  // year within the calendar.
  if (year < 0 || year > Calendar::LastYear || day > DaysIn(month, LeapOf(year))) throw NoSuchObject();
  return {day, month, year};
}
inspector_date inspector_date::FromCalendarDate(const Date& date) {
  // Through the unsigned cast a negative year becomes a number far above the last year, so Make
  // refuses it.
  return Make(date.day, static_cast<std::int32_t>(date.month), static_cast<std::uint32_t>(date.year));
}
inspector_date MonthOfYear::Check(const Date& date) { return inspector_date::FromCalendarDate(date); }
// The narrowing loses nothing for a date that passed Make: the day is at most 31 and the year has
// at most six digits.
Date inspector_date::ToCalendarDate(const inspector_date& d) {
  return {static_cast<std::uint8_t>(d.day), static_cast<std::uint32_t>(d.month), static_cast<std::int32_t>(d.year)};
}
// Whole days from 1 January 1970, floored, of the zone's clock reading: universal time plus the
// zone's offset east, which counts in whole seconds (a fraction of a second goes down to the
// second at or below it). Reading through the date-time core would drop a fraction of a second
// of the time toward zero (an instant just before a midnight of 1969 or earlier landed on the
// next day) and wrap its day numbers below the year 0; PlusDays refuses days outside the
// calendar instead.
inspector_date inspector_date::FromTimeInZone(std::int64_t zone, std::int64_t time) {
  // The zone counts west as positive, hence the negation. With zone -3600000000 the clock is 3600
  // seconds ahead, so 23:00 on January 1, 1970 reads as January 2.
  const std::int64_t eastSeconds = Int64DivideFloored(Int64NegateChecked(zone), 1000000);
  // The sum is handed over as an interval from the epoch, and PlusDays floors it to days: with
  // zone 0, time -1 gives December 31, 1969.
  return PlusDays(Make(1, 1, 1970), Int64AddChecked(time, Int64TimesChecked(eastSeconds, 1000000)));
}
std::uint32_t inspector_date::DayNumber(const inspector_date& d) { return ToCalendarDate(d).DayNumber(); }

inspector_date inspector_date::PlusDays(const inspector_date& d, const std::int64_t& interval) {
  // Kept in 64 bits, so a step below day 0 shows as negative instead of wrapping; the cast to 32
  // bits further down follows the range check.
  const std::int64_t n = Int64AddChecked(DayNumber(d), Calendar::WholeDays(interval));
  // Checked before the core sees it: its year arithmetic is only exact within these years.
  if (n < 0 || n > LastDayNumber) throw NoSuchObject();
  Date date;
  date.FromDayNumber(static_cast<std::uint32_t>(n));
  return FromCalendarDate(date);
}
inspector_date inspector_date::PlusMonths(const inspector_date& d, const NumberOfMonths& n) {
  const MonthAndYear m = MonthAndYear::PlusMonths(MonthAndYearOf(d), n);
  // Make refuses a day the new month lacks: January 31 plus one month throws, and so does February
  // 29, 2024 plus 12 months.
  return Make(d.day, m.month, m.year);
}
DayOfWeek inspector_date::Weekday(const inspector_date& d) {
  return CheckedWeekday(ToCalendarDate(d).DayOfWeek());
}
bool inspector_date::Equals(const inspector_date& a, const inspector_date& b) {
  return a.day == b.day && MonthAndYear::Equals(MonthAndYearOf(a), MonthAndYearOf(b));
}
bool inspector_date::Less(const inspector_date& a, const inspector_date& b) {
  // Month and year decide first; the day counts only when both are equal.
  if (!MonthAndYear::Equals(MonthAndYearOf(a), MonthAndYearOf(b))) {
    return MonthAndYear::Less(MonthAndYearOf(a), MonthAndYearOf(b));
  }
  return a.day < b.day;
}
bool inspector_date::LessOrEqual(const inspector_date& a, const inspector_date& b) {
  if (!MonthAndYear::Equals(MonthAndYearOf(a), MonthAndYearOf(b))) {
    return MonthAndYear::Less(MonthAndYearOf(a), MonthAndYearOf(b));
  }
  return a.day <= b.day;
}

std::string inspector_date::ToText(const inspector_date& d) {
  const Date date = ToCalendarDate(d);
  if (d.year <= 9999) return FormatDateIntoShortText(date).ToStdString();
  // Five- and six-digit years do not fit the short text; they are written whole.
  char day[3] = {static_cast<char>('0' + d.day / 10), static_cast<char>('0' + d.day % 10), 0};
  return WeekdayAbbreviation(date.DayOfWeek()).ToStdString() + ", " + day + " " +
         MonthAbbreviation(date.month).ToStdString() + " " + std::to_string(d.year);
}
void inspector_date::AddToCacheKey(CacheKey& key, const inspector_date& d) {
  Calendar::AddInt64ToKey(key, d.day);
  MonthAndYear::AddToCacheKey(key, MonthAndYearOf(d));
}
