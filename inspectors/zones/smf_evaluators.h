// The evaluator shapes of the service management families: the operations of the values in
// smf_objects.h made into property, lookup and cast callbacks, and the walks of plural
// properties over library iterators. Every callback made here turns a failed library call
// into SMFLibraryError before it reaches the engine, and makes library texts relevance
// strings through SMFText.
#pragma once

#include <new>
#include <string>
#include <type_traits>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/zones/smf_objects.h"
#include "relevance/types/evaluator_adapters.h"

namespace SMFEvaluators {

// The class and arguments of a value's operation.
template <typename F>
struct Member;
template <typename R, typename C, typename... A>
struct Member<R (C::*)(A...) const> {
  using Class = const C;
};
template <typename R, typename C, typename... A>
struct Member<R (C::*)(A...)> {
  using Class = C;
};

template <typename R>
void Put(void* result, const R& value) {
  if constexpr (std::is_same_v<R, std::string>) {
    new (result) inspector_string(SMFText(value));
  } else {
    EvaluatorAdapters::Construct(result, value);
  }
}

template <auto F>
auto& Self(void* value) {
  return *static_cast<typename Member<decltype(F)>::Class*>(value);
}

// An evaluator whose library failures reach the engine as SMFLibraryError.
template <PropertyCallback F>
int Reporting(void* result, void* index, void* directObject, void* state, void* data) {
  try {
    return F(result, index, directObject, state, data);
  } catch (const SolSCF::Error& failure) {
    throw SMFLibraryError(failure);
  }
}
template <CastCallback F>
void ReportingCast(void* result, void* operand, void* data) {
  try {
    F(result, operand, data);
  } catch (const SolSCF::Error& failure) {
    throw SMFLibraryError(failure);
  }
}

// "<phrase> of <value>": (value.*F)().
template <auto F>
int OfValueUnreported(void* result, void*, void* object, void*, void*) {
  Put(result, (Self<F>(object).*F)());
  return 1;
}
template <auto F>
inline constexpr PropertyCallback OfValue = Reporting<OfValueUnreported<F>>;

// "<phrase> <name> of <value>": (value.*F)(name).
template <auto F>
int NamedUnreported(void* result, void* name, void* object, void*, void*) {
  Put(result, (Self<F>(object).*F)(StringValueBytes(name)));
  return 1;
}
template <auto F>
inline constexpr PropertyCallback Named = Reporting<NamedUnreported<F>>;

// "<value> as <cast>": (value.*F)().
template <auto F>
void CastUnreported(void* result, void* operand, void*) {
  Put(result, (Self<F>(operand).*F)());
}
template <auto F>
inline constexpr CastCallback Cast = ReportingCast<CastUnreported<F>>;

// The iteration state of a walk over the children of kind Child of a Parent library object.
// The walked object goes before the iterator, whose library iterator lives as long as the
// state.
template <typename Parent, typename Child>
struct ChildWalk {
  SolSCF::Iter iter;
  SharingPtr<Parent> walked;

  SharingPtr<Child> First(SharingPtr<Parent> parent) {
    walked = std::move(parent);
    iter.Start<Child>(walked);
    return Next();
  }
  SharingPtr<Child> Next() {
    SharingPtr<Child> child = iter.Next<Child>(walked);
    if (!child) throw NoSuchObject();
    return child;
  }
};

// A plural property of an `Of` value over the children of kind Child of the library object
// `WalkedOf` gives; `ElementOf` makes each element from a child and the value.
template <typename Of, typename Parent, typename Child, auto WalkedOf, auto ElementOf>
struct Walk {
  using State = ChildWalk<Parent, Child>;

  static int FirstElement(void* result, State& state, void*, void* object) {
    const Of& value = ValueOf<Of>(object);
    Put(result, ElementOf(state.First(WalkedOf(value)), value));
    return 1;
  }
  static int NextElement(void* result, State& state, void*, void* object) {
    Put(result, ElementOf(state.Next(), ValueOf<Of>(object)));
    return 1;
  }
  using Steps = PluralSteps<State, nullptr, nullptr, FirstElement, NextElement>;

  template <typename Registrations>
  static void Register(Registrations& r, const char* singular, const char* plural, const char* of,
                       const char* result) {
    r.PluralProperty(singular, plural, "", of, result, static_cast<std::uint32_t>(sizeof(State)),
                     Reporting<Steps::First>, Reporting<Steps::Next>, Steps::Construct, Steps::Destroy, NoCacheHook);
  }
};

}  // namespace SMFEvaluators
