// Evaluator callbacks made from plain typed functions, so that a type's file lists its
// operations as C++ functions of its values: arguments are read from the engine's value
// pointers (a UText argument from a string value) and results constructed in the result
// buffer (a std::string result as a string value, a bool as the one-byte boolean).
#pragma once

#include <new>
#include <string>
#include <tuple>
#include <type_traits>

#include "platform/text_range.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace EvaluatorAdapters {

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  template <std::size_t I>
  using Arg = std::decay_t<std::tuple_element_t<I, std::tuple<A...>>>;
};

// A value is read in place; only a string's bytes are made into a range.
template <typename T>
decltype(auto) Read(const void* value) {
  if constexpr (std::is_same_v<T, UText>) {
    return StringValueBytes(value);
  } else {
    return ValueOf<T>(value);
  }
}

template <typename R>
void Construct(void* result, const R& value) {
  if constexpr (std::is_same_v<R, std::string>) {
    MakeStringValue(result, UText(value));
  } else if constexpr (std::is_same_v<R, bool>) {
    *static_cast<unsigned char*>(result) = value ? 1 : 0;
  } else {
    new (result) R(value);
  }
}

// A property of the world without argument: F().
template <auto F>
int World(void* result, void*, void*, void*, void*) {
  Construct(result, F());
  return 1;
}
// A property with one input (argument or direct object, which then share one pointer): F(x).
template <auto F>
int Of(void* result, void* index, void*, void*, void*) {
  using S = Signature<decltype(F)>;
  Construct(result, F(Read<typename S::template Arg<0>>(index)));
  return 1;
}
// A property of a direct object: F(directObject).
template <auto F>
int OfDirectObject(void* result, void*, void* directObject, void*, void*) {
  using S = Signature<decltype(F)>;
  Construct(result, F(Read<typename S::template Arg<0>>(directObject)));
  return 1;
}
// A property with an argument and a direct object: F(argument, directObject).
template <auto F>
int WithArgument(void* result, void* index, void* directObject, void*, void*) {
  using S = Signature<decltype(F)>;
  Construct(result, F(Read<typename S::template Arg<0>>(index), Read<typename S::template Arg<1>>(directObject)));
  return 1;
}
// A binary operator: F(left, right).
template <auto F>
void Binary(void* result, void* left, void* right, void*) {
  using S = Signature<decltype(F)>;
  Construct(result, F(Read<typename S::template Arg<0>>(left), Read<typename S::template Arg<1>>(right)));
}
// A binary operator whose operands F takes in the other order: F(right, left).
template <auto F>
void Exchanged(void* result, void* left, void* right, void*) {
  using S = Signature<decltype(F)>;
  Construct(result, F(Read<typename S::template Arg<0>>(right), Read<typename S::template Arg<1>>(left)));
}
// A cast or unary operator: F(operand).
template <auto F>
void Unary(void* result, void* operand, void*) {
  using S = Signature<decltype(F)>;
  Construct(result, F(Read<typename S::template Arg<0>>(operand)));
}

// The order of the generic aggregates from a value type's own Equals and Less (and its
// LessOrEqual where it has one).
template <typename T>
struct OrderOf {
  static bool Equal(const T& a, const T& b) { return T::Equals(a, b); }
  static bool Less(const T& a, const T& b) { return T::Less(a, b); }
  static bool LessOrEqual(const T& a, const T& b) {
    if constexpr (requires { T::LessOrEqual(a, b); }) {
      return T::LessOrEqual(a, b);
    } else {
      return !T::Less(b, a);
    }
  }
};

}  // namespace EvaluatorAdapters
