// Key folding, the dependency list (sorted and indexed lazily by name) and the stamp.
#include "relevance/engine/cache_key.h"

#include <algorithm>
#include <new>

#include "platform/memory/crc24.h"
#include "relevance/datetime/date_time.h"
#include "relevance/engine/evaluation_errors.h"

namespace {

// Folds bytes and dependencies into cache keys, keeps the one list of registered dependencies and
// computes stamps. Registration only appends a record and clears the flags; the next lookup sorts
// by name and numbers the records. A key marks a dependency by the bit of its index, and the stamp
// turns that bit back into the record to run its callback. Bits therefore keep their meaning only
// while the list is unchanged.
struct DependencyList {
  std::vector<GlobalDependency*> records;
  bool sorted = false;
  bool indexed = false;

  void Sort() {
    if (sorted) return;
    std::stable_sort(records.begin(), records.end(),
                     [](const GlobalDependency* a, const GlobalDependency* b) { return UText::Less(a->name, b->name); });
    sorted = true;
    indexed = false;
  }
  void Index() {
    if (indexed) return;
    Sort();
    for (std::size_t i = 0; i < records.size(); ++i) records[i]->index = static_cast<std::uint32_t>(i);
    indexed = true;
  }
};

// Made on first registration; the dependencies are registered during static initialisation.
DependencyList*& List() {
  // A local static is ready at the first call, whatever order the files' static initialisers run
  // in.
  static DependencyList* list = nullptr;
  return list;
}

}  // namespace

void CacheKey::AddBytes(UText bytes) {
  CRC24 crc;
  crc.Begin();
  crc.Receive(bytes);
  sum += crc.Checksum();
  flags |= ValueBit;
}

void CacheKey::AddGlobalDependency(GlobalDependency& dependency) {
  // The index must be current before it is read, as a later registration may have shifted it.
  if (DependencyList* list = List()) list->Index();
  // Bit 31 is ValueBit, so only indexes 0 to 30 have a flag; a later dependency folds its present
  // state straight into the key.
  if (dependency.index > 30) {
    dependency.callback(*this);
  } else {
    flags |= 1u << dependency.index;
  }
}

std::uint32_t CacheKey::Stamp(std::uint32_t flags, std::uint32_t sum) { return StampAt(flags, sum, CurrentTimeValue()); }

std::uint32_t CacheKey::StampAt(std::uint32_t flags, std::uint32_t sum, std::int64_t now) {
  CacheKey scratch;
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    if (!(flags & (1u << bit))) continue;
    if (GlobalDependency* dependency = GlobalDependencies::Get(bit)) {
      dependency->callback(scratch);
      scratch.AddBytes(dependency->name);
    }
  }
  const std::uint32_t s = sum + scratch.sum;
  constexpr std::int64_t Week = 604800000000LL;
  // The low ten bits of s spread the weekly change over 1024 moments, so that keys do not all age
  // at once: with 512 the phase is 302400000000, and the stamp moves on half a week earlier than
  // with 0.
  const std::int64_t phase = static_cast<std::int64_t>(s & 0x3FF) * Week / 1024;
  return s + static_cast<std::uint32_t>((now + phase) / Week);
}

GlobalDependency* RegisterGlobalDependency(void* block, std::size_t blockSize, const char* name,
                                           GlobalDependencyCallback callback) {
  if (!block || blockSize < GlobalDependencyRegistrationMinimum || blockSize < sizeof(GlobalDependency)) {
    throw GlobalDependencyRegistrationBlockTooSmall();
  }
  // The record lives in the caller's block, which must outlast the registration.
  auto* dependency = new (block) GlobalDependency{UText(name), 0, callback};
  DependencyList*& list = List();
  if (!list) {
    list = new DependencyList;
    list->records.reserve(31);
  }
  list->records.push_back(dependency);
  list->sorted = false;
  list->indexed = false;
  return dependency;
}

void UnregisterGlobalDependency(GlobalDependency* dependency) {
  DependencyList* list = List();
  if (!list) return;
  // The binary search needs name order. Erasing keeps that order, so only the indexes become
  // stale.
  list->Sort();
  auto [first, last] = std::equal_range(list->records.begin(), list->records.end(), dependency,
                                        [](const GlobalDependency* a, const GlobalDependency* b) {
                                          return UText::Less(a->name, b->name);
                                        });
  list->records.erase(first, last);
  list->indexed = false;
}

GlobalDependency* GlobalDependencies::Get(std::uint32_t index) {
  DependencyList* list = List();
  if (!list) return nullptr;
  list->Index();
  return index < list->records.size() ? list->records[index] : nullptr;
}
