// "significant digits n of v": v rounded half away from zero to n decimal digits.
#include <cstdint>
#include <string>

#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"

namespace {

int SignificantDigits(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 0) return 0;
  if (n >= std::int64_t{1} << 32) throw NoSuchObject();
  const std::int64_t v = ValueOf<std::int64_t>(directObject);
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const std::string digits = std::to_string(magnitude);
  const auto d = static_cast<std::int64_t>(digits.size());
  if (n >= d) {
    *static_cast<std::int64_t*>(result) = v;
    return 1;
  }
  std::uint64_t k = 0;
  for (std::int64_t i = 0; i < n; ++i) k = k * 10 + static_cast<std::uint64_t>(digits[static_cast<std::size_t>(i)] - '0');
  if (digits[static_cast<std::size_t>(n)] >= '5') ++k;
  // Rounding up next to the limits can leave the range; like the rest of the integer
  // arithmetic, that has no value rather than a wrapped one.
  for (std::int64_t i = n; i < d; ++i) {
    if (k > (std::uint64_t{1} << 63) / 10) throw NoSuchObject();
    k *= 10;
  }
  if (v >= 0 ? k > static_cast<std::uint64_t>(INT64_MAX) : k > (std::uint64_t{1} << 63)) throw NoSuchObject();
  *static_cast<std::int64_t*>(result) = v >= 0 ? static_cast<std::int64_t>(k) : static_cast<std::int64_t>(0 - k);
  return 1;
}

struct SignificantDigitsFile {
  StaticRegistrations<0, 1> r;
  SignificantDigitsFile() {
    r.Property("significant digits", "significant digitss", "integer", "integer", "integer", SignificantDigits);
  }
};

const SignificantDigitsFile significantDigitsFile;

}  // namespace
