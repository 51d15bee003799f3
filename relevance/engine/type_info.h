// The descriptor of one relevance type, made by the registry's build: types are compared by
// the identity of their descriptor. Each holds its own sorted tables of the casts of its
// values and its binary operators, and its unary minus; the registry indexes its properties.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "relevance/engine/phrase_tables.h"
#include "relevance/engine/registration.h"

// The types are the record's: an entry is small, as there are two for every property.
struct PropertyEntry {
  const char* name;  // the singular or the plural name
  const PropertyRecord* record;
  bool pluralName;
  bool blacklisted;
  bool endsRun;  // the last entry of its direct object type and name
  const TypeInfo* IndexType() const { return record->indexType; }
};

struct CastEntry {
  const char* name;
  const CastRecord* record;
  bool blacklisted;
};

// The binary operators of one left type by operator number, each range sorted by right type.
using BinaryOperatorTable = std::array<std::span<const OperatorRecord* const>, BinaryOperatorCount>;

struct TypeInfo {
  const char* name = "";
  const char* parentName = nullptr;
  std::uint32_t valueSize = 0;
  ValueDestructor destroy = nullptr;
  FoldCallback fold = nullptr;
  const TypeInfo* parent = nullptr;
  // The two component types of a tuple type; null for registered types.
  const TypeInfo* first = nullptr;
  const TypeInfo* rest = nullptr;
  bool undefined = false;
  // Sorted by cast name.
  std::span<const CastEntry> casts;
  const OperatorRecord* unaryOperator = nullptr;
  // The binary operators whose left type this is; null when there are none, as for most
  // types: a table is twelve ranges, and every registered type has a descriptor.
  BinaryOperatorTable* binaryOperators = nullptr;
  // The registry's group of the properties this type is the direct object of, plus one
  // (0: none).
  std::uint32_t propertyGroup = 0;

  UText Name() const { return UText(name); }
  std::span<const OperatorRecord* const> BinaryOperators(std::size_t number) const {
    return binaryOperators ? (*binaryOperators)[number] : std::span<const OperatorRecord* const>();
  }

  // True when `b` is `a` or one of a's ancestors.
  static bool IsSameOrDerived(const TypeInfo* a, const TypeInfo* b);
  // The nearest of a's chain that b derives from; the other type when one is undefined.
  static const TypeInfo* CommonType(const TypeInfo* a, const TypeInfo* b);
};
