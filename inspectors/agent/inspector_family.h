// What every inspector family shares beyond the registration interface: the cache hooks its
// registrations carry, the steps of a plural property over an iteration state, the narrowing
// of the evaluation context to a facet, and a global dependency held for the family's life.
// The failures every family raises come with it: NoSuchObject (no value), NoInspectorContext,
// CannotEvaluateNow, InspectorDefinedError for failures with their own text, and
// TVK_INSPECTOR_CHECK for a null object the engine must never pass.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/registration.h"
#include "relevance/types/static_registrations.h"

// A registration without a hook leaves its results out of the evaluation cache; the
// pass-through hook keys them by their operands alone.
inline constexpr KeyCallback NoCacheHook = nullptr;
inline constexpr KeyCallback PassThroughCacheHook = AddNothingToKey;

// The evaluating thread's context as `Facet`; `Error` (rather than NoInspectorContext) when
// the thread has a context that lacks the facet.
template <typename Facet, typename Error>
Facet& CurrentInspectorFacetOr() {
  InspectorContext* context = InspectorContext::Current();
  if (!context) throw NoInspectorContext();
  auto* facet = dynamic_cast<Facet*>(context);
  if (!facet) throw Error();
  return *facet;
}

// An entry of a record facet that the host may leave empty; `Error` when it did.
template <typename Error, typename Entry>
const Entry& RequireFacetEntry(const Entry& entry) {
  if (!entry) throw Error();
  return entry;
}

// The destroy callback of a type whose values are `T`.
template <typename T>
void DestroyValue(void* value) {
  static_cast<T*>(value)->~T();
}

// A plural property over an iteration state `State` (built and destroyed by the engine):
//   Start(State&, index, directObject)   positions the state; optional;
//   AtEnd(State&)                         true when no element is left; optional;
//   FirstValue / NextValue(result, State&, index, directObject)
//                                         construct one element, or raise NoSuchObject to end
//                                         the list (the only end of a list without AtEnd).
// Pass nullptr for a step the family lacks; NextValue defaults to FirstValue.
template <typename State, auto Start, auto AtEnd, auto FirstValue, auto NextValue = FirstValue>
struct PluralSteps {
  static int First(void* result, void* index, void* directObject, void* state, void*) {
    State& s = *static_cast<State*>(state);
    if constexpr (!std::is_null_pointer_v<decltype(Start)>) Start(s, index, directObject);
    if constexpr (!std::is_null_pointer_v<decltype(AtEnd)>) {
      if (AtEnd(s)) return 0;
    }
    return FirstValue(result, s, index, directObject);
  }
  static int Next(void* result, void* index, void* directObject, void* state, void*) {
    State& s = *static_cast<State*>(state);
    if constexpr (!std::is_null_pointer_v<decltype(AtEnd)>) {
      if (AtEnd(s)) return 0;
    }
    return NextValue(result, s, index, directObject);
  }
  static void Construct(void* state) { new (state) State(); }
  static void Destroy(void* state) { static_cast<State*>(state)->~State(); }

  template <typename Registrations>
  static void Register(Registrations& r, const char* singular, const char* plural, const char* index,
                       const char* directObject, const char* result, KeyCallback key = NoCacheHook) {
    r.PluralProperty(singular, plural, index, directObject, result, static_cast<std::uint32_t>(sizeof(State)), First,
                     Next, Construct, std::is_trivially_destructible_v<State> ? nullptr : Destroy, key);
  }
};

// A plural property that "number of" counts without making its values:
//   PassValue(State&, index, directObject)   moves past one or more of the elements NextValue
//                                            would make, raising what it would raise, and
//                                            answers how many; 0 (or NoSuchObject) where the
//                                            list ends.
template <typename State, auto Start, auto AtEnd, auto FirstValue, auto NextValue, auto PassValue>
struct CountedPluralSteps : PluralSteps<State, Start, AtEnd, FirstValue, NextValue> {
  using Steps = PluralSteps<State, Start, AtEnd, FirstValue, NextValue>;

  static int Count(void* result, void* index, void* directObject, void* state, void*) {
    State& s = *static_cast<State*>(state);
    auto& count = *static_cast<std::int64_t*>(result);
    if constexpr (!std::is_null_pointer_v<decltype(Start)>) Start(s, index, directObject);
    std::uint64_t unchecked = 0;
    for (;;) {
      if constexpr (!std::is_null_pointer_v<decltype(AtEnd)>) {
        if (AtEnd(s)) break;
      }
      const std::uint64_t passed = PassValue(s, index, directObject);
      if (passed == 0) break;
      count += static_cast<std::int64_t>(passed);
      if ((unchecked += passed) >= 256) {
        unchecked = 0;
        InspectorInterrupter::Check();
      }
    }
    return 1;
  }

  template <typename Registrations>
  static void Register(Registrations& r, const char* singular, const char* plural, const char* index,
                       const char* directObject, const char* result, KeyCallback key = NoCacheHook) {
    r.PluralProperty(singular, plural, index, directObject, result, static_cast<std::uint32_t>(sizeof(State)),
                     Steps::First, Steps::Next, Steps::Construct,
                     std::is_trivially_destructible_v<State> ? nullptr : Steps::Destroy, key, Count);
  }
};

// A global dependency registered for as long as the object lives. A family declares it before
// its registrations, so that it is registered first and withdrawn last.
class FamilyGlobalDependency {
 public:
  FamilyGlobalDependency(const char* name, GlobalDependencyCallback fold)
      : dependency_(RegisterGlobalDependency(&block_, sizeof block_, name, fold)) {}
  FamilyGlobalDependency(const FamilyGlobalDependency&) = delete;
  FamilyGlobalDependency& operator=(const FamilyGlobalDependency&) = delete;
  ~FamilyGlobalDependency() { UnregisterGlobalDependency(dependency_); }

  // Marks `key` as depending on this dependency: the body of the family's dependency hooks.
  void AddTo(CacheKey& key) { key.AddGlobalDependency(*dependency_); }

 private:
  alignas(std::max_align_t) unsigned char block_[GlobalDependencyBlockSize];
  GlobalDependency* dependency_;
};
