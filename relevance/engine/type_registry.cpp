// The build: one pass that resolves every registration's names, then the tables laid out.
// Registrations whose names do not resolve are left out; so are types registered twice.
#include "relevance/engine/type_registry.h"

#include <algorithm>
#include <cstring>

namespace {

template <typename Registration, typename Visit>
void ForEach(ReferenceList& list, Visit visit) {
  for (ReferenceListLink* link = list.Front(); link; link = link->Next()) visit(*RegistrationOf<Registration>(link));
}

bool NameLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

TypeInfo* Mutable(const TypeInfo* type) { return const_cast<TypeInfo*>(type); }

// Eight bytes at a time, each word mixed by a multiply: every build hashes thousands of
// names and every binding hashes the names it looks up. No division places them, and a
// short name is read in two or three loads rather than byte by byte.
std::size_t NameHash(std::string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  const std::size_t size = name.size();
  const char* p = name.data();
  std::uint64_t hash = size * kMultiplier;
  auto mix = [&hash](std::uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  };
  if (size >= 8) {
    std::size_t left = size;
    for (; left >= 8; p += 8, left -= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    // The last eight bytes again when some are left.
    if (left) {
      std::uint64_t word;
      std::memcpy(&word, name.data() + size - 8, 8);
      mix(word);
    }
  } else if (size) {
    mix(ShortNameWord(p, size));
  }
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

}  // namespace

TypeRegistry::~TypeRegistry() {
  types_.DetachAll();
  casts_.DetachAll();
  unaryOperators_.DetachAll();
  binaryOperators_.DetachAll();
  properties_.DetachAll();
}

void TypeRegistry::Clear() {
  typeTable_ = {};
  typeIndex_.clear();
  typeEntries_.clear();
  typeInfos_.clear();
  resolvedProperties_.clear();
  propertyGroups_.reset();
  propertyGroupCount_ = 0;
  castEntries_.clear();
  binaryRecords_.clear();
  binaryTables_.clear();
  nameCache_.assign(NameCacheSize, NameCacheSlot{});
  tupleTypes_ = MakeTupleTypeStore();
  boolean_ = world_ = integer_ = largeInteger_ = string_ = undefined_ = nullptr;
  build_ = 0;
}

void TypeRegistry::Build(InspectorBlacklistLog* log) {
  Clear();
  BuildTypes();
  InspectorBlacklist blacklist{UText(blacklistText_)};
  BuildProperties(blacklist, log);
  BuildCasts(blacklist, log);
  BuildOperators();
  if (log) blacklist.ReportUnmatched(*log);
  boolean_ = FindType("boolean");
  world_ = FindType("");
  integer_ = FindType("integer");
  largeInteger_ = FindType("large integer");
  string_ = FindType("string");
  undefined_ = FindType("undefined");
  if (undefined_) Mutable(undefined_)->undefined = true;
  CompleteTupleTypes();
  static std::atomic<std::uint64_t> builds{0};
  build_ = builds.fetch_add(1, std::memory_order_relaxed) + 1;
  built_.store(true, std::memory_order_release);
}

void TypeRegistry::BuildTypes() {
  // Reserved whole, so the descriptors stay where the tables point at them.
  typeInfos_.reserve(types_.Count());
  typeEntries_.reserve(typeInfos_.capacity());
  ForEach<TypeRegistration>(types_, [&](TypeRegistration& r) {
    TypeInfo& type = typeInfos_.emplace_back();
    type.name = r.name ? r.name : "";
    type.parentName = r.parentName;
    type.valueSize = r.valueSize;
    type.destroy = r.destroy;
    type.fold = r.fold;
    typeEntries_.push_back({type.name, &type});
  });
  std::stable_sort(typeEntries_.begin(), typeEntries_.end(),
                   [](const TypeEntry& a, const TypeEntry& b) { return NameLess(a.name, b.name); });
  // A name registered more than once names no type.
  std::vector<TypeEntry> unique;
  unique.reserve(typeEntries_.size());
  for (std::size_t i = 0; i < typeEntries_.size();) {
    std::size_t j = i + 1;
    while (j < typeEntries_.size() && std::strcmp(typeEntries_[i].name, typeEntries_[j].name) == 0) ++j;
    if (j == i + 1) unique.push_back(typeEntries_[i]);
    i = j;
  }
  typeEntries_ = std::move(unique);
  typeTable_ = typeEntries_;
  std::size_t slots = 16;
  while (slots < 2 * typeTable_.size()) slots *= 2;
  typeIndex_.assign(slots, {});
  for (const TypeEntry& entry : typeTable_) {
    std::size_t at = NameHash(entry.name) & (slots - 1);
    while (typeIndex_[at].type) at = (at + 1) & (slots - 1);
    typeIndex_[at] = {entry.name, entry.type};
  }
  for (const TypeEntry& entry : typeTable_) {
    if (!entry.type->parentName) continue;
    const TypeInfo* parent = FindType(UText(entry.type->parentName));
    if (parent && parent->valueSize <= entry.type->valueSize) entry.type->parent = parent;
  }
  // A chain that leads back to itself would never end a lookup: such a type loses its parent.
  for (const TypeEntry& entry : typeTable_) {
    std::size_t steps = 0;
    for (const TypeInfo* t = entry.type; t && steps <= typeTable_.size(); t = t->parent) ++steps;
    if (steps > typeTable_.size()) entry.type->parent = nullptr;
  }
}

void TypeRegistry::BuildProperties(InspectorBlacklist& blacklist, InspectorBlacklistLog* log) {
  // Each registration joins the group of its direct object type now; its result and index
  // types wait for the group's first lookup, as a run binds few of the many types registered.
  // With a blacklist they are resolved at once, so that what is switched off is reported by
  // the build.
  std::vector<ResolvedProperty> resolved;
  resolved.reserve(properties_.Count());
  std::vector<std::uint32_t> groupOf;
  groupOf.reserve(properties_.Count());
  std::vector<const TypeInfo*> groupTypes;
  groupTypes.reserve(typeInfos_.size());
  const bool checkBlacklist = !blacklist.IsEmpty();
  ForEach<PropertyRegistration>(properties_, [&](PropertyRegistration& r) {
    // The registration's own record is the one evaluation uses: its block lives as long as
    // the registration, and the registry only fills in the three types.
    r.record.resultType = nullptr;
    r.record.indexType = nullptr;
    bool blacklisted = false;
    const TypeInfo* directObject;
    if (checkBlacklist) {
      const TypeInfo* result = FindTypeByName(r.resultTypeName);
      directObject = FindTypeByName(r.directObjectTypeName);
      const TypeInfo* index = FindTypeByName(r.indexTypeName);
      if (!result || !directObject || !index) return;
      r.record.resultType = result;
      r.record.indexType = index;
      const bool singular = blacklist.ContainsOperation(UText(r.singularName), index->Name(), directObject->Name());
      const bool plural = blacklist.ContainsOperation(UText(r.pluralName), index->Name(), directObject->Name());
      blacklisted = singular || plural;
      if (blacklisted && log) {
        log->Report(UText(DescribeOperation(UText(r.singularName), index->Name(), directObject->Name())));
        log->Report(UText(DescribeOperation(UText(r.pluralName), index->Name(), directObject->Name())));
      }
    } else {
      directObject = FindTypeByName(r.directObjectTypeName);
      if (!directObject) return;
    }
    r.record.directObjectType = directObject;
    TypeInfo* type = Mutable(directObject);
    if (!type->propertyGroup) {
      groupTypes.push_back(type);
      type->propertyGroup = static_cast<std::uint32_t>(groupTypes.size());
    }
    groupOf.push_back(type->propertyGroup - 1);
    resolved.push_back({&r, blacklisted});
  });
  // The groups laid end to end in the order their types first appear.
  propertyGroupCount_ = static_cast<std::uint32_t>(groupTypes.size());
  propertyGroups_ = std::make_unique<PropertyGroup[]>(propertyGroupCount_);
  for (const std::uint32_t group : groupOf) ++propertyGroups_[group].count;
  std::uint32_t offset = 0;
  for (std::uint32_t g = 0; g < propertyGroupCount_; ++g) {
    PropertyGroup& group = propertyGroups_[g];
    group.type = groupTypes[g];
    group.begin = offset;
    offset += group.count;
    group.count = 0;
  }
  resolvedProperties_.resize(resolved.size());
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    PropertyGroup& group = propertyGroups_[groupOf[i]];
    resolvedProperties_[group.begin + group.count++] = resolved[i];
  }
}

std::unique_ptr<TypeRegistry::PropertyIndex> TypeRegistry::BuildPropertyIndex(std::span<const ResolvedProperty> group) {
  // The runs of entries that share a name, found by hashing. An entry's key is twice its
  // registration's place in the group, plus one for the plural name; while the runs are
  // counted, a slot holds its first entry's key plus one.
  auto index = std::make_unique<PropertyIndex>();
  std::vector<std::uint32_t>& slots = index->slots;
  std::size_t size = 16;
  while (size < 4 * group.size()) size *= 2;
  const std::size_t mask = size - 1;
  slots.assign(size, 0);
  std::vector<std::uint32_t> runLength(2 * group.size());
  std::vector<std::uint32_t> runOfKey(2 * group.size());
  auto nameOf = [&](std::uint32_t key) {
    const PropertyRegistration& r = *group[key / 2].Registration();
    return key % 2 ? r.pluralName : r.singularName;
  };
  for (std::uint32_t key = 0; key < runOfKey.size(); ++key) {
    const char* name = nameOf(key);
    std::size_t at = NameHash(name) & mask;
    for (; slots[at]; at = (at + 1) & mask) {
      if (std::strcmp(nameOf(slots[at] - 1), name) == 0) break;
    }
    if (slots[at]) {
      runOfKey[key] = slots[at] - 1;
      ++runLength[slots[at] - 1];
    } else {
      slots[at] = key + 1;
      runOfKey[key] = key;
      runLength[key] = 1;
    }
  }
  // The runs laid end to end in slot order; a slot now holds its run's begin plus one, and
  // the run's length becomes where its next entry goes.
  std::uint32_t offset = 0;
  for (std::uint32_t& slot : slots) {
    if (!slot) continue;
    std::uint32_t& cursor = runLength[slot - 1];
    const std::uint32_t length = cursor;
    cursor = offset;
    slot = offset + 1;
    offset += length;
  }
  // Each run takes its entries in registration order, then orders them by index type; equal
  // index types keep that order, so the first registration of a property wins.
  std::vector<PropertyEntry>& entries = index->entries;
  entries.resize(offset);
  for (std::uint32_t key = 0; key < runOfKey.size(); ++key) {
    const ResolvedProperty& resolved = group[key / 2];
    const char* name = nameOf(key);
    entries[runLength[runOfKey[key]]++] = {name, &resolved.Registration()->record, key % 2 == 1, resolved.Blacklisted(),
                                           false, static_cast<std::uint32_t>(std::strlen(name))};
  }
  // Runs hold a few entries each: sorted in place by insertion, which keeps that order and,
  // unlike a merge sort, takes no buffer from the heap for each run.
  auto sortRun = [&](PropertyEntry* first, PropertyEntry* last) {
    for (PropertyEntry* next = first + 1; next < last; ++next) {
      const PropertyEntry moving = *next;
      PropertyEntry* at = next;
      for (; at > first && std::less<>()(moving.IndexType(), at[-1].IndexType()); --at) *at = at[-1];
      *at = moving;
    }
  };
  // Runs follow each other in slot order, so each ends where the next begins.
  std::uint32_t begin = offset;
  auto endRun = [&](std::uint32_t end) {
    if (begin >= end) return;
    if (end - begin > 1) sortRun(entries.data() + begin, entries.data() + end);
    entries[end - 1].endsRun = true;
  };
  for (const std::uint32_t slot : slots) {
    if (!slot) continue;
    endRun(slot - 1);
    begin = slot - 1;
  }
  endRun(offset);
  return index;
}

const TypeRegistry::PropertyIndex* TypeRegistry::IndexOf(const TypeInfo* type) const {
  // A type of another registry, or one made after the build, has no group here.
  if (!type || !type->propertyGroup || type->propertyGroup > propertyGroupCount_) return nullptr;
  PropertyGroup& group = propertyGroups_[type->propertyGroup - 1];
  if (group.type != type) return nullptr;
  if (const PropertyIndex* index = group.index.load(std::memory_order_acquire)) return index;
  std::lock_guard<std::mutex> lock(propertyIndexMutex_);
  if (const PropertyIndex* index = group.index.load(std::memory_order_relaxed)) return index;
  // The group's registrations whose result and index types resolve; the others are left out.
  std::vector<ResolvedProperty> kept;
  kept.reserve(group.count);
  for (const ResolvedProperty& p : std::span(resolvedProperties_.data() + group.begin, group.count)) {
    PropertyRecord& record = p.Registration()->record;
    if (!record.resultType) {
      const TypeInfo* result = FindType(UText(p.Registration()->resultTypeName));
      const TypeInfo* index = FindType(UText(p.Registration()->indexTypeName));
      if (!result || !index) continue;
      record.resultType = result;
      record.indexType = index;
    }
    kept.push_back(p);
  }
  group.owned = BuildPropertyIndex(kept);
  group.index.store(group.owned.get(), std::memory_order_release);
  return group.owned.get();
}

std::span<const PropertyEntry> TypeRegistry::PropertiesNamed(const TypeInfo* directObject, UText name) const {
  const PropertyIndex* index = IndexOf(directObject);
  if (!index) return {};
  const std::string_view key(name.begin, name.Length());
  const std::size_t mask = index->slots.size() - 1;
  for (std::size_t at = NameHash(key) & mask; index->slots[at]; at = (at + 1) & mask) {
    const PropertyEntry* first = index->entries.data() + (index->slots[at] - 1);
    if (first->nameLength == key.size() && std::memcmp(first->name, key.data(), key.size()) == 0) {
      const PropertyEntry* last = first;
      while (!last->endsRun) ++last;
      return std::span<const PropertyEntry>(first, last + 1);
    }
  }
  return {};
}

void TypeRegistry::BuildCasts(InspectorBlacklist& blacklist, InspectorBlacklistLog* log) {
  castEntries_.reserve(casts_.Count());
  ForEach<CastRegistration>(casts_, [&](CastRegistration& r) {
    const TypeInfo* result = FindTypeByName(r.resultTypeName);
    const TypeInfo* operand = FindTypeByName(r.operandTypeName);
    if (!result || !operand) return;
    CastRecord* record = &r.record;
    record->resultType = result;
    record->operandType = operand;
    const bool blacklisted = blacklist.ContainsCast(operand->Name(), UText(r.castName));
    if (blacklisted && log) log->Report(UText(DescribeCast(operand->Name(), UText(r.castName))));
    castEntries_.push_back({r.castName, record, blacklisted});
  });
  std::stable_sort(castEntries_.begin(), castEntries_.end(), [](const CastEntry& a, const CastEntry& b) {
    if (a.record->operandType != b.record->operandType)
      return std::less<>()(a.record->operandType, b.record->operandType);
    return NameLess(a.name, b.name);
  });
  for (std::size_t i = 0; i < castEntries_.size();) {
    std::size_t j = i;
    while (j < castEntries_.size() && castEntries_[j].record->operandType == castEntries_[i].record->operandType) ++j;
    Mutable(castEntries_[i].record->operandType)->casts = std::span<const CastEntry>(&castEntries_[i], j - i);
    i = j;
  }
}

void TypeRegistry::BuildOperators() {
  binaryRecords_.reserve(binaryOperators_.Count());
  ForEach<UnaryOperatorRegistration>(unaryOperators_, [&](UnaryOperatorRegistration& r) {
    const TypeInfo* operand = FindTypeByName(r.operandTypeName);
    const TypeInfo* result = FindTypeByName(r.resultTypeName);
    if (!operand || !result) return;
    OperatorRecord* record = &r.record;
    record->resultType = result;
    record->leftType = operand;
    Mutable(operand)->unaryOperator = record;  // a later registration wins
  });
  ForEach<BinaryOperatorRegistration>(binaryOperators_, [&](BinaryOperatorRegistration& r) {
    const TypeInfo* left = FindTypeByName(r.leftTypeName);
    const TypeInfo* right = FindTypeByName(r.rightTypeName);
    const TypeInfo* result = FindTypeByName(r.resultTypeName);
    if (!left || !right || !result || r.number < 0 || r.number >= BinaryOperatorCount) return;
    OperatorRecord* record = &r.record;
    record->resultType = result;
    record->leftType = left;
    record->rightType = right;
    binaryRecords_.push_back(record);
  });
  std::stable_sort(binaryRecords_.begin(), binaryRecords_.end(), [](const OperatorRecord* a, const OperatorRecord* b) {
    if (a->leftType != b->leftType) return std::less<>()(a->leftType, b->leftType);
    if (a->number != b->number) return a->number < b->number;
    return std::less<>()(a->rightType, b->rightType);
  });
  std::size_t leftTypes = 0;
  for (std::size_t i = 0; i < binaryRecords_.size(); ++i) {
    if (i == 0 || binaryRecords_[i]->leftType != binaryRecords_[i - 1]->leftType) ++leftTypes;
  }
  binaryTables_.reserve(leftTypes);
  for (std::size_t i = 0; i < binaryRecords_.size();) {
    std::size_t j = i;
    while (j < binaryRecords_.size() && binaryRecords_[j]->leftType == binaryRecords_[i]->leftType &&
           binaryRecords_[j]->number == binaryRecords_[i]->number) {
      ++j;
    }
    TypeInfo* left = Mutable(binaryRecords_[i]->leftType);
    if (!left->binaryOperators) left->binaryOperators = &binaryTables_.emplace_back();
    (*left->binaryOperators)[static_cast<std::size_t>(binaryRecords_[i]->number)] =
        std::span<const OperatorRecord* const>(&binaryRecords_[i], j - i);
    i = j;
  }
}

const TypeInfo* TypeRegistry::FindTypeByName(const char* name) {
  if (!name) name = "";
  // Fibonacci hashing of the address spreads neighbouring texts over the slots.
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(name);
  NameCacheSlot& slot = nameCache_[(address * 0x9E3779B97F4A7C15ull) >> (64 - NameCacheBits)];
  if (slot.name != name) slot = {name, FindType(UText(name))};
  return slot.type;
}

const TypeInfo* TypeRegistry::FindType(UText name) const {
  if (!typeIndex_.empty()) {
    const std::string_view key(name.begin, name.Length());
    const std::size_t mask = typeIndex_.size() - 1;
    for (std::size_t at = NameHash(key) & mask; typeIndex_[at].type; at = (at + 1) & mask) {
      if (typeIndex_[at].name == key) return typeIndex_[at].type;
    }
  }
  if (!name.IsEmpty() && name.end[-1] == ')') return FindStructuredType(name);
  return nullptr;
}
