// The fixed English weekday and month names of the machine-readable date texts: the
// abbreviations that the date-time texts carry and that the time parser reads back, the full
// names and the two-digit month numbers. Indexes as in the calendar core: 0 Sunday, 1 January.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A weekday index above 6 reached a weekday table.
struct InvalidDay : DebuggableException {};

UText WeekdayAbbreviation(std::uint32_t weekday);  // "Sun" ... "Sat"
UText WeekdayName(std::uint32_t weekday);          // "Sunday" ... "Saturday"
// Months 1 to 12; InvalidMonth otherwise.
UText MonthAbbreviation(std::uint32_t month);  // "Jan" ... "Dec"
UText MonthName(std::uint32_t month);          // "January" ... "December"
UText MonthNumberText(std::uint32_t month);    // "01" ... "12"
