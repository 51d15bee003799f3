// The integer type (signed 64-bit): its properties, unary minus, checked arithmetic, casts,
// the comparisons and aggregates of the generic family, and the integer range type.
#include <cstdint>
#include <limits>
#include <string>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/integer_range.h"
#include "relevance/types/string_value_access.h"

namespace {

using Int = std::int64_t;

// Passes the inline comparisons to AggregateFamily as static members of one type, so the generic
// code needs no function pointers.
struct IntegerOrder {
  static bool Equal(const Int& a, const Int& b) { return Int64Equal(a, b); }
  static bool Less(const Int& a, const Int& b) { return Int64Less(a, b); }
  static bool LessOrEqual(const Int& a, const Int& b) { return Int64LessOrEqual(a, b); }
};
struct IntegerName {
  static const char* Get() { return "integer"; }
};

// The width is fixed and the most significant byte comes first, so the key does not depend on the
// machine's byte order: 258 folds as six zero bytes, then 01 02.
void FoldInteger(CacheKey& key, const void* value) {
  const auto v = static_cast<std::uint64_t>(ValueOf<Int>(value));
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (56 - 8 * i));
  key.AddBytes(UText(bytes, sizeof bytes));
}

// The result 1 says that a value was written. Property callbacks here that write none return 0
// instead.
int Put(void* result, Int value) {
  *static_cast<Int*>(result) = value;
  return 1;
}

// The operation is a template argument, so each instance has the plain callback signature the
// registration takes. An overflow or zero divisor throws before the result is written.
template <Int (*Operation)(const Int&, const Int&)>
void Arithmetic(void* result, void* left, void* right, void*) {
  *static_cast<Int*>(result) = Operation(ValueOf<Int>(left), ValueOf<Int>(right));
}

// A negative index yields no value and leaves the result storage untouched.
int IntegerOfIndex(void* result, void* index, void*, void*, void*) {
  const Int i = ValueOf<Int>(index);
  return i < 0 ? 0 : Put(result, i);
}

// Bits are those of the two's complement form. From 64 upwards the sign bit repeats, because
// shifting by the full width would be undefined: bit 100 of -1 is 1, and bit 100 of 5 is 0. The
// boolean result is one byte.
int Bit(void* result, void* index, void* directObject, void*, void*) {
  const Int n = ValueOf<Int>(index);
  if (n < 0) return 0;
  const auto v = static_cast<std::uint64_t>(ValueOf<Int>(directObject));
  *static_cast<unsigned char*>(result) = static_cast<unsigned char>(n >= 64 ? v >> 63 : (v >> n) & 1u);
  return 1;
}

// The least integer has no absolute value in range, so it raises NoSuchObject.
int AbsoluteValue(void* result, void*, void* directObject, void*, void*) {
  return Put(result, Int64AbsoluteChecked(ValueOf<Int>(directObject)));
}

int Greatest(void* result, void*, void*, void*, void*) { return Put(result, std::numeric_limits<Int>::max()); }
int Least(void* result, void*, void*, void*, void*) { return Put(result, std::numeric_limits<Int>::min()); }

int LowerBound(void* result, void*, void* directObject, void*, void*) {
  return Put(result, ValueOf<IntegerRange>(directObject).lower);
}
int UpperBound(void* result, void*, void* directObject, void*, void*) {
  return Put(result, ValueOf<IntegerRange>(directObject).upper);
}

// Texts that are not integer numerals in range give no value.
int IntegerOfText(void* result, void* index, void*, void*, void*) {
  return Put(result, ParseIntegerText(StringValueBytes(index)));
}
// Uses the same parser as the property with a string index, so both accept the same texts: an
// optional sign, then digits, with no surrounding blanks.
void FromText(void* result, void* operand, void*) { Put(result, ParseIntegerText(StringValueBytes(operand))); }

void AsString(void* result, void* operand, void*) {
  // The string is a temporary that lives to the end of this statement, so the view of it may be
  // used during this call but not kept.
  MakeStringValue(result, UText(std::to_string(ValueOf<Int>(operand))));
}

void Negate(void* result, void* operand, void*) { *static_cast<Int*>(result) = Int64NegateChecked(ValueOf<Int>(operand)); }

void Same(void* result, void* operand, void*) { *static_cast<Int*>(result) = ValueOf<Int>(operand); }

void FromUnsigned(void* result, void* operand, void*) {
  *static_cast<Int*>(result) = static_cast<Int>(ValueOf<std::uint64_t>(operand));
}

// Narrows from sign and magnitude. The negative side reaches one further than the positive:
// -9223372036854775808 converts, while 9223372036854775808 raises NoSuchObject.
void FromLarge(void* result, void* operand, void*) {
  const LargeInteger v = ValueOf<LargeIntegerValue>(operand).Get();
  const UInt128 magnitude = v.Magnitude();
  const std::uint64_t limit = v.IsNegative() ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  // A non-zero high half already means a magnitude of at least 2^64, so the low half is compared
  // with the limit when the high half is zero.
  if (magnitude.High() || magnitude.Low() > limit) throw NoSuchObject();
  *static_cast<Int*>(result) = v.IsNegative() ? static_cast<Int>(0 - magnitude.Low()) : static_cast<Int>(magnitude.Low());
}

struct IntegerFile {
  StaticRegistrations<3, 32> r;
  IntegerFile() {
    r.Type("integer", sizeof(Int), nullptr, FoldInteger);
    r.Property("integer", "integers", "integer", "", "integer", IntegerOfIndex);
    // The family is given this file's own registration holder, so its comparisons and aggregates
    // are entered along with the rest.
    AggregateFamily<Int, IntegerOrder, IntegerName>::Register(r);
    r.Unary("integer", "integer", Negate);
    // The operator numbers 0 to 4 stand for add, subtract, multiply, floored divide and floored
    // modulo, and each must match the operation in its template argument.
    r.Binary(0, "integer", "integer", "integer", Arithmetic<Int64AddChecked>);
    r.Binary(1, "integer", "integer", "integer", Arithmetic<Int64SubtractChecked>);
    r.Binary(2, "integer", "integer", "integer", Arithmetic<Int64TimesChecked>);
    r.Binary(3, "integer", "integer", "integer", Arithmetic<Int64DivideFloored>);
    r.Binary(4, "integer", "integer", "integer", Arithmetic<Int64Modulo>);
    r.Property("bit", "bits", "integer", "integer", "boolean", Bit);
    r.Property("absolute value", "absolute values", "", "integer", "integer", AbsoluteValue);
    r.Property("greatest integer", "greatest integers", "", "", "integer", Greatest);
    r.Property("least integer", "least integers", "", "", "integer", Least);
    // The second property named "integer": it differs from the first by its index type, so 5 and
    // "5" reach different callbacks.
    r.Property("integer", "integers", "string", "", "integer", IntegerOfText);
    r.Cast("integer", "string", "integer", FromText);
    r.Cast("integer", "uinteger", "integer", FromUnsigned);
    r.Cast("integer", "large integer", "integer", FromLarge);
    r.Cast("string", "integer", "string", AsString);
    r.Cast("integer", "integer", "integer", Same);
    // Ranges are registered without the key fold that "integer" has, and their two ends are read
    // through the properties below.
    r.Type("integer range", sizeof(IntegerRange), nullptr, nullptr);
    r.Property("lower bound", "lower bounds", "", "integer range", "integer", LowerBound);
    r.Property("upper bound", "upper bounds", "", "integer range", "integer", UpperBound);
  }
};

// The constructor does the registering, so this definition is what enters the types when the
// program starts.
const IntegerFile integerFile;

}  // namespace
