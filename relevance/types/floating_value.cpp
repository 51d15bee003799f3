// Floating-point arithmetic with error bounds and exception flags. This file is compiled with
// -frounding-math -fno-fast-math, and every operand passes through a volatile read, so that
// no operation is folded at compile time and each raises its flags at run time.
#include "relevance/types/floating_value.h"

#include <cmath>
#include <cstdlib>

namespace {

// The volatile read hides the operand's value from the optimizer.
double Opaque(double v) {
  volatile double copy = v;
  return copy;
}
// The integer itself is read through the volatile, so its conversion to double happens at run time
// and can raise inexact.
double OpaqueInteger(std::int64_t n) {
  volatile std::int64_t copy = n;
  return static_cast<double>(copy);
}

// Stores a result through a volatile before the flags are read, so that the operation cannot
// be moved past the read.
double Settled(double v) {
  volatile double copy = v;
  return copy;
}

// Flags are sticky: without clearing them first, a result would also report what earlier
// arithmetic raised. The order is Clear, operate, Settled, Raised.
void Clear() { std::feclearexcept(FE_ALL_EXCEPT); }
std::uint32_t Raised() { return static_cast<std::uint32_t>(std::fetestexcept(FloatingValue::AllFlags)); }

// Leaves the significance to the caller. Callers compute it after the flags were read, so rounding
// in the bound's own arithmetic does not mark the result.
FloatingValue Make(double value, std::uint32_t flags) {
  FloatingValue f;
  f.value = value;
  f.flags = flags;
  return f;
}

// Converts before taking the absolute value, because the lowest 64-bit integer cannot be negated
// as an integer.
double Magnitude(std::int64_t n) { return std::fabs(static_cast<double>(n)); }

}  // namespace

// Integers beyond 2^53 may not fit: 9007199254740993 becomes 9007199254740992 with the inexact
// flag set.
FloatingValue FloatingValue::FromInteger(std::int64_t n) {
  Clear();
  const double v = OpaqueInteger(n);
  const double settled = Settled(v);
  FloatingValue f = Make(settled, Raised());
  f.significance = 1e-15;
  return f;
}

// Does not clear the flags, because it collects those of the operation the caller has just done.
// The caller must clear them before that operation.
FloatingValue FloatingValue::FromFlags(double value) {
  const double v = value;
  const double settled = Settled(v);
  FloatingValue f = Make(settled, Raised());
  f.significance = 1e-15;
  return f;
}

FloatingValue FloatingValue::Negate(const FloatingValue& a) {
  Clear();
  const double v = -Opaque(a.value);
  const double settled = Settled(v);
  FloatingValue f = Make(settled, a.flags | Raised());
  f.significance = a.significance;
  return f;
}

// Flags accumulate from both operands and this addition. Bounds combine as the root of the sum of
// squares: 0.3 and 0.4 give 0.5.
FloatingValue FloatingValue::Plus(const FloatingValue& a, const FloatingValue& b) {
  Clear();
  const double v = Opaque(a.value) + Opaque(b.value);
  const double settled = Settled(v);
  FloatingValue f = Make(settled, a.flags | b.flags | Raised());
  f.significance = std::hypot(a.significance, b.significance);
  return f;
}

FloatingValue FloatingValue::Minus(const FloatingValue& a, const FloatingValue& b) {
  Clear();
  const double v = Opaque(a.value) - Opaque(b.value);
  const double settled = Settled(v);
  FloatingValue f = Make(settled, a.flags | b.flags | Raised());
  // Errors do not cancel in a difference, so the bounds combine as in Plus.
  f.significance = std::hypot(a.significance, b.significance);
  return f;
}

FloatingValue FloatingValue::Times(const FloatingValue& a, const FloatingValue& b) {
  Clear();
  const double v = Opaque(a.value) * Opaque(b.value);
  const double settled = Settled(v);
  FloatingValue f = Make(settled, a.flags | b.flags | Raised());
  // Each bound is scaled by the other factor, plus a small term for both together. For 3 and 4,
  // each with bound 0.1, the terms are 0.4, 0.3 and 0.01, giving about 0.5.
  f.significance = std::hypot(std::hypot(a.significance * b.value, b.significance * a.value),
                              a.significance * b.significance);
  return f;
}

// A zero divisor does not throw: 3 / 0 gives infinity with the divide-by-zero flag, and 0 / 0
// gives NaN with the invalid flag.
FloatingValue FloatingValue::Divide(const FloatingValue& a, const FloatingValue& b) {
  Clear();
  const double v = Opaque(a.value) / Opaque(b.value);
  const double settled = Settled(v);
  FloatingValue f = Make(settled, a.flags | b.flags | Raised());
  // The product's bound divided by the square of the divisor: 3 / 4 with bounds of 0.1 gives about
  // 0.5 / 16 = 0.031. Dividing twice keeps the sign positive for a negative divisor and avoids a
  // square that could overflow.
  f.significance = std::hypot(std::hypot(a.significance * b.value, b.significance * a.value),
                              a.significance * b.significance) /
                   b.value / b.value;
  return f;
}

FloatingValue FloatingValue::DivideByInteger(const FloatingValue& a, std::int64_t n) {
  return IntegerRight(3, a, n);
}

// Any op other than 0, 1 or 2 divides, in both switches.
FloatingValue FloatingValue::IntegerLeft(int op, std::int64_t n, const FloatingValue& a) {
  Clear();
  const double d = OpaqueInteger(n);
  const double v = Opaque(a.value);
  double r = 0;
  switch (op) {
    case 0: r = d + v; break;
    case 1: r = d - v; break;
    case 2: r = d * v; break;
    default: r = d / v; break;
  }
  const double settled = Settled(r);
  FloatingValue f = Make(settled, a.flags | Raised());
  switch (op) {
    case 0:
    // The integer is exact, so adding it or subtracting from it leaves the bound as it was.
    case 1: f.significance = a.significance; break;
    case 2: f.significance = Magnitude(n) * a.significance; break;
    // The bound of n / a is |n| times a's bound over a squared: 10 / 2 with bound 0.1 gives 10 *
    // 0.1 / 4 = 0.25.
    default: f.significance = Magnitude(n) * a.significance / a.value / a.value; break;
  }
  return f;
}

FloatingValue FloatingValue::IntegerRight(int op, const FloatingValue& a, std::int64_t n) {
  Clear();
  const double v = Opaque(a.value);
  const double d = OpaqueInteger(n);
  double r = 0;
  switch (op) {
    case 0: r = v + d; break;
    case 1: r = v - d; break;
    case 2: r = v * d; break;
    default: r = v / d; break;
  }
  const double settled = Settled(r);
  FloatingValue f = Make(settled, a.flags | Raised());
  switch (op) {
    case 0:
    case 1: f.significance = a.significance; break;
    case 2: f.significance = Magnitude(n) * a.significance; break;
    // An exact divisor just scales the bound: 6 with bound 0.3, divided by 3 or by -3, has bound
    // 0.1.
    default: f.significance = a.significance / Magnitude(n); break;
  }
  return f;
}

// A negative operand gives NaN with the invalid flag rather than an exception.
FloatingValue FloatingValue::Sqrt(const FloatingValue& a) {
  Clear();
  const double r = std::sqrt(Opaque(a.value));
  const double settled = Settled(r);
  FloatingValue f = Make(settled, a.flags | Raised());
  f.significance = std::hypot(std::hypot(a.significance * r, a.value * 1e-15), a.significance * 1e-15);
  return f;
}

// One Clear covers both the conversion and the root, so a rounded integer is flagged inexact even
// if its root is exact.
FloatingValue FloatingValue::SqrtOfInteger(std::int64_t n) {
  Clear();
  const double v = OpaqueInteger(n);
  const double r = std::sqrt(v);
  const double settled = Settled(r);
  FloatingValue f = Make(settled, Raised());
  f.significance = std::hypot(std::hypot(1e-15 * r, v * 1e-15), 1e-15 * 1e-15);
  return f;
}

// A bound of 0.001 gives -3, and a bound of 0 gives minus infinity. The operand's flags are not
// passed on; only those of the logarithm are.
FloatingValue FloatingValue::SignificancePlace(const FloatingValue& a) {
  Clear();
  const double v = std::log10(Opaque(a.significance));
  const double settled = Settled(v);
  FloatingValue f = Make(settled, Raised());
  f.significance = 0.01;
  return f;
}

// The distance in decimal places between the value and its bound: 500 with bound 0.05 gives 4. The
// absolute value lets negative numbers have a place too.
FloatingValue FloatingValue::RelativeSignificancePlace(const FloatingValue& a) {
  Clear();
  const double v = std::log10(std::fabs(Opaque(a.value))) - std::log10(Opaque(a.significance));
  const double settled = Settled(v);
  FloatingValue f = Make(settled, Raised());
  f.significance = 0.01;
  return f;
}

// Neither clears nor collects flags, so an overflow to infinity here is not recorded in a
// FloatingValue.
double FloatingValue::PowerOfTen(std::int64_t k) { return std::pow(10.0, OpaqueInteger(k)); }
