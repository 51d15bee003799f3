// Integer rendering in any radix from 2 to 36 into a small record on the caller's stack:
// digits are produced from the last one backwards, lower-case letters above 9, and only a
// negative value shows a sign. The date and interval writers use it for their numbers.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A radix outside 2 to 36 was asked for.
struct InvalidRadix : DebuggableException {};

class IntegerText {
 public:
  static IntegerText FromUnsigned32(std::uint32_t value, unsigned radix) { return FromMagnitude(value, false, radix); }
  static IntegerText FromSigned32(std::int32_t value, unsigned radix) { return FromSigned64(value, radix); }
  static IntegerText FromUnsigned64(std::uint64_t value, unsigned radix) { return FromMagnitude(value, false, radix); }
  // The magnitude is taken in unsigned arithmetic, so the most negative value renders too.
  static IntegerText FromSigned64(std::int64_t value, unsigned radix) {
    return FromMagnitude(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value),
                         value < 0, radix);
  }

  // Prepends "0" digits until there are at least `minimumDigits` (the sign not counted);
  // ConstDataCapacityExceeded above 64 digits.
  IntegerText& PadWithZeros(std::uint32_t minimumDigits);
  // The "-" when shown, then the digits.
  UText Text() const;

 private:
  static constexpr std::uint32_t Capacity = 64;  // 64 binary digits of a 64-bit value
  static IntegerText FromMagnitude(std::uint64_t magnitude, bool negative, unsigned radix);

  // The digits are text_[first_ .. Capacity]; a shown sign sits in the slot just before them,
  // which the digits never take (slot 0 at the latest).
  char text_[Capacity + 1];
  std::uint32_t first_ = Capacity + 1;
  bool negative_ = false;
};
