// The uinteger type (unsigned 64-bit): checked arithmetic of its own, arithmetic mixed with
// integers modulo 2^64, unsigned comparisons, the generic aggregates and casts.
#include <cstdint>
#include <limits>

#include "data/numerals/numerals.h"
#include "platform/numbers/checked_arithmetic.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/string_value_access.h"

namespace {

using U = std::uint64_t;

// Implements unsigned 64-bit values as plain machine words, with the evaluation functions bound to
// phrases and operators by the constructor of one static object. Operations are template arguments
// of two small adapters, which read both operands as 64-bit words and store the result. The types
// of the operands decide which operation runs: two uintegers use the checked forms, while a
// uinteger with an integer uses the wrapping ones. Failures reach the engine as NoSuchObject or as
// a return of 0.
struct UnsignedOrder {
  static bool Equal(const U& a, const U& b) { return a == b; }
  static bool Less(const U& a, const U& b) { return a < b; }
  static bool LessOrEqual(const U& a, const U& b) { return a <= b; }
};
struct UnsignedName {
  static const char* Get() { return "uinteger"; }
};

void FoldUnsigned(CacheKey& key, const void* value) {
  const U v = ValueOf<U>(value);
  char bytes[8];
  // The highest byte goes first, so the key does not depend on the machine's byte order: 258
  // becomes six zero bytes, then 1 and 2.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (56 - 8 * i));
  key.AddBytes(UText(bytes, sizeof bytes));
}

U AddChecked(U a, U b) {
  // The test must come before the sum, because unsigned addition wraps silently and the wrapped
  // result would look like a valid value.
  if (!UnsignedAdd64Fits(a, b)) throw NoSuchObject();
  return a + b;
}
U SubtractChecked(U a, U b) {
  // A difference below zero has no unsigned form, so 3 - 5 gives no value here.
  if (!UnsignedSubtract64Fits(a, b)) throw NoSuchObject();
  return a - b;
}
U TimesChecked(U a, U b) {
  if (!UnsignedMultiply64Fits(a, b)) throw NoSuchObject();
  return a * b;
}
// Wrapping lets a negative integer act as expected: 5 plus the integer -3 adds 2^64 - 3, and the
// sum modulo 2^64 is 2.
U AddWrapping(U a, U b) { return a + b; }
U SubtractWrapping(U a, U b) { return a - b; }
U TimesWrapping(U a, U b) { return a * b; }
U Divide(U a, U b) {
  // Division by zero is undefined in C++, so it must be caught first. A negative integer divisor
  // is a huge unsigned number: 10 divided by -1 is 0.
  if (!b) throw NoSuchObject();
  return a / b;
}
U Modulo(U a, U b) {
  if (!b) throw NoSuchObject();
  return a % b;
}

// Integer operands are read as their 64-bit patterns.
template <U (*Operation)(U, U)>
void Arithmetic(void* result, void* left, void* right, void*) {
  *static_cast<U*>(result) = Operation(ValueOf<U>(left), ValueOf<U>(right));
}
// With an integer operand the order is still unsigned: -1 is read as 2^64 - 1, so it is equal to
// the greatest uinteger and not less than 5.
template <bool (*Test)(const U&, const U&)>
void Comparison(void* result, void* left, void* right, void*) {
  *static_cast<unsigned char*>(result) = Test(ValueOf<U>(left), ValueOf<U>(right)) ? 1 : 0;
}

int Put(void* result, U value) {
  *static_cast<U*>(result) = value;
  return 1;
}
int OfIndex(void* result, void* index, void*, void*, void*) {
  const std::int64_t i = ValueOf<std::int64_t>(index);
  // A negative index gives no value, unlike the cast from integer, which turns -1 into 2^64 - 1.
  return i < 0 ? 0 : Put(result, static_cast<U>(i));
}
int Bit(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  // Negative positions have no value, while positions from 64 up are false. The limit also keeps
  // the shift below the word's width, beyond which it is undefined.
  if (n < 0) return 0;
  *static_cast<unsigned char*>(result) = n < 64 ? (ValueOf<U>(directObject) >> n) & 1u : 0;
  return 1;
}
int Greatest(void* result, void*, void*, void*, void*) { return Put(result, std::numeric_limits<U>::max()); }
int Least(void* result, void*, void*, void*, void*) { return Put(result, 0); }

void FromInteger(void* result, void* operand, void*) { *static_cast<U*>(result) = ValueOf<U>(operand); }
void FromLarge(void* result, void* operand, void*) {
  const LargeInteger v = ValueOf<LargeIntegerValue>(operand).Get();
  // A nonzero high word means a magnitude of at least 2^64, which the low word alone could not
  // hold.
  if (v.IsNegative() || v.Magnitude().High()) throw NoSuchObject();
  *static_cast<U*>(result) = v.Magnitude().Low();
}

// Only unsigned decimal digits in range; anything else gives no value.
U FromText(UText text) {
  U value = 0;
  if (ParseDecimal64(text, value) != NumeralResult::Success) throw NoSuchObject();
  return value;
}
int OfText(void* result, void* index, void*, void*, void*) { return Put(result, FromText(StringValueBytes(index))); }
void CastFromText(void* result, void* operand, void*) { Put(result, FromText(StringValueBytes(operand))); }

void AsString(void* result, void* operand, void*) {
  MakeStringValue(result, FormatDecimal64(ValueOf<U>(operand), 1).Text());
}

struct UnsignedFile {
  StaticRegistrations<2, 40> r;
  UnsignedFile() {
    const char* N = "uinteger";
    const char* I = "integer";
    r.Type(N, sizeof(U), nullptr, FoldUnsigned);
    r.Property(N, "uintegers", I, "", N, OfIndex);
    AggregateFamily<U, UnsignedOrder, UnsignedName>::Register(r);
    // Operators are registered for an ordered pair of operand types, so the loop covers the
    // integer on either side.
    for (auto [left, right] : {std::pair{N, I}, std::pair{I, N}}) {
      r.Binary(6, left, right, "boolean", Comparison<UnsignedOrder::Equal>);
      r.Binary(8, left, right, "boolean", Comparison<UnsignedOrder::LessOrEqual>);
      r.Binary(7, left, right, "boolean", Comparison<UnsignedOrder::Less>);
    }
    r.Binary(0, N, N, N, Arithmetic<AddChecked>);
    r.Binary(1, N, N, N, Arithmetic<SubtractChecked>);
    r.Binary(2, N, N, N, Arithmetic<TimesChecked>);
    r.Binary(3, N, N, N, Arithmetic<Divide>);
    r.Binary(4, N, N, N, Arithmetic<Modulo>);
    for (auto [left, right] : {std::pair{N, I}, std::pair{I, N}}) {
      r.Binary(0, left, right, N, Arithmetic<AddWrapping>);
      r.Binary(1, left, right, N, Arithmetic<SubtractWrapping>);
      r.Binary(2, left, right, N, Arithmetic<TimesWrapping>);
      r.Binary(3, left, right, N, Arithmetic<Divide>);
      r.Binary(4, left, right, N, Arithmetic<Modulo>);
    }
    r.Property("bit", "bits", I, N, "boolean", Bit);
    r.Property("greatest uinteger", "greatest uintegers", "", "", N, Greatest);
    r.Property("least uinteger", "least uintegers", "", "", N, Least);
    r.Property(N, "uintegers", "string", "", N, OfText);
    r.Cast(N, "string", N, CastFromText);
    r.Cast(N, I, N, FromInteger);
    r.Cast(N, "large integer", N, FromLarge);
    r.Cast("string", N, "string", AsString);
    // The cast to itself only copies 64 bits, so the integer conversion serves unchanged.
    r.Cast(N, N, N, FromInteger);
  }
};

const UnsignedFile unsignedFile;

}  // namespace
