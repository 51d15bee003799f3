#include "platform/numbers/checked_arithmetic.h"

bool UnsignedAdd32Fits(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint32_t>(a + b) >= a; }

bool UnsignedAdd64Fits(std::uint64_t a, std::uint64_t b) { return a + b >= a; }

bool UnsignedAdd128Fits(UInt128 a, UInt128 b) { return UInt128::AddFits(a, b); }

bool UnsignedSubtract64Fits(std::uint64_t a, std::uint64_t b) { return a >= b; }

bool UnsignedMultiply32Fits(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint64_t>(a) * b < (std::uint64_t{1} << 32);
}

bool UnsignedMultiply64Fits(std::uint64_t a, std::uint64_t b) {
  if (a == 0) return true;
  const std::uint64_t aHigh = a >> 32, aLow = a & 0xffffffffu;
  const std::uint64_t bHigh = b >> 32, bLow = b & 0xffffffffu;
  const std::uint64_t lowCarry = (aLow * bLow) >> 32;
  if (bHigh != 0) return aHigh == 0 && aLow * bHigh + lowCarry < (std::uint64_t{1} << 32);
  return aHigh == 0 || aHigh * bLow + lowCarry < (std::uint64_t{1} << 32);
}


bool UnsignedIncrement32Overflows(std::uint32_t a) { return !UnsignedAdd32Fits(a, 1); }
