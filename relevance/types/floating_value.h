// The floating-point value: a double, its absolute uncertainty (one unit of its last
// meaningful digit) and the floating-point exceptions raised while computing it. The
// arithmetic clears the thread's exception flags, computes, and keeps the flags it reads back.
#pragma once

#include <cfenv>
#include <cstdint>

struct FloatingValue {
  static constexpr double SmallestNormal = 2.2250738585072014e-308;
  static constexpr std::uint32_t AllFlags = FE_INEXACT | FE_DIVBYZERO | FE_UNDERFLOW | FE_OVERFLOW | FE_INVALID;

  double value = 0.0;
  double significance = SmallestNormal;
  std::uint32_t flags = 0;  // <cfenv> FE_* bits

  static FloatingValue FromInteger(std::int64_t n);
  // The value with the flags raised in the calling thread now (not cleared first).
  static FloatingValue FromFlags(double value);

  static FloatingValue Negate(const FloatingValue& a);
  static FloatingValue Plus(const FloatingValue& a, const FloatingValue& b);
  static FloatingValue Minus(const FloatingValue& a, const FloatingValue& b);
  static FloatingValue Times(const FloatingValue& a, const FloatingValue& b);
  static FloatingValue Divide(const FloatingValue& a, const FloatingValue& b);
  static FloatingValue DivideByInteger(const FloatingValue& a, std::int64_t n);

  // The four operators with an integer operand, by operator number (0 +, 1 -, 2 *, 3 /).
  static FloatingValue IntegerLeft(int op, std::int64_t n, const FloatingValue& a);
  static FloatingValue IntegerRight(int op, const FloatingValue& a, std::int64_t n);

  static FloatingValue Sqrt(const FloatingValue& a);
  static FloatingValue SqrtOfInteger(std::int64_t n);

  // log10 of the significance; log10 of the magnitude less that, flags of the logarithms only.
  static FloatingValue SignificancePlace(const FloatingValue& a);
  static FloatingValue RelativeSignificancePlace(const FloatingValue& a);
  // 10 to the k, for the significance-setting properties.
  static double PowerOfTen(std::int64_t k);
};
