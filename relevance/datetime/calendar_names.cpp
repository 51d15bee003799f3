// Constant name tables; nothing here is translated, since these texts are read back by parsers.
#include "relevance/datetime/calendar_names.h"

#include "relevance/datetime/date_time.h"

namespace {

constexpr const char* WeekdayAbbreviations[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* WeekdayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* MonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* MonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
constexpr const char* MonthNumbers[] = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12"};

UText Weekday(const char* const* table, std::uint32_t weekday) {
  if (weekday > 6) throw InvalidDay();
  return UText(table[weekday]);
}

UText Month(const char* const* table, std::uint32_t month) {
  if (month < 1 || month > 12) throw InvalidMonth();
  return UText(table[month - 1]);
}

}  // namespace

UText WeekdayAbbreviation(std::uint32_t weekday) { return Weekday(WeekdayAbbreviations, weekday); }
UText WeekdayName(std::uint32_t weekday) { return Weekday(WeekdayNames, weekday); }
UText MonthAbbreviation(std::uint32_t month) { return Month(MonthAbbreviations, month); }
UText MonthName(std::uint32_t month) { return Month(MonthNames, month); }
UText MonthNumberText(std::uint32_t month) { return Month(MonthNumbers, month); }
