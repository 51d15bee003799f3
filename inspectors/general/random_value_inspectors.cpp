// Random values drawn through the evaluation context's cryptography facet: a random 64-bit
// integer, a random integer between 0 and a bound (either sign), and a random floating-point
// value in [0, 1]. None of them is cached.
#include <cfenv>
#include <cstdint>

#include "inspectors/general/crypto_inspector_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

using namespace EvaluatorAdapters;

CryptoInspectorContext& Crypto() { return CurrentInspectorFacet<CryptoInspectorContext>(); }

// Every 64-bit value, negative ones included.
std::int64_t RandomInteger() { return static_cast<std::int64_t>(Crypto().RandomInteger()); }

// Between 0 and n, both included, whatever the sign of n; the most negative n has no value,
// since its magnitude does not fit.
std::int64_t RandomIntegerTo(const std::int64_t& n) {
  CryptoInspectorContext& crypto = Crypto();
  const auto magnitude = static_cast<std::uint64_t>(Int64AbsoluteChecked(n));
  const auto drawn = static_cast<std::int64_t>(crypto.RandomIntegerUpTo(magnitude));
  return n >= 0 ? drawn : n + drawn;
}

FloatingValue RandomFloatingPoint() {
  std::feclearexcept(FE_ALL_EXCEPT);
  const std::int64_t r = RandomInteger();
  // Rounding to double can carry the top values up to 1 itself.
  const double x = (static_cast<double>(r) + 9223372036854775808.0) * 0x1p-64;
  std::feclearexcept(FE_ALL_EXCEPT);
  FloatingValue value;
  value.value = x;
  value.significance = 1e-15;
  value.flags = 0;
  return value;
}

struct RandomValueFile {
  StaticRegistrations<0, 3> r;
  RandomValueFile() {
    const char* integer = "integer";
    r.Property("random floating point", "random floating points", "", "", "floating point",
               World<&RandomFloatingPoint>, nullptr, nullptr);
    r.Property("random integer", "random integers", "", "", integer, World<&RandomInteger>, nullptr, nullptr);
    r.Property("random integer", "random integers", "", integer, integer, OfDirectObject<&RandomIntegerTo>, nullptr,
               nullptr);
  }
};

const RandomValueFile randomValueFile;

}  // namespace
