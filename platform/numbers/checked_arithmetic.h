// Predicates that tell, before an operation, whether its exact result is representable in
// the operand type. Callers raise their own failure on false and otherwise do the plain
// operation; the predicates never throw. The 128-bit ones are members of UInt128/LargeInteger.
#pragma once

#include <cstdint>

#include "platform/numbers/large_integer.h"

bool UnsignedAdd32Fits(std::uint32_t a, std::uint32_t b);
bool UnsignedAdd64Fits(std::uint64_t a, std::uint64_t b);
bool UnsignedAdd128Fits(UInt128 a, UInt128 b);
bool SignedAdd64Fits(std::int64_t a, std::int64_t b);
bool UnsignedSubtract64Fits(std::uint64_t a, std::uint64_t b);
bool SignedSubtract64Fits(std::int64_t a, std::int64_t b);
bool UnsignedMultiply32Fits(std::uint32_t a, std::uint32_t b);
bool UnsignedMultiply64Fits(std::uint64_t a, std::uint64_t b);
bool SignedMultiply64Fits(std::int64_t a, std::int64_t b);
// True when a + 1 would wrap.
bool UnsignedIncrement32Overflows(std::uint32_t a);
