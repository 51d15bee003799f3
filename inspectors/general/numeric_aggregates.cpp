// The numeric aggregates: "product" and "sum" of integers, exact until the first value that
// leaves the signed 64-bit range, after which they have no value; "mean" and the population
// "standard deviation" of floating-point values or integers, one pass, with error bounds and
// exception flags carried through the floating-point arithmetic.
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/numbers/checked_arithmetic.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/static_registrations.h"

namespace {

using Int = std::int64_t;
using F = FloatingValue;

template <typename State>
State& Of(void* state) {
  return *static_cast<State*>(state);
}
template <typename State>
int Begin(void*, void*, void*, void* state, void*) {
  Of<State>(state) = State();
  return 0;
}
int NoMore(void*, void*, void*, void*, void*) { return 0; }

// Product and sum: once a value overflows, later ones (a zero included) change nothing.
struct ExactState {
  Int value;
  bool overflowed;
};
template <Int Identity>
int BeginExact(void*, void*, void*, void* state, void*) {
  Of<ExactState>(state) = {Identity, false};
  return 0;
}
template <bool (*Fits)(std::int64_t, std::int64_t), Int (*Operation)(Int, Int)>
int AddExact(void*, void*, void* directObject, void* state, void*) {
  ExactState& s = Of<ExactState>(state);
  if (s.overflowed) return 0;
  const Int x = ValueOf<Int>(directObject);
  if (Fits(s.value, x))
    s.value = Operation(s.value, x);
  else
    s.overflowed = true;
  return 0;
}
int ExactResult(void* result, void*, void*, void* state, void*) {
  const ExactState& s = Of<ExactState>(state);
  if (s.overflowed) throw NoSuchObject();
  *static_cast<Int*>(result) = s.value;
  return 1;
}
Int Times(Int a, Int b) { return a * b; }
Int Plus(Int a, Int b) { return a + b; }

// Integers join the floating-point sums as the floating-point value of the integer.
template <typename T>
F AsFloating(const void* value) {
  if constexpr (std::is_same_v<T, Int>)
    return F::FromInteger(ValueOf<Int>(value));
  else
    return ValueOf<F>(value);
}

struct MeanState {
  F sum;
  Int count = 0;
};
template <typename T>
int AddToMean(void*, void*, void* directObject, void* state, void*) {
  MeanState& s = Of<MeanState>(state);
  s.sum = F::Plus(s.sum, AsFloating<T>(directObject));
  s.count = Int64AddChecked(s.count, 1);
  return 0;
}
// No values divide 0 by 0: not a number, with the invalid-operation flag.
int MeanResult(void* result, void*, void*, void* state, void*) {
  const MeanState& s = Of<MeanState>(state);
  new (result) F(F::DivideByInteger(s.sum, s.count));
  return 1;
}

struct DeviationState {
  F sumOfSquares;
  F sum;
  Int count = 0;
};
template <typename T>
int AddToDeviation(void*, void*, void* directObject, void* state, void*) {
  DeviationState& s = Of<DeviationState>(state);
  const F x = AsFloating<T>(directObject);
  s.sumOfSquares = F::Plus(s.sumOfSquares, F::Times(x, x));
  s.sum = F::Plus(s.sum, x);
  s.count = Int64AddChecked(s.count, 1);
  return 0;
}
// The variance is the mean of the squares less the square of the mean; when rounding makes
// it slightly negative, its root is not a number and carries the invalid-operation flag.
int DeviationResult(void* result, void*, void*, void* state, void*) {
  const DeviationState& s = Of<DeviationState>(state);
  const F mean = F::DivideByInteger(s.sum, s.count);
  const F meanOfSquares = F::DivideByInteger(s.sumOfSquares, s.count);
  F meanValue, meanOfSquaresValue;
  meanValue.value = mean.value;
  meanOfSquaresValue.value = meanOfSquares.value;
  const F root = F::Sqrt(F::Minus(meanOfSquaresValue, F::Times(meanValue, meanValue)));
  F deviation;
  deviation.value = root.value;
  deviation.significance = mean.significance;
  deviation.flags = mean.flags | meanOfSquares.flags | root.flags;
  new (result) F(deviation);
  return 1;
}

struct NumericAggregateFile {
  StaticRegistrations<0, 6> r;
  NumericAggregateFile() {
    const char* f = "floating point";
    r.Aggregate("product", "products", "integer", "integer", sizeof(ExactState), nullptr, nullptr, BeginExact<1>,
                AddExact<SignedMultiply64Fits, Times>, ExactResult, NoMore);
    r.Aggregate("mean", "means", f, f, sizeof(MeanState), nullptr, nullptr, Begin<MeanState>, AddToMean<F>,
                MeanResult, NoMore);
    r.Aggregate("mean", "means", "integer", f, sizeof(MeanState), nullptr, nullptr, Begin<MeanState>,
                AddToMean<Int>, MeanResult, NoMore);
    r.Aggregate("standard deviation", "standard deviations", f, f, sizeof(DeviationState), nullptr, nullptr,
                Begin<DeviationState>, AddToDeviation<F>, DeviationResult, NoMore);
    r.Aggregate("standard deviation", "standard deviations", "integer", f, sizeof(DeviationState), nullptr, nullptr,
                Begin<DeviationState>, AddToDeviation<Int>, DeviationResult, NoMore);
    r.Aggregate("sum", "sums", "integer", "integer", sizeof(ExactState), nullptr, nullptr, BeginExact<0>,
                AddExact<SignedAdd64Fits, Plus>, ExactResult, NoMore);
  }
};

const NumericAggregateFile numericAggregateFile;

}  // namespace
