// "conjunction" and "disjunction": one boolean from a plural boolean. The first value that
// differs from the aggregate's identity decides it, but every value is still evaluated, so an
// error in any of them reaches the caller.
#include "relevance/types/static_registrations.h"

namespace {

struct BooleanAggregateState {
  bool identity;
  bool value;
};

BooleanAggregateState& Of(void* state) { return *static_cast<BooleanAggregateState*>(state); }

template <bool Identity>
int Begin(void*, void*, void*, void* state, void*) {
  Of(state) = {Identity, Identity};
  return 0;
}
int Add(void*, void*, void* directObject, void* state, void*) {
  BooleanAggregateState& s = Of(state);
  if (s.value == s.identity) s.value = ValueOf<unsigned char>(directObject) != 0;
  return 0;
}
int Result(void* result, void*, void*, void* state, void*) {
  *static_cast<unsigned char*>(result) = Of(state).value ? 1 : 0;
  return 1;
}
int NoMore(void*, void*, void*, void*, void*) { return 0; }

template <typename Registrations>
void RegisterBooleanAggregate(Registrations& r, const char* singular, const char* plural, PropertyCallback begin) {
  r.Aggregate(singular, plural, "boolean", "boolean", sizeof(BooleanAggregateState), nullptr, nullptr, begin, Add,
              Result, NoMore);
}

struct BooleanAggregateFile {
  StaticRegistrations<0, 2> r;
  BooleanAggregateFile() {
    RegisterBooleanAggregate(r, "conjunction", "conjunctions", Begin<true>);
    RegisterBooleanAggregate(r, "disjunction", "disjunctions", Begin<false>);
  }
};

const BooleanAggregateFile booleanAggregateFile;

}  // namespace
