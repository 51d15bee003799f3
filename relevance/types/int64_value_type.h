// The shared shape of the types whose value is one signed 64-bit count (time, time interval,
// time zone, hertz): the 8-byte cache-key fold and the evaluator adapters around the checked
// arithmetic, so that each type's file is just its table of registrations.
#pragma once

#include <cstdint>

#include "relevance/engine/cache_key.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/static_registrations.h"

namespace Int64Value {

using Int = std::int64_t;

// The value's 8 bytes, most significant first.
inline void AddToKey(CacheKey& key, Int value) {
  const auto v = static_cast<std::uint64_t>(value);
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(v >> (56 - 8 * i));
  key.AddBytes(UText(bytes, sizeof bytes));
}
inline void Fold(CacheKey& key, const void* value) { AddToKey(key, ValueOf<Int>(value)); }

inline int Put(void* result, Int value) {
  *static_cast<Int*>(result) = value;
  return 1;
}

template <Int (*Operation)(const Int&, const Int&)>
void Binary(void* result, void* left, void* right, void*) {
  Put(result, Operation(ValueOf<Int>(left), ValueOf<Int>(right)));
}

template <Int (*Operation)(const Int&)>
void Unary(void* result, void* operand, void*) {
  Put(result, Operation(ValueOf<Int>(operand)));
}

// A property of the direct object's value.
template <Int (*Operation)(const Int&)>
int OfDirectObject(void* result, void*, void* directObject, void*, void*) {
  return Put(result, Operation(ValueOf<Int>(directObject)));
}

// A world property with a constant value.
template <Int Value>
int Constant(void* result, void*, void*, void*, void*) {
  return Put(result, Value);
}

struct Order {
  static bool Equal(const Int& a, const Int& b) { return Int64Equal(a, b); }
  static bool Less(const Int& a, const Int& b) { return Int64Less(a, b); }
  static bool LessOrEqual(const Int& a, const Int& b) { return Int64LessOrEqual(a, b); }
};

}  // namespace Int64Value
