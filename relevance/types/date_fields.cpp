// Cuts a numeric date text at its two separators and reads each field as a 32-bit decimal.
#include "relevance/types/date_fields.h"

#include "data/numerals/numerals.h"

namespace {

// The text up to the next "-" (or the end), with `rest` moved past the separator.
UText NextField(UText& rest, bool last) {
  const char* p = rest.begin;
  while (p != rest.end && *p != '-') ++p;
  if (last == (p != rest.end)) ThrowNumeralResult(NumeralResult::NotANumeral);
  const UText field(rest.begin, p);
  rest = UText(p == rest.end ? p : p + 1, rest.end);
  return field;
}

}  // namespace

DateFields ParseDateFields(UText text) {
  DateFields fields;
  fields.year = ParseDecimal32(NextField(text, false));
  fields.month = ParseDecimal32(NextField(text, false));
  fields.day = ParseDecimal32(NextField(text, true));
  return fields;
}
