// The relevance world of one engine context: registrations only append to its five lists and
// mark it not built; the build turns the lists into per-type tables, in which the binder
// finds types by name and properties, operators and casts by name and types.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/reference_list.h"
#include "relevance/engine/inspector_blacklist.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/type_info.h"

struct TypeEntry {
  const char* name;
  TypeInfo* type;
};

struct PropertyMatch {
  const PropertyRecord* record;
  bool pluralName;  // the name found was the property's plural name
};

class TypeRegistry;

// A name of up to eight bytes in one word: with the length it is the whole name.
inline std::uint64_t ShortNameWord(const char* p, std::size_t size) {
  const auto load32 = [](const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return std::uint64_t{word};
  };
  if (size >= 4) return load32(p) | load32(p + size - 4) << 32;
  if (size == 0) return 0;
  const auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16;
}

// The type one caller found by a short name last, kept by the caller; it holds until the
// registry is rebuilt.
struct TypeNameMemo {
  const TypeRegistry* registry = nullptr;
  std::uint64_t build = 0;
  std::uint64_t word = 0;
  std::size_t length = 0;
  const TypeInfo* type = nullptr;
};

class TupleTypeStore;
struct TupleTypeRecord;
std::shared_ptr<TupleTypeStore> MakeTupleTypeStore();

class TypeRegistry {
 public:
  TypeRegistry() = default;
  ~TypeRegistry();
  TypeRegistry(const TypeRegistry&) = delete;
  TypeRegistry& operator=(const TypeRegistry&) = delete;

  // Rebuilds every table from the lists; frees everything the previous build made.
  void Build(InspectorBlacklistLog* log);
  bool IsBuilt() const { return built_.load(std::memory_order_acquire); }
  void MarkNotBuilt() { built_.store(false, std::memory_order_release); }
  void SetBlacklistText(UText text) { blacklistText_ = text.ToStdString(); }

  // Exact, byte for byte; the empty name is the world type. None when absent.
  const TypeInfo* FindType(UText name) const;
  // The same for a caller that asks for one name on every compile: a name of up to eight
  // bytes found before, since the last build, is answered from `memo`.
  const TypeInfo* FindType(UText name, TypeNameMemo& memo) const {
    const std::size_t length = name.Length();
    if (length > 8) return FindType(name);
    const std::uint64_t word = ShortNameWord(name.begin, length);
    if (memo.registry != this || memo.build != build_ || memo.word != word || memo.length != length) {
      memo = {this, build_, word, length, FindType(name)};
    }
    return memo.type;
  }

  // Tuple types, made on demand and dropped by every build (tuple_types.cpp). A name ending
  // in ")" is read as a structured name; BadStructuredTypeName, BadTypeList and
  // MismatchedParentheses for malformed ones.
  const TypeInfo* TupleType(const TypeInfo* first, const TypeInfo* rest) const;
  const TypeInfo* FindStructuredType(UText name) const;
  void CompleteTupleType(TupleTypeRecord& record) const;
  // Completes the tuple types made while the registry was being built.
  void CompleteTupleTypes() const;

  // Each raises OperationNotDefined when nothing fits and InspectorBlacklisted when what
  // fits is switched off.
  PropertyMatch FindProperty(const TypeInfo* directObject, UText name, const TypeInfo* index) const;
  // The property entries of `directObject` itself named `name`, by index type.
  std::span<const PropertyEntry> PropertiesNamed(const TypeInfo* directObject, UText name) const;
  const OperatorRecord& FindUnaryOperator(const TypeInfo* operand, int number) const;
  const OperatorRecord& FindBinaryOperator(const TypeInfo* left, int number, const TypeInfo* right) const;
  const CastRecord& FindCast(const TypeInfo* operand, UText castName) const;
  // The same lookups for callers that go on without them: null when nothing fits. A cast
  // that is switched off is found, marked so.
  const OperatorRecord* MatchBinaryOperator(const TypeInfo* left, int number, const TypeInfo* right) const;
  const CastEntry* MatchCast(const TypeInfo* operand, UText castName) const;

  const TypeInfo* BooleanType() const { return boolean_; }
  const TypeInfo* WorldType() const { return world_; }
  const TypeInfo* IntegerType() const { return integer_; }
  const TypeInfo* LargeIntegerType() const { return largeInteger_; }
  const TypeInfo* StringType() const { return string_; }
  const TypeInfo* UndefinedType() const { return undefined_; }

  // For the introspection types: the types in name order and the lists in registration order.
  std::span<const TypeEntry> TypeTable() const { return typeTable_; }
  ReferenceList& Types() { return types_; }
  ReferenceList& Properties() { return properties_; }
  ReferenceList& Casts() { return casts_; }
  ReferenceList& UnaryOperators() { return unaryOperators_; }
  ReferenceList& BinaryOperators() { return binaryOperators_; }

 private:
  void Clear();
  void BuildTypes();
  void BuildProperties(InspectorBlacklist& blacklist, InspectorBlacklistLog* log);
  void BuildCasts(InspectorBlacklist& blacklist, InspectorBlacklistLog* log);
  void BuildOperators();
  void OfferTupleStringCast(TupleTypeRecord& record) const;
  // The type a registration names. Registrations of one source file share their name texts,
  // so a build looks each text up once: the cache maps a text's address to its type.
  const TypeInfo* FindTypeByName(const char* name);

  struct NameCacheSlot {
    const char* name = nullptr;
    const TypeInfo* type = nullptr;
  };
  static constexpr unsigned NameCacheBits = 10;
  static constexpr std::size_t NameCacheSize = std::size_t{1} << NameCacheBits;

  ReferenceList types_;
  ReferenceList casts_;
  ReferenceList unaryOperators_;
  ReferenceList binaryOperators_;
  ReferenceList properties_;

  std::vector<TypeInfo> typeInfos_;
  std::vector<TypeEntry> typeEntries_;
  std::span<const TypeEntry> typeTable_;
  // Every compile looks its result type up by name: an open-addressed table of a power-of-two
  // size answers without a search or a division.
  struct TypeSlot {
    std::string_view name;
    const TypeInfo* type = nullptr;
  };
  std::vector<TypeSlot> typeIndex_;
  // A registration and its blacklisted flag in one word (registrations are pointer aligned):
  // the build keeps one for every property.
  class ResolvedProperty {
   public:
    ResolvedProperty() = default;
    ResolvedProperty(PropertyRegistration* registration, bool blacklisted)
        : bits_(reinterpret_cast<std::uintptr_t>(registration) | (blacklisted ? 1 : 0)) {}
    PropertyRegistration* Registration() const {
      return reinterpret_cast<PropertyRegistration*>(bits_ & ~std::uintptr_t{1});
    }
    bool Blacklisted() const { return (bits_ & 1) != 0; }

   private:
    std::uintptr_t bits_ = 0;
  };
  static_assert(alignof(PropertyRegistration) > 1);
  // Binding looks every property up by name: the runs of entries of one name, in a table of
  // the same kind as the type index. A slot holds where its run begins, plus one (0: empty);
  // the run's first entry holds the name and its last entry is marked.
  struct PropertyIndex {
    std::vector<PropertyEntry> entries;
    std::vector<std::uint32_t> slots;
  };
  // The properties of one direct object type, indexed on the type's first lookup: a run binds
  // few of the many types registered.
  struct PropertyGroup {
    const TypeInfo* type = nullptr;
    std::uint32_t begin = 0;  // in resolvedProperties_
    std::uint32_t count = 0;
    std::atomic<const PropertyIndex*> index{nullptr};
    std::unique_ptr<PropertyIndex> owned;
  };
  const PropertyIndex* IndexOf(const TypeInfo* type) const;
  static std::unique_ptr<PropertyIndex> BuildPropertyIndex(std::span<const ResolvedProperty> group);

  // Grouped by direct object type, in registration order within each group.
  std::vector<ResolvedProperty> resolvedProperties_;
  std::unique_ptr<PropertyGroup[]> propertyGroups_;
  std::uint32_t propertyGroupCount_ = 0;
  mutable std::mutex propertyIndexMutex_;
  std::vector<CastEntry> castEntries_;
  // The entries point at the records in the registrations' own blocks, which the build fills.
  std::vector<const OperatorRecord*> binaryRecords_;
  // One table for each type that is the left type of a binary operator; reserved whole, so
  // the types' pointers stay valid.
  std::vector<BinaryOperatorTable> binaryTables_;
  std::vector<NameCacheSlot> nameCache_;

  const TypeInfo* boolean_ = nullptr;
  const TypeInfo* world_ = nullptr;
  const TypeInfo* integer_ = nullptr;
  const TypeInfo* largeInteger_ = nullptr;
  const TypeInfo* string_ = nullptr;
  const TypeInfo* undefined_ = nullptr;

  std::shared_ptr<TupleTypeStore> tupleTypes_ = MakeTupleTypeStore();
  std::string blacklistText_;
  // Unique to each build of any registry (0 while none is in force), so that a memo made
  // before a build, or against another registry at the same address, no longer matches.
  std::uint64_t build_ = 0;
  std::atomic<bool> built_{false};
};
