#include "platform/numbers/large_integer.h"

#include "platform/ascii.h"
#include "platform/text_range.h"

std::pair<UInt128, UInt128> UInt128::DivMod(UInt128 a, UInt128 d) {
  if (d.IsZero()) throw DivisionByZero();
  return {FromNative(a.value_ / d.value_), FromNative(a.value_ % d.value_)};
}

bool UInt128::MultiplyFits(UInt128 a, UInt128 b) { return a.IsZero() || LessOrEqual(b, Divide(Maximum(), a)); }

UInt128 UInt128::FromHexText(const std::string& text) {
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.size() > 32) digits.remove_prefix(digits.size() - 32);
  unsigned __int128 value = 0;
  for (char c : digits) {
    if (!HexDigitSet().Contains(c)) throw DataOverflow();
    value = (value << 4) | HexDigitValue(static_cast<unsigned char>(c));
  }
  return FromNative(value);
}

LargeInteger LargeInteger::Add(LargeInteger a, LargeInteger b) {
  if (b.negative_) return Subtract(a, FromMagnitude(b.magnitude_));
  if (a.negative_) return Subtract(b, FromMagnitude(a.magnitude_));
  return FromMagnitude(UInt128::Add(a.magnitude_, b.magnitude_));
}

LargeInteger LargeInteger::Subtract(LargeInteger a, LargeInteger b) {
  if (Less(a, b)) return Negate(Subtract(b, a));
  if (b.negative_) return Add(a, FromMagnitude(b.magnitude_));
  return FromMagnitude(UInt128::Subtract(a.magnitude_, b.magnitude_));
}

LargeInteger LargeInteger::Multiply(LargeInteger a, LargeInteger b) {
  return LargeInteger(a.negative_ != b.negative_, UInt128::Multiply(a.magnitude_, b.magnitude_));
}

LargeInteger LargeInteger::Quotient(LargeInteger a, LargeInteger b) {
  return LargeInteger(a.negative_ != b.negative_, UInt128::Divide(a.magnitude_, b.magnitude_));
}

LargeInteger LargeInteger::Remainder(LargeInteger a, LargeInteger b) {
  return FromMagnitude(UInt128::Modulo(a.magnitude_, b.magnitude_));
}

LargeInteger LargeInteger::BitAnd(LargeInteger a, LargeInteger b) {
  return FromMagnitude(UInt128::BitAnd(a.magnitude_, b.magnitude_));
}

bool LargeInteger::AddFits(LargeInteger a, LargeInteger b) {
  return a.negative_ ? GreaterOrEqual(b, Subtract(Minimum(), a)) : LessOrEqual(b, Subtract(Maximum(), a));
}

bool LargeInteger::SubtractFits(LargeInteger a, LargeInteger b) {
  return a.negative_ ? LessOrEqual(b, Subtract(a, Minimum())) : GreaterOrEqual(b, Subtract(a, Maximum()));
}

bool LargeInteger::MultiplyFits(LargeInteger a, LargeInteger b) {
  if (a.IsZero()) return true;
  if (Equals(a, FromInt64(-1))) return !Equals(b, Minimum());
  const bool bPositive = !b.negative_ && !b.IsZero();
  if (!a.negative_)
    return bPositive ? LessOrEqual(b, Quotient(Maximum(), a)) : GreaterOrEqual(b, Quotient(Minimum(), a));
  return bPositive ? LessOrEqual(b, Quotient(Minimum(), a)) : GreaterOrEqual(b, Quotient(Maximum(), a));
}

LargeInteger LargeInteger::ParseHexText(const std::string& text) {
  return LargeInteger(!text.empty() && text.front() == '-', UInt128::FromHexText(text));
}
