// The comparisons and aggregates every ordered value type shares: "=", "<", "<=", the type
// "T with multiplicity", and the aggregates unique values, minimum, maximum and extrema with
// the property multiplicity. Instantiated by each type's file with its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <new>
#include <string>
#include <type_traits>

#include "relevance/engine/no_such_object.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/static_registrations.h"

// Order: static bool Equal(const T&, const T&), Less, LessOrEqual. Name: static const char* Get().
template <typename T, typename Order, typename Name>
class AggregateFamily {
 public:
  struct WithMultiplicity {
    T value;
    std::uint64_t count;
  };

  static const char* MultiplicityTypeName() {
    // Appended rather than concatenated: GCC 12 at -O1 warns falsely on the operator+ form.
    static const std::string name = std::string(Name::Get()).append(" with multiplicity");
    return name.c_str();
  }
  static const char* ExtremaTypeName() {
    static const std::string name = MakeTupleTypeName(Name::Get(), Name::Get());
    return name.c_str();
  }

  // Operations 8 (3 without the comparison operators, 2 without extrema), types 1.
  template <typename Registrations>
  static void Register(Registrations& r, bool comparisons = true, bool extrema = true) {
    const char* name = Name::Get();
    if (comparisons) {
      r.Binary(6, name, name, "boolean", &Compare<&Order::Equal>);
      r.Binary(7, name, name, "boolean", &Compare<&Order::Less>);
      r.Binary(8, name, name, "boolean", &Compare<&Order::LessOrEqual>);
    }
    r.Type(MultiplicityTypeName(), sizeof(WithMultiplicity), name, nullptr,
           std::is_trivially_destructible_v<T> ? nullptr : DestroyWithMultiplicity);
    r.Aggregate("unique value", "unique values", name, MultiplicityTypeName(), sizeof(UniqueState), ConstructUnique,
                DestroyUnique, BeginUnique, AddUnique, FirstUnique, NextUnique);
    r.Property("multiplicity", "multiplicities", "", MultiplicityTypeName(), "integer", Multiplicity);
    if (!extrema) return;
    r.Aggregate("minimum", "minima", name, name, sizeof(Extrema), ConstructExtrema, DestroyExtrema, BeginExtrema,
                AddExtrema, Minimum, NoMore);
    r.Aggregate("maximum", "maxima", name, name, sizeof(Extrema), ConstructExtrema, DestroyExtrema, BeginExtrema,
                AddExtrema, Maximum, NoMore);
    r.Aggregate("extrema", "extremas", name, ExtremaTypeName(), sizeof(Extrema), ConstructExtrema, DestroyExtrema,
                BeginExtrema, AddExtrema, Both, NoMore);
  }

 private:
  struct ByOrder {
    bool operator()(const T& a, const T& b) const { return Order::Less(a, b); }
  };
  // The distinct values live in a buffer of the state's own while they fit, so that the
  // usual few take no heap allocation; every evaluation starts over in it.
  struct UniqueState {
    using Values = std::pmr::map<T, std::uint64_t, ByOrder>;
    std::byte inlineNodes[512];
    std::pmr::monotonic_buffer_resource nodes{inlineNodes, sizeof inlineNodes};
    Values values{&nodes};
    typename Values::const_iterator position;
  };
  struct Extrema {
    T minimum{};
    T maximum{};
    bool hasValue = false;
  };

  template <bool (*Test)(const T&, const T&)>
  static void Compare(void* result, void* left, void* right, void*) {
    *static_cast<unsigned char*>(result) = Test(ValueOf<T>(left), ValueOf<T>(right)) ? 1 : 0;
  }

  static UniqueState& Unique(void* state) { return *static_cast<UniqueState*>(state); }
  static void ConstructUnique(void* state) { new (state) UniqueState(); }
  static void DestroyUnique(void* state) { Unique(state).~UniqueState(); }
  static int BeginUnique(void*, void*, void*, void* state, void*) {
    Unique(state).values.clear();
    Unique(state).nodes.release();
    return 0;
  }
  static int AddUnique(void*, void*, void* directObject, void* state, void*) {
    ++Unique(state).values.try_emplace(ValueOf<T>(directObject), 0).first->second;
    return 0;
  }
  // The end of an aggregate's values is said by the return code, which costs nothing, rather
  // than by NoSuchObject, which costs an unwinding on every evaluation.
  static int Emit(void* result, UniqueState& s) {
    if (s.position == s.values.end()) return 0;
    new (result) WithMultiplicity{s.position->first, s.position->second};
    return 1;
  }
  static int FirstUnique(void* result, void*, void*, void* state, void*) {
    Unique(state).position = Unique(state).values.begin();
    return Emit(result, Unique(state));
  }
  static int NextUnique(void* result, void*, void*, void* state, void*) {
    UniqueState& s = Unique(state);
    if (s.position != s.values.end()) ++s.position;
    return Emit(result, s);
  }
  static int Multiplicity(void* result, void*, void* directObject, void*, void*) {
    *static_cast<std::int64_t*>(result) = static_cast<std::int64_t>(ValueOf<WithMultiplicity>(directObject).count);
    return 1;
  }

  static void DestroyWithMultiplicity(void* value) { static_cast<WithMultiplicity*>(value)->~WithMultiplicity(); }

  static Extrema& Range(void* state) { return *static_cast<Extrema*>(state); }
  static void ConstructExtrema(void* state) { new (state) Extrema(); }
  static void DestroyExtrema(void* state) { Range(state).~Extrema(); }
  static int BeginExtrema(void*, void*, void*, void* state, void*) {
    Range(state).hasValue = false;
    return 0;
  }
  static int AddExtrema(void*, void*, void* directObject, void* state, void*) {
    Extrema& e = Range(state);
    const T& v = ValueOf<T>(directObject);
    if (!e.hasValue) {
      e.minimum = e.maximum = v;
      e.hasValue = true;
      return 0;
    }
    if (Order::Less(v, e.minimum)) e.minimum = v;
    if (Order::Less(e.maximum, v)) e.maximum = v;
    return 0;
  }
  static int Minimum(void* result, void*, void*, void* state, void*) {
    if (!Range(state).hasValue) return 0;
    new (result) T(Range(state).minimum);
    return 1;
  }
  static int Maximum(void* result, void*, void*, void* state, void*) {
    if (!Range(state).hasValue) return 0;
    new (result) T(Range(state).maximum);
    return 1;
  }
  static int Both(void* result, void*, void*, void* state, void*) {
    Extrema& e = Range(state);
    if (!e.hasValue) return 0;
    auto* pairs = static_cast<TupleValue*>(result);
    pairs[0] = {&e.minimum, &pairs[1]};
    pairs[1] = {&e.maximum, nullptr};
    return 1;
  }
  static int NoMore(void*, void*, void*, void*, void*) { return 0; }
};
