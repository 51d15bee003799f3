// The decimal fields of a date text in its numeric form ("2024-02-29": year, month, day), as
// records carry them. Only the numerals are read: the fields are not checked as a calendar
// date, so a record can hold what a text says before anyone judges it.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

struct DateFields {
  std::uint32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;

  friend bool operator==(const DateFields&, const DateFields&) = default;
};

// Three decimal numerals separated by "-". Raises NotANumeral for a text of another form (an
// empty field, a sign, a missing or extra field) and NumeralTooLarge for a field above 32 bits.
DateFields ParseDateFields(UText text);
