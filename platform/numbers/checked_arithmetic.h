// Predicates that tell, before an operation, whether its exact result is representable in
// the operand type. Callers raise their own failure on false and otherwise do the plain
// operation; the predicates never throw. The 128-bit ones are members of UInt128/LargeInteger.
#pragma once

#include <cstdint>

#include "platform/numbers/large_integer.h"

bool UnsignedAdd32Fits(std::uint32_t a, std::uint32_t b);
bool UnsignedAdd64Fits(std::uint64_t a, std::uint64_t b);
bool UnsignedAdd128Fits(UInt128 a, UInt128 b);
// Inline, the three signed ones: relevance arithmetic asks them for every value of a filter.
inline bool SignedAdd64Fits(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return !__builtin_add_overflow(a, b, &sum);
}
bool UnsignedSubtract64Fits(std::uint64_t a, std::uint64_t b);
inline bool SignedSubtract64Fits(std::int64_t a, std::int64_t b) {
  std::int64_t difference;
  return !__builtin_sub_overflow(a, b, &difference);
}
bool UnsignedMultiply32Fits(std::uint32_t a, std::uint32_t b);
bool UnsignedMultiply64Fits(std::uint64_t a, std::uint64_t b);
inline bool SignedMultiply64Fits(std::int64_t a, std::int64_t b) {
  std::int64_t product;
  return !__builtin_mul_overflow(a, b, &product);
}
// True when a + 1 would wrap.
bool UnsignedIncrement32Overflows(std::uint32_t a);
