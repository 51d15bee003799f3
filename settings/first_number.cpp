/*
 * Both readers cut out the first digit run and parse it from its start; an empty run gives 0
 * unparsed.
 */
#include "settings/first_number.h"

#include "data/numerals/numerals.h"

std::uint64_t TextRange::DigitsToInt64(UText text) {
  const UText digits = FirstDigitRun(text);
  return digits.IsEmpty() ? 0 : ParseDecimal64At(digits, 0);
}

std::uint32_t TextRange::DigitsToInt32(UText text) {
  const UText digits = FirstDigitRun(text);
  return digits.IsEmpty() ? 0 : ParseDecimal32OrDefault(digits, 0);
}
