// The large integer type (sign and 128-bit magnitude, -2^127 to 2^127 - 1): checked floored
// arithmetic, also mixed with integers, comparisons, the generic aggregates and casts.
#include <cstdint>
#include <string>

#include "data/numerals/numerals.h"
#include "data/numerals/numerals128.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/string_value_access.h"

namespace {

using Value = LargeIntegerValue;

// The stored form is turned into a LargeInteger by Get() for each comparison, so the ordering
// rules stay in that class.
struct LargeOrder {
  static bool Equal(const Value& a, const Value& b) { return LargeInteger::Equals(a.Get(), b.Get()); }
  static bool Less(const Value& a, const Value& b) { return LargeInteger::Less(a.Get(), b.Get()); }
  static bool LessOrEqual(const Value& a, const Value& b) { return LargeInteger::LessOrEqual(a.Get(), b.Get()); }
};
struct LargeName {
  static const char* Get() { return "large integer"; }
};

// The fit is tested first and a result out of range raises NoSuchObject. Subtract and Multiply
// follow the same pattern, so the callbacks built on them need no range checks of their own.
LargeInteger Add(LargeInteger a, LargeInteger b) {
  if (!LargeInteger::AddFits(a, b)) throw NoSuchObject();
  return LargeInteger::Add(a, b);
}
LargeInteger Subtract(LargeInteger a, LargeInteger b) {
  if (!LargeInteger::SubtractFits(a, b)) throw NoSuchObject();
  return LargeInteger::Subtract(a, b);
}
LargeInteger Multiply(LargeInteger a, LargeInteger b) {
  if (!LargeInteger::MultiplyFits(a, b)) throw NoSuchObject();
  return LargeInteger::Multiply(a, b);
}
bool OppositeSigns(LargeInteger a, LargeInteger b) { return a.IsNegative() != b.IsNegative(); }
// Floored division built from a truncated quotient and its remainder, with the two operand pairs
// that have no result refused first.
LargeInteger Divide(LargeInteger a, LargeInteger b) {
  if (b.IsZero()) throw NoSuchObject();
  // The quotient would be 2^127, one above the largest value.
  if (LargeInteger::Equals(a, LargeInteger::Minimum()) && LargeInteger::Equals(b, LargeInteger::FromInt64(-1))) {
    throw NoSuchObject();
  }
  const LargeInteger q = LargeInteger::Quotient(a, b);
  // The signs of the operands are compared, not that of the quotient, because a quotient of zero
  // shows no sign: -1 / 2 truncates to 0 and must become -1. Likewise -7 / 2 goes from -3 to -4,
  // while 7 / 2 stays 3.
  if (!LargeInteger::Remainder(a, b).IsZero() && OppositeSigns(a, b)) {
    return LargeInteger::Subtract(q, LargeInteger::FromInt64(1));
  }
  return q;
}
// Agrees with Divide, so that quotient times divisor plus modulo gives back the dividend.
LargeInteger Modulo(LargeInteger a, LargeInteger b) {
  if (b.IsZero()) throw NoSuchObject();
  const LargeInteger magnitude = LargeInteger::Remainder(a, b);
  // The dividend's sign is put on the remainder's magnitude before the adjustment. For -7 modulo 2
  // the magnitude 1 becomes -1, and adding the divisor gives 1. For 7 modulo -2 it is 1, which
  // becomes -1.
  const LargeInteger r(a.IsNegative(), magnitude.Magnitude());
  return !r.IsZero() && OppositeSigns(a, b) ? LargeInteger::Add(r, b) : r;
}

// Widens a plain integer operand so that one set of operations serves the mixed forms too. The
// flag must match the operand's registered type, because the storage is read as that type without
// a check.
LargeInteger Read(const void* value, bool isInteger) {
  return isInteger ? LargeInteger::FromInt64(ValueOf<std::int64_t>(value)) : ValueOf<Value>(value).Get();
}

template <LargeInteger (*Operation)(LargeInteger, LargeInteger), bool LeftInteger, bool RightInteger>
void Arithmetic(void* result, void* left, void* right, void*) {
  // The result storage is raw, so the value is constructed in place. If the operation throws,
  // nothing has been constructed there.
  new (result) Value(Value::From(Operation(Read(left, LeftInteger), Read(right, RightInteger))));
}

// Both sides are compared at full width, so a large value beyond 64 bits is not narrowed to meet
// an integer.
template <bool (*Test)(LargeInteger, LargeInteger), bool LeftInteger, bool RightInteger>
void Comparison(void* result, void* left, void* right, void*) {
  *static_cast<unsigned char*>(result) = Test(Read(left, LeftInteger), Read(right, RightInteger)) ? 1 : 0;
}

int Put(void* result, LargeInteger v) {
  new (result) Value(Value::From(v));
  return 1;
}
// As with "integer", a negative index gives no value.
int OfIndex(void* result, void* index, void*, void*, void*) {
  const std::int64_t i = ValueOf<std::int64_t>(index);
  return i < 0 ? 0 : Put(result, LargeInteger::FromInt64(i));
}
// Reads the bits of the magnitude and leaves the sign out, so 5 and -5 give the same answers.
int Bit(void* result, void* index, void* directObject, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 0) return 0;
  const UInt128 magnitude = ValueOf<Value>(directObject).Get().Magnitude();
  bool bit = false;
  // The magnitude is held in two 64-bit halves, and each shift must stay below 64: bit 64 is bit 0
  // of the high half. An index of 128 or more leaves the bit false.
  if (n < 64) {
    bit = (magnitude.Low() >> n) & 1u;
  } else if (n < 128) {
    bit = (magnitude.High() >> (n - 64)) & 1u;
  }
  *static_cast<unsigned char*>(result) = bit ? 1 : 0;
  return 1;
}
int Greatest(void* result, void*, void*, void*, void*) { return Put(result, LargeInteger::Maximum()); }
int Least(void* result, void*, void*, void*, void*) { return Put(result, LargeInteger::Minimum()); }

void Negate(void* result, void* operand, void*) {
  const LargeInteger v = ValueOf<Value>(operand).Get();
  // The least value, -2^127, would negate to 2^127, which is one above the greatest.
  if (LargeInteger::Equals(v, LargeInteger::Minimum())) throw NoSuchObject();
  new (result) Value(Value::From(LargeInteger::Negate(v)));
}
void FromInteger(void* result, void* operand, void*) { Put(result, Read(operand, true)); }
// The whole unsigned 64-bit range lies within this type, so no range test is needed.
void FromUnsigned(void* result, void* operand, void*) {
  Put(result, LargeInteger::FromMagnitude(UInt128(ValueOf<std::uint64_t>(operand))));
}
// Copies the stored form as it is, with no round trip through LargeInteger.
void Same(void* result, void* operand, void*) { new (result) Value(ValueOf<Value>(operand)); }

// Texts that are not numerals in range give no value.
LargeInteger FromText(UText text) {
  LargeInteger value;
  // The parsed value is used after a reported success and in no other case, so malformed and
  // out-of-range texts end alike in NoSuchObject.
  if (TextCursor::ParseSignedLargeInteger(text, value) != NumeralResult::Success) throw NoSuchObject();
  return value;
}
int OfText(void* result, void* index, void*, void*, void*) {
  Put(result, FromText(StringValueBytes(index)));
  return 1;
}
void CastFromText(void* result, void* operand, void*) { Put(result, FromText(StringValueBytes(operand))); }

// The sign is written apart because the formatter is given an unsigned magnitude. With negative
// set, high 1 and low 0, the text is -18446744073709551616.
void AsString(void* result, void* operand, void*) {
  const Value& v = ValueOf<Value>(operand);
  std::string text = v.negative ? "-" : "";
  text += FormatDecimal128(UInt128(v.high, v.low), 1).Text().ToStdString();
  MakeStringValue(result, UText(text));
}

struct LargeIntegerFile {
  StaticRegistrations<2, 40> r;
  LargeIntegerFile() {
    const char* L = "large integer";
    const char* I = "integer";
    r.Type(L, sizeof(Value), nullptr, nullptr);
    r.Property(L, "large integers", I, "", L, OfIndex);
    // Covers operands that are both large integers. The mixed comparisons are not part of the
    // family and follow one by one.
    AggregateFamily<Value, LargeOrder, LargeName>::Register(r);
    // The two flags of each callback must agree with the operand types named beside it: false for
    // a large integer, true for an integer. Swapping them would read an operand as the wrong type.
    r.Binary(6, L, I, "boolean", Comparison<LargeInteger::Equals, false, true>);
    r.Binary(8, L, I, "boolean", Comparison<LargeInteger::LessOrEqual, false, true>);
    r.Binary(7, L, I, "boolean", Comparison<LargeInteger::Less, false, true>);
    // The integer-first forms need entries of their own, since exchanging the operands would
    // change the meaning of an ordering.
    r.Binary(6, I, L, "boolean", Comparison<LargeInteger::Equals, true, false>);
    r.Binary(8, I, L, "boolean", Comparison<LargeInteger::LessOrEqual, true, false>);
    r.Binary(7, I, L, "boolean", Comparison<LargeInteger::Less, true, false>);
    r.Unary(L, L, Negate);
    r.Binary(0, L, L, L, Arithmetic<Add, false, false>);
    r.Binary(1, L, L, L, Arithmetic<Subtract, false, false>);
    r.Binary(2, L, L, L, Arithmetic<Multiply, false, false>);
    r.Binary(3, L, L, L, Arithmetic<Divide, false, false>);
    r.Binary(4, L, L, L, Arithmetic<Modulo, false, false>);
    // Every mixed form gives a large integer, even where the result would fit in 64 bits. An
    // integer divided by a large integer is floored in the same way as the other forms.
    r.Binary(0, L, I, L, Arithmetic<Add, false, true>);
    r.Binary(1, L, I, L, Arithmetic<Subtract, false, true>);
    r.Binary(2, L, I, L, Arithmetic<Multiply, false, true>);
    r.Binary(3, L, I, L, Arithmetic<Divide, false, true>);
    r.Binary(4, L, I, L, Arithmetic<Modulo, false, true>);
    r.Binary(0, I, L, L, Arithmetic<Add, true, false>);
    r.Binary(1, I, L, L, Arithmetic<Subtract, true, false>);
    r.Binary(2, I, L, L, Arithmetic<Multiply, true, false>);
    r.Binary(3, I, L, L, Arithmetic<Divide, true, false>);
    r.Binary(4, I, L, L, Arithmetic<Modulo, true, false>);
    r.Property("bit", "bits", I, L, "boolean", Bit);
    r.Property("greatest large integer", "greatest large integers", "", "", L, Greatest);
    r.Property("least large integer", "least large integers", "", "", L, Least);
    // Shares its name with the property above that takes an integer index, and the index type
    // tells them apart.
    r.Property(L, "large integers", "string", "", L, OfText);
    r.Cast(L, "string", L, CastFromText);
    r.Cast(L, I, L, FromInteger);
    r.Cast(L, "uinteger", L, FromUnsigned);
    r.Cast("string", L, "string", AsString);
    r.Cast(L, L, L, Same);
  }
};

// Initialising this object runs the constructor and so registers the type before main uses it.
const LargeIntegerFile largeIntegerFile;

}  // namespace
