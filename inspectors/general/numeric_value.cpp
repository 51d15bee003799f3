// "numeric value" of a string: the first run of decimal digits in it, whatever comes before
// (a minus sign included) or after; no value without a digit or beyond the signed 64-bit range.
#include <cstdint>

#include "platform/text_range.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

std::int64_t NumericValue(UText text) {
  const UText digits = FirstDigitRun(text);
  if (digits.IsEmpty()) throw NoSuchObject();
  std::int64_t value = 0;
  for (const char* p = digits.begin; p < digits.end; ++p) {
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
