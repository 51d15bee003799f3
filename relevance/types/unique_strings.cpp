// The unique values of a plural string expression: each distinct string once, in bytewise
// order, with the number of times it came, as a "string with multiplicity".
#include <cstdint>
#include <map>
#include <new>

#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/inspector_string.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/substring_support.h"

namespace {

// Counts equal strings in a sorted map and then hands out the entries one at a time, each as a
// string that also carries its count. Begin empties the state, Add runs for the values of the
// expression, Finish gives the first entry and FinishNext the following ones. The map and the
// cursor into it live in the engine's state storage between these calls.
class StringWithMultiplicity : public inspector_string {
 public:
  StringWithMultiplicity(const inspector_string& text, std::int64_t count) : inspector_string(text), count_(count) {}
  // The clone is built as a plain inspector_string, so it keeps the text and drops the count.
  inspector_string Clone() const override { return inspector_string(*this); }
  std::int64_t Multiplicity() const { return count_; }

 private:
  std::int64_t count_;
};

struct ByBytes {
  bool operator()(const inspector_string& a, const inspector_string& b) const { return StringLessThan(a, b); }
};

// The cursor points into the map beside it, so a copied state would have a cursor into the map of
// the original.
struct UniqueState {
  std::map<inspector_string, std::int64_t, ByBytes> counts;
  std::map<inspector_string, std::int64_t, ByBytes>::const_iterator cursor;
};

int Begin(void*, void*, void*, void* state, void*) {
  auto& s = *static_cast<UniqueState*>(state);
  s.counts.clear();
  // With the cursor at the end, a call of FinishNext without a Finish before it raises the
  // internal error.
  s.cursor = s.counts.end();
  return 0;
}

int Add(void*, void*, void* directObject, void* state, void*) {
  auto& s = *static_cast<UniqueState*>(state);
  // A new string starts at 0 and a known one keeps its count, so one increment serves both: "a",
  // "b", "a" leaves a with 2 and b with 1.
  ++s.counts.try_emplace(ValueOf<inspector_string>(directObject), 0).first->second;
  return 0;
}

int Put(void* result, const UniqueState& s) {
  new (result) StringWithMultiplicity(s.cursor->first, s.cursor->second);
  return 1;
}

int Finish(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<UniqueState*>(state);
  s.cursor = s.counts.begin();
  // An expression without values has no first entry to give.
  if (s.cursor == s.counts.end()) throw NoSuchObject();
  return Put(result, s);
}

int FinishNext(void* result, void*, void*, void* state, void*) {
  auto& s = *static_cast<UniqueState*>(state);
  // Called again after the results ended: the engine's fault, not the expression's.
  if (s.cursor == s.counts.end()) throw InspectorInternalError("c/unique_strings", 50);
  // After the last entry the cursor stays at the end, which is how a further call is recognised
  // above.
  if (++s.cursor == s.counts.end()) throw NoSuchObject();
  return Put(result, s);
}

int Multiplicity(void* result, void*, void* directObject, void*, void*) {
  *static_cast<std::int64_t*>(result) = ValueOf<StringWithMultiplicity>(directObject).Multiplicity();
  return 1;
}

struct UniqueStringsFile {
  StaticRegistrations<1, 2> r;
  UniqueStringsFile() {
    r.Type("string with multiplicity", sizeof(StringWithMultiplicity), "string", nullptr, DestroyInspectorString);
    r.Property("multiplicity", "multiplicities", "", "string with multiplicity", "integer", Multiplicity);
    r.Aggregate("unique value", "unique values", "string", "string with multiplicity", sizeof(UniqueState),
                ConstructState<UniqueState>, DestroyState<UniqueState>, Begin, Add, Finish, FinishNext);
  }
};

const UniqueStringsFile uniqueStringsFile;

}  // namespace
