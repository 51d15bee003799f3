// "numeric value" of a string: the first run of decimal digits in it, whatever comes before
// (a minus sign included) or after; no value without a digit or beyond the signed 64-bit range.
#include <cstdint>

#include "platform/ascii.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

std::int64_t NumericValue(UText text) {
  const char* p = text.begin;
  while (p < text.end && !DigitSet().Contains(*p)) ++p;
  if (p == text.end) throw NoSuchObject();
  std::int64_t value = 0;
  for (; p < text.end && DigitSet().Contains(*p); ++p) {
    const int digit = *p - '0';
    if (value > (INT64_MAX - digit) / 10) throw NoSuchObject();
    value = value * 10 + digit;
  }
  return value;
}

struct NumericValueFile {
  StaticRegistrations<0, 1> r;
  NumericValueFile() {
    r.Property("numeric value", "numeric values", "", "string", "integer", OfDirectObject<NumericValue>);
  }
};

const NumericValueFile numericValueFile;

}  // namespace
