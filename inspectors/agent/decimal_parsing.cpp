// The decimal readers: a 64-bit accumulator caught as soon as it passes 32 bits.
#include "inspectors/agent/decimal_parsing.h"

std::uint32_t ParseDecimalSkippingSpaces(UText text) {
  std::uint64_t value = 0;
  for (char c : text.View()) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xffffffffu) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

bool ParseDecimalUInt32(UText text, std::uint32_t& value) {
  if (text.IsEmpty()) {
    value = 0;
    return false;
  }
  std::uint64_t accumulator = 0;
  for (char c : text.View()) {
    if (c < '0' || c > '9') return false;
    accumulator = accumulator * 10 + static_cast<unsigned>(c - '0');
    if (accumulator > 0xffffffffu) return false;
  }
  value = static_cast<std::uint32_t>(accumulator);
  return true;
}
