// The constant data of the client option table, one array per type, indexed by option id.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kUIntOptionCount = 134;
inline constexpr std::uint32_t kBoolOptionCount = 83;
inline constexpr std::uint32_t kTextOptionCount = 60;
inline constexpr std::uint32_t kPathOptionCount = 8;

struct UIntOptionDefinition {
  std::uint32_t id;
  const char* name;
  std::uint32_t minimum;
  std::uint32_t maximum;  // 4294967295: no upper bound
  std::uint32_t fallback;
};

struct BoolOptionDefinition {
  std::uint32_t id;
  const char* name;
  bool fallback;
};

struct AllowedValues {
  const char* const* values;  // null: any text
  std::size_t count;
};

struct TextOptionDefinition {
  std::uint32_t id;
  const char* name;
  const char* fallback;
  AllowedValues allowed;
  // Not empty for a secret: the name its protected value is looked up under.
  const char* alternateName;
};

struct PathOptionDefinition {
  std::uint32_t id;
  const char* name;
};

extern const UIntOptionDefinition kUIntOptionDefinitions[kUIntOptionCount];
extern const BoolOptionDefinition kBoolOptionDefinitions[kBoolOptionCount];
extern const TextOptionDefinition kTextOptionDefinitions[kTextOptionCount];
extern const PathOptionDefinition kPathOptionDefinitions[kPathOptionCount];
