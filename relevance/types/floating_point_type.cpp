// The floating-point type: arithmetic with error bounds and exception flags, the significance
// and flag properties, comparisons, conversions to and from integers, and the texts.
#include <cfloat>
#include <cmath>
#include <new>

#include "data/numerals/float_text.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/inspector_string.h"

namespace {

using F = FloatingValue;
using Int = std::int64_t;

// Compares the values alone: two numbers with different error bounds or flags are equal if their
// values are. All three tests are false when a NaN takes part, which is why LessOrEqual is written
// out and not derived as "not greater", which would be true for NaN.
struct FloatOrder {
  static bool Equal(const F& a, const F& b) { return a.value == b.value; }
  static bool Less(const F& a, const F& b) { return a.value < b.value; }
  static bool LessOrEqual(const F& a, const F& b) { return a.value <= b.value; }
};
// The name for AggregateFamily, the same text as f in the constructor of FloatingPointFile.
struct FloatName {
  static const char* Get() { return "floating point"; }
};

// Constructs the result in the buffer given by the caller. The returned 1 says that a value was
// produced, so property callbacks can return this call directly.
int Put(void* result, const F& f) {
  new (result) F(f);
  return 1;
}
// Stores exactly 0 or 1 in a single byte, the engine's form of a boolean.
int PutBool(void* result, bool b) {
  *static_cast<unsigned char*>(result) = b ? 1 : 0;
  return 1;
}

void Negate(void* result, void* operand, void*) { Put(result, F::Negate(ValueOf<F>(operand))); }

// The operation is a template argument, so each operator gets its own callback with the plain
// signature the registration takes.
template <F (*Operation)(const F&, const F&)>
void Arithmetic(void* result, void* left, void* right, void*) {
  Put(result, Operation(ValueOf<F>(left), ValueOf<F>(right)));
}
// Op is the operator code: 0 adds, 1 subtracts, 2 multiplies, 3 divides. The integer is not turned
// into a FloatingValue first, because FromInteger would give it an error bound of 1e-15, while
// IntegerLeft treats it as exact.
template <int Op>
void ArithmeticIntegerLeft(void* result, void* left, void* right, void*) {
  Put(result, F::IntegerLeft(Op, ValueOf<Int>(left), ValueOf<F>(right)));
}
// Separate from the left form because subtraction and division depend on the order, and the bound
// of a quotient depends on which side is exact.
template <int Op>
void ArithmeticIntegerRight(void* result, void* left, void* right, void*) {
  Put(result, F::IntegerRight(Op, ValueOf<F>(left), ValueOf<Int>(right)));
}

// The state of "sum" and "product": the running value.
void ConstructState(void* state) { new (state) F(); }
// The identity of the operation as a whole number (0 for sums, 1 for products): a double
// template argument is not accepted by every compiler the project builds with.
template <int Identity>
int Begin(void*, void*, void*, void* state, void*) {
  // Assigns a whole fresh value, so neither flags nor an error bound from an earlier use of the
  // state survive.
  F start;
  start.value = static_cast<double>(Identity);
  *static_cast<F*>(state) = start;
  // 0 means no value yet; the value comes from Result.
  return 0;
}
// Folds one item into the state. For a sum, the items 1.5 and 2 take it from 0 to 1.5 to 3.5.
// Since Operation merges flags and bounds too, one inexact step marks the final result.
template <F (*Operation)(const F&, const F&)>
int Accumulate(void*, void*, void* directObject, void* state, void*) {
  F& s = *static_cast<F*>(state);
  s = Operation(s, ValueOf<F>(directObject));
  return 0;
}
// If nothing was accumulated the state still holds the identity, so this gives 0 for a sum and 1
// for a product.
int Result(void* result, void*, void*, void* state, void*) { return Put(result, *static_cast<F*>(state)); }
// These aggregates have a single result, so asking for a further one ends in NoSuchObject.
int NoMore(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

void FromInteger(void* result, void* operand, void*) { Put(result, F::FromInteger(ValueOf<Int>(operand))); }

int Threshold(void* result, void*, void* directObject, void*, void*) {
  const F& a = ValueOf<F>(directObject);
  F f;
  f.value = a.significance;
  f.significance = a.significance * 0.01;
  return Put(result, f);
}
int Place(void* result, void*, void* directObject, void*, void*) {
  return Put(result, F::SignificancePlace(ValueOf<F>(directObject)));
}
int RelativePlace(void* result, void*, void* directObject, void*, void*) {
  return Put(result, F::RelativeSignificancePlace(ValueOf<F>(directObject)));
}

// The significance-setting properties: k in 0 .. 2147483647; a negative k yields no value.
enum class Setting { More, Less, Place, RelativePlace };
// Works on a copy, so value and flags stay as they were and just the bound changes. With value
// 500, significance 0.001 and k = 2, More gives 0.00001, Less 0.1, Place 100 and RelativePlace 5.
template <Setting S>
int SetSignificance(void* result, void* index, void* directObject, void*, void*) {
  const Int k = ValueOf<Int>(index);
  if (k < 0) return 0;
  // Too large an index is an error, unlike a negative one, which quietly gives no value.
  if (k > 2147483647) throw NoSuchObject();
  F f = ValueOf<F>(directObject);
  // Becomes infinite from k = 309 on; More then sets the bound of a finite significance to 0.
  const double power = F::PowerOfTen(k);
  switch (S) {
    case Setting::More: f.significance = f.significance / power; break;
    case Setting::Less: f.significance = f.significance * power; break;
    case Setting::Place: f.significance = power; break;
    // The magnitude is used so that a negative value does not get a negative bound.
    case Setting::RelativePlace: f.significance = std::fabs(f.value) / power; break;
  }
  return Put(result, f);
}

template <std::uint32_t Flag>
int ExceptionFlag(void* result, void*, void* directObject, void*, void*) {
  // The masked bits convert to bool before they are stored, so a flag with any bit position is
  // written as 1.
  return PutBool(result, ValueOf<F>(directObject).flags & Flag);
}

// NaN fails this comparison as well as the one in Infinite, so it is neither finite nor infinite.
int Finite(void* result, void*, void* o, void*, void*) { return PutBool(result, std::fabs(ValueOf<F>(o).value) <= DBL_MAX); }
int Infinite(void* result, void*, void* o, void*, void*) { return PutBool(result, std::fabs(ValueOf<F>(o).value) > DBL_MAX); }
int NaN(void* result, void*, void* o, void*, void*) { return PutBool(result, std::isnan(ValueOf<F>(o).value)); }
// Zero, NaN, infinities and magnitudes below SmallestNormal all give false.
int Normal(void* result, void*, void* o, void*, void*) {
  const double m = std::fabs(ValueOf<F>(o).value);
  return PutBool(result, m >= F::SmallestNormal && m <= DBL_MAX);
}

// Op is the engine's operator code: 6 is equal, 7 is less, and the remaining one in use, 8, is
// less or equal. With a NaN operand each is false.
template <int Op>
bool Test(double a, double b) {
  return Op == 6 ? a == b : Op == 7 ? a < b : a <= b;
}
// The integer is converted to double first, so beyond 2^53 it may be rounded: 9007199254740993
// tests equal to the floating-point number 9007199254740992.
template <int Op>
void CompareIntegerLeft(void* result, void* left, void* right, void*) {
  PutBool(result, Test<Op>(static_cast<double>(ValueOf<Int>(left)), ValueOf<F>(right).value));
}
template <int Op>
void CompareIntegerRight(void* result, void* left, void* right, void*) {
  PutBool(result, Test<Op>(ValueOf<F>(left).value, static_cast<double>(ValueOf<Int>(right))));
}

// 2^63 is exactly representable as a double, while INT64_MAX is not and would round up to this
// number. Range checks therefore compare with this constant.
constexpr double TwoTo63 = 9223372036854775808.0;

// 2^63 itself saturates to the largest integer; anything beyond it has no value.
int ToExactInteger(void* result, double rounded) {
  // The finite test is needed for NaN, which would pass both comparisons. -2^63 is let through
  // because it is a valid integer.
  if (!std::isfinite(rounded) || rounded > TwoTo63 || rounded < -TwoTo63) throw NoSuchObject();
  *static_cast<Int*>(result) = rounded == TwoTo63 ? INT64_MAX : static_cast<Int>(rounded);
  return 1;
}
// Rounding comes before the conversion, since a plain cast truncates toward zero: -2.5 gives -3
// here and -2 from Ceiling.
int Floor(void* result, void*, void* o, void*, void*) { return ToExactInteger(result, std::floor(ValueOf<F>(o).value)); }
int Ceiling(void* result, void*, void* o, void*, void*) { return ToExactInteger(result, std::ceil(ValueOf<F>(o).value)); }

int Sqrt(void* result, void*, void* o, void*, void*) { return Put(result, F::Sqrt(ValueOf<F>(o))); }
int SqrtOfInteger(void* result, void*, void* o, void*, void*) { return Put(result, F::SqrtOfInteger(ValueOf<Int>(o))); }

// Nearest integer, exact halves toward zero; saturating, NaN giving the largest integer.
void ToInteger(void* result, void* operand, void*) {
  const double v = ValueOf<F>(operand).value;
  Int& out = *static_cast<Int*>(result);
  // NaN must leave first: it would fail the range test below and reach a conversion that is
  // undefined for it.
  if (std::isnan(v)) {
    out = INT64_MAX;
    return;
  }
  const double m = std::fabs(v);
  // Covers infinities too. The limit is inclusive, so the cast further down only sees magnitudes
  // that fit.
  if (m >= TwoTo63) {
    out = v < 0 ? INT64_MIN : INT64_MAX;
    return;
  }
  // The remainder by 2 shows both the fraction and whether the whole part is odd. 2.5 has r = 0.5
  // and gives 2; 2.7 has 0.7 and gives 3; 3.5 has 1.5 and gives 3; 3.7 has 1.7 and gives 4.
  const double r = std::fmod(m, 2.0);
  const double rounded = r <= 0.5 ? m - r : r <= 1.5 ? m - r + 1 : m - r + 2;
  const Int n = rounded >= TwoTo63 ? INT64_MAX : static_cast<Int>(rounded);
  // Rounding was done on the magnitude, so halves go toward zero on both sides: -2.5 gives -2.
  // Negating n cannot overflow because it is never negative.
  out = v < 0 ? -n : n;
}

// One callback for the three text casts, which differ just in Format; it receives the error bound
// along with the value.
template <FloatText24 (*Format)(double, double)>
void AsText(void* result, void* operand, void*) {
  const F& f = ValueOf<F>(operand);
  const FloatText24 text = Format(f.value, f.significance);
  new (result) inspector_string(text.Text());
}

// The "string" cast keeps standard notation up to 1e23, so magnitudes from 1e15 up to that
// raise TooLargeForStandardNotation instead of switching to scientific notation early.
FloatText24 FormatAsString(double x, double eps) {
  // Infinities and NaN are handled before the place test, which is meant for finite numbers.
  if (!std::isfinite(x)) return FormatSpecialFloat(x);
  // Both conditions must hold: 1e23 itself, or a significant place below -22, goes to the
  // precision format.
  if (std::fabs(x) < 1e23 && SignificantPlace(x, eps) >= -22) return FormatDoubleInStandardNotation(x, eps);
  return FormatDoubleWithPrecision(x, eps);
}

// The parser's flag codes, as <cfenv> flags.
std::uint32_t ParsedFlags(std::int32_t code) {
  // Overflow and underflow come paired with inexact, as they do when arithmetic rounds a result
  // out of range, so parsed and computed numbers answer the flag properties alike.
  switch (code) {
    case ParsedFloatingPoint::BelowNormalRange: return FE_UNDERFLOW | FE_INEXACT;
    case ParsedFloatingPoint::BeyondFiniteRange: return FE_OVERFLOW | FE_INEXACT;
    default: return 0;
  }
}
// The flags come from the parser's code, not from the floating-point environment. Any standard
// exception on the way becomes NoSuchObject, so unreadable text is reported as a missing value.
F Parse(const inspector_string& s) {
  try {
    const ParsedFloatingPoint parsed = ParseFloatingPointText(s.View());
    F f;
    f.value = parsed.value;
    f.significance = parsed.significance;
    f.flags = ParsedFlags(parsed.flags);
    return f;
  } catch (const std::exception&) {
    throw NoSuchObject();
  }
}
void FromString(void* result, void* operand, void*) { Put(result, Parse(ValueOf<inspector_string>(operand))); }
// Same parsing as the cast, but a property receives its text in the index slot and reports success
// by its return value.
int FromStringIndex(void* result, void* index, void*, void*, void*) {
  return Put(result, Parse(ValueOf<inspector_string>(index)));
}
int CopyIndex(void* result, void* index, void*, void*, void*) { return Put(result, ValueOf<F>(index)); }
void Copy(void* result, void* operand, void*) { Put(result, ValueOf<F>(operand)); }

// Registers the type before its operations. Comparisons between two floating-point numbers are
// left to AggregateFamily and FloatOrder; those against integers are listed here.
struct FloatingPointFile {
  StaticRegistrations<2, 58> r;
  FloatingPointFile() {
    const char* f = "floating point";
    r.Type(f, sizeof(F), nullptr, nullptr);
    AggregateFamily<F, FloatOrder, FloatName>::Register(r);
    r.Unary(f, f, Negate);
    r.Binary(0, f, f, f, Arithmetic<F::Plus>);
    r.Binary(1, f, f, f, Arithmetic<F::Minus>);
    r.Binary(2, f, f, f, Arithmetic<F::Times>);
    r.Binary(3, f, f, f, Arithmetic<F::Divide>);
    r.Binary(0, "integer", f, f, ArithmeticIntegerLeft<0>);
    r.Binary(1, "integer", f, f, ArithmeticIntegerLeft<1>);
    r.Binary(2, "integer", f, f, ArithmeticIntegerLeft<2>);
    r.Binary(3, "integer", f, f, ArithmeticIntegerLeft<3>);
    r.Binary(0, f, "integer", f, ArithmeticIntegerRight<0>);
    r.Binary(1, f, "integer", f, ArithmeticIntegerRight<1>);
    r.Binary(2, f, "integer", f, ArithmeticIntegerRight<2>);
    r.Binary(3, f, "integer", f, ArithmeticIntegerRight<3>);
    r.Aggregate("sum", "sums", f, f, sizeof(F), ConstructState, nullptr, Begin<0>, Accumulate<F::Plus>, Result,
                NoMore);
    r.Aggregate("product", "products", f, f, sizeof(F), ConstructState, nullptr, Begin<1>, Accumulate<F::Times>,
                Result, NoMore);
    r.Cast(f, "integer", f, FromInteger);
    r.Property("significance threshold", "significance thresholds", "", f, f, Threshold);
    r.Property("significance place", "significance places", "", f, f, Place);
    r.Property("relative significance place", "relative significance places", "", f, f, RelativePlace);
    r.Property("more significance", "more significances", "integer", f, f, SetSignificance<Setting::More>);
    r.Property("less significance", "less significances", "integer", f, f, SetSignificance<Setting::Less>);
    // Same name as the property above, but with an integer index: without one the place is read,
    // with one it is set.
    r.Property("significance place", "significance places", "integer", f, f, SetSignificance<Setting::Place>);
    r.Property("relative significance place", "relative significance places", "integer", f, f,
               SetSignificance<Setting::RelativePlace>);
    r.Property("divided by zero", "divided by zeroes", "", f, "boolean", ExceptionFlag<FE_DIVBYZERO>);
    r.Property("inexact", "inexacts", "", f, "boolean", ExceptionFlag<FE_INEXACT>);
    r.Property("invalid", "invalids", "", f, "boolean", ExceptionFlag<FE_INVALID>);
    r.Property("overflow", "overflows", "", f, "boolean", ExceptionFlag<FE_OVERFLOW>);
    r.Property("underflow", "underflows", "", f, "boolean", ExceptionFlag<FE_UNDERFLOW>);
    r.Property("finite", "finites", "", f, "boolean", Finite);
    r.Property("infinite", "infinites", "", f, "boolean", Infinite);
    r.Property("nan", "nans", "", f, "boolean", NaN);
    r.Property("normal", "normals", "", f, "boolean", Normal);
    r.Binary(6, "integer", f, "boolean", CompareIntegerLeft<6>);
    r.Binary(8, "integer", f, "boolean", CompareIntegerLeft<8>);
    r.Binary(7, "integer", f, "boolean", CompareIntegerLeft<7>);
    r.Binary(6, f, "integer", "boolean", CompareIntegerRight<6>);
    r.Binary(8, f, "integer", "boolean", CompareIntegerRight<8>);
    r.Binary(7, f, "integer", "boolean", CompareIntegerRight<7>);
    r.Property("integer floor", "integer floors", "", f, "integer", Floor);
    r.Property("integer ceiling", "integer ceilings", "", f, "integer", Ceiling);
    r.Property("sqrt", "sqrts", "", f, f, Sqrt);
    // Chosen when the direct object is an integer, so its root is taken without first making a
    // floating-point value of it.
    r.Property("sqrt", "sqrts", "", "integer", f, SqrtOfInteger);
    r.Cast("integer", f, "integer", ToInteger);
    r.Cast("string", f, "string", AsText<FormatAsString>);
    r.Cast("scientific notation", f, "string", AsText<FormatDoubleWithPrecision>);
    r.Cast("standard notation", f, "string", AsText<FormatDoubleInStandardNotation>);
    r.Cast(f, "string", f, FromString);
    r.Property(f, "floating points", "string", "", f, FromStringIndex);
    r.Property(f, "floating points", f, "", f, CopyIndex);
    // An identity cast, so converting a number that already is floating point works and keeps its
    // bound and flags.
    r.Cast(f, f, f, Copy);
  }
};

const FloatingPointFile floatingPointFile;

}  // namespace
