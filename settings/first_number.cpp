#include "settings/first_number.h"

#include "data/numerals/numerals.h"

namespace {

UText FirstDigits(UText text) {
  const char* p = text.begin;
  while (p < text.end && (*p < '0' || *p > '9')) ++p;
  const char* start = p;
  while (p < text.end && *p >= '0' && *p <= '9') ++p;
  return UText(start, p);
}

}  // namespace

std::uint64_t TextRange::DigitsToInt64(UText text) {
  const UText digits = FirstDigits(text);
  return digits.IsEmpty() ? 0 : ParseDecimal64At(digits, 0);
}

std::uint32_t TextRange::DigitsToInt32(UText text) {
  const UText digits = FirstDigits(text);
  return digits.IsEmpty() ? 0 : ParseDecimal32OrDefault(digits, 0);
}
