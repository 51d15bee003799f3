// Digits written backwards from the end of the record; the sign goes in front last.
#include "relevance/datetime/integer_text.h"

#include "text/strings/const_data_capacity_exceeded.h"

// Renders a magnitude by repeated division, filling the record from its last slot forwards, and
// remembers the sign so that padding can put zeros between it and the digits.
IntegerText IntegerText::FromMagnitude(std::uint64_t magnitude, bool negative, unsigned radix) {
  if (radix < 2 || radix > 36) throw InvalidRadix();
  IntegerText text;
  text.negative_ = negative;
  // The body runs at least once, so 0 still gives one digit.
  do {
    const auto digit = static_cast<unsigned>(magnitude % radix);
    text.text_[--text.first_] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= radix;
  } while (magnitude != 0);
  if (negative) text.text_[text.first_ - 1] = '-';
  return text;
}

IntegerText& IntegerText::PadWithZeros(std::uint32_t minimumDigits) {
  if (minimumDigits > Capacity) throw ConstDataCapacityExceeded();
  while (Capacity + 1 - first_ < minimumDigits) text_[--first_] = '0';
  // Padding has overwritten the old sign slot: -7 padded to three digits is 007 until the sign is
  // written again, giving -007.
  if (negative_) text_[first_ - 1] = '-';
  return *this;
}

UText IntegerText::Text() const { return UText(text_ + first_ - (negative_ ? 1 : 0), text_ + Capacity + 1); }
