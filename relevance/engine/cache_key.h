// Evaluation cache keys: a wrapping sum of everything folded in (CRC-24 of value bytes,
// mixed integers) and flags, one bit per global dependency plus bit 31 for inspected data.
// The stamp of a key detects a change of any marked dependency and ages every key weekly.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text_range.h"

struct GlobalDependency;

struct CacheKey {
  static constexpr std::uint32_t ValueBit = 0x80000000u;

  std::uint32_t sum = 0;
  std::uint32_t flags = 0;

  void Clear() { sum = flags = 0; }
  void AddBytes(UText bytes);
  void MixInteger(std::uint32_t value) { sum = sum * 17 + value; }
  void Merge(const CacheKey& other) {
    sum += other.sum;
    flags |= other.flags;
  }
  void AddGlobalDependency(GlobalDependency& dependency);

  static std::uint32_t Stamp(std::uint32_t flags, std::uint32_t sum);
  // The same with the current time given, in microseconds since 1970.
  static std::uint32_t StampAt(std::uint32_t flags, std::uint32_t sum, std::int64_t now);
};

using GlobalDependencyCallback = void (*)(CacheKey& key);

// A global fact that many results depend on, registered from a static initialiser into a
// block of the registering file (at least 16 bytes by the interface; see the block sizes).
struct GlobalDependency {
  UText name;
  std::uint32_t index = 0;  // position in the name-ordered list, while it is indexed
  GlobalDependencyCallback callback = nullptr;
};

inline constexpr std::size_t GlobalDependencyRegistrationMinimum = 16;
inline constexpr std::size_t GlobalDependencyBlockSize = 128;
static_assert(sizeof(GlobalDependency) <= GlobalDependencyBlockSize);

GlobalDependency* RegisterGlobalDependency(void* block, std::size_t blockSize, const char* name,
                                           GlobalDependencyCallback callback);
void UnregisterGlobalDependency(GlobalDependency* dependency);

namespace GlobalDependencies {
// The record at `index` of the indexed list, or null.
GlobalDependency* Get(std::uint32_t index);
}  // namespace GlobalDependencies
