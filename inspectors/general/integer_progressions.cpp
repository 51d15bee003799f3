// "integers to" and "integers in": progressions of integers between bounds, counted lazily by
// the engine's plural-property walk.
#include "inspectors/general/integer_progressions.h"

#include <cstdint>
#include <string>

#include "platform/numbers/checked_arithmetic.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"

namespace {

using Int = std::int64_t;

// Hands out current, then steps toward end; the end is included when the steps reach it. A
// step that would leave the 64-bit range ends the progression rather than wrapping around.
struct State {
  std::int64_t current = 0;
  std::int64_t end = 0;
  std::int64_t step = 1;
  bool exhausted = false;

  bool IsDone() const {
    if (exhausted) return true;
    if (step > 0) return current > end;
    if (step < 0) return current < end;
    return false;
  }
  std::int64_t Next() {
    const std::int64_t value = current;
    if (SignedAdd64Fits(current, step))
      current += step;
    else
      exhausted = true;
    return value;
  }
};

State& Of(void* state) { return *static_cast<State*>(state); }

int Emit(void* result, State& s) {
  if (s.IsDone()) return 0;
  *static_cast<Int*>(result) = s.Next();
  return 1;
}

int FirstTo(void* result, void* index, void*, void* state, void*) {
  const Int n = ValueOf<Int>(index);
  Of(state) = State{0, n, n < 0 ? -1 : 1};
  return Emit(result, Of(state));
}
int FirstBetween(void* result, void* index, void*, void* state, void*) {
  const Int a = ValueOf<Int>(ListNth(0, index));
  const Int b = ValueOf<Int>(ListNth(1, index));
  Of(state) = State{a, b, b < a ? -1 : 1};
  return Emit(result, Of(state));
}
int FirstStepped(void* result, void* index, void*, void* state, void*) {
  const Int step = ValueOf<Int>(ListNth(2, index));
  if (step == 0) throw InvalidArithmeticProgressionStep();
  Of(state) = State{ValueOf<Int>(ListNth(0, index)), ValueOf<Int>(ListNth(1, index)), step};
  return Emit(result, Of(state));
}
int Next(void* result, void*, void*, void* state, void*) { return Emit(result, Of(state)); }

struct IntegerProgressionFile {
  StaticRegistrations<0, 3> r;
  IntegerProgressionFile() {
    static const std::string pair = MakeTupleTypeName("integer", "integer");
    static const std::string triple = MakeTupleTypeName("integer", "integer", "integer");
    r.PluralProperty("integer to", "integers to", "integer", "", "integer", sizeof(State), FirstTo, Next);
    r.PluralProperty("integer in", "integers in", pair.c_str(), "", "integer", sizeof(State), FirstBetween, Next);
    r.PluralProperty("integer in", "integers in", triple.c_str(), "", "integer", sizeof(State), FirstStepped, Next);
  }
};

const IntegerProgressionFile integerProgressionFile;

}  // namespace
