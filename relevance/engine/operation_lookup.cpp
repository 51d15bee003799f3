// Finding the property, operator or cast an expression names, walking the type chains of
// its operands: the more derived direct object (or left operand) wins first, then the more
// derived index (or right operand). Only a failure builds a text.
#include <algorithm>

#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/type_registry.h"

namespace {

int CompareName(const char* a, UText b) { return CompareCStringWithUText(a, b); }

const PropertyEntry* EntryWithIndex(std::span<const PropertyEntry> run, const TypeInfo* index) {
  auto at = std::lower_bound(run.begin(), run.end(), index,
                             [](const PropertyEntry& e, const TypeInfo* t) { return std::less<>()(e.IndexType(), t); });
  return at != run.end() && at->IndexType() == index ? &*at : nullptr;
}

const OperatorRecord* OperatorWithRight(std::span<const OperatorRecord* const> table, const TypeInfo* right) {
  auto at = std::lower_bound(table.begin(), table.end(), right, [](const OperatorRecord* r, const TypeInfo* t) {
    return std::less<>()(r->rightType, t);
  });
  return at != table.end() && (*at)->rightType == right ? *at : nullptr;
}

}  // namespace

PropertyMatch TypeRegistry::FindProperty(const TypeInfo* directObject, UText name, const TypeInfo* index) const {
  for (const TypeInfo* p = directObject; p; p = p->parent) {
    const std::span<const PropertyEntry> named = PropertiesNamed(p, name);
    if (named.empty()) continue;
    for (const TypeInfo* q = index; q; q = q->parent) {
      const PropertyEntry* entry = EntryWithIndex(named, q);
      if (!entry) continue;
      if (entry->blacklisted) throw InspectorBlacklisted(DescribeOperation(name, index->Name(), directObject->Name()));
      return {entry->record, entry->pluralName};
    }
  }
  throw OperationNotDefined(name);
}

const OperatorRecord& TypeRegistry::FindUnaryOperator(const TypeInfo* operand, int number) const {
  for (const TypeInfo* u = operand; u; u = u->parent) {
    if (u->unaryOperator) return *u->unaryOperator;
  }
  throw OperationNotDefined(MinusOperatorName(number));
}

const OperatorRecord* TypeRegistry::MatchBinaryOperator(const TypeInfo* left, int number, const TypeInfo* right) const {
  if (number < 0 || number >= BinaryOperatorCount) return nullptr;
  const auto n = static_cast<std::size_t>(number);
  auto has = [n](const TypeInfo* l, const TypeInfo* r) { return OperatorWithRight(l->BinaryOperators(n), r); };
  // Registered for the operands' own types: both searches below would choose them.
  if (left && right) {
    if (const OperatorRecord* record = has(left, right)) return record;
  }
  // The most derived left type that has the operator with any type of the right chain.
  const TypeInfo* chosenLeft = nullptr;
  for (const TypeInfo* l = left; l && !chosenLeft; l = l->parent) {
    for (const TypeInfo* r = right; r; r = r->parent) {
      if (has(l, r)) {
        chosenLeft = l;
        break;
      }
    }
  }
  if (!chosenLeft) return nullptr;
  // The most derived right type that has it with any type of the chosen left's chain.
  const TypeInfo* chosenRight = nullptr;
  for (const TypeInfo* r = right; r && !chosenRight; r = r->parent) {
    for (const TypeInfo* l = chosenLeft; l; l = l->parent) {
      if (has(l, r)) {
        chosenRight = r;
        break;
      }
    }
  }
  // The two choices meet in one registration, or the operator is ambiguous.
  return has(chosenLeft, chosenRight);
}

const OperatorRecord& TypeRegistry::FindBinaryOperator(const TypeInfo* left, int number, const TypeInfo* right) const {
  if (number < 0 || number >= BinaryOperatorCount) throw OperationNotDefined(UText("operator"));
  if (const OperatorRecord* record = MatchBinaryOperator(left, number, right)) return *record;
  throw OperationNotDefined(OperatorNameText(number));
}

const CastEntry* TypeRegistry::MatchCast(const TypeInfo* operand, UText castName) const {
  for (const TypeInfo* u = operand; u; u = u->parent) {
    auto at = std::lower_bound(u->casts.begin(), u->casts.end(), castName,
                               [](const CastEntry& e, UText n) { return CompareName(e.name, n) < 0; });
    if (at != u->casts.end() && CompareName(at->name, castName) == 0) return &*at;
  }
  return nullptr;
}

const CastRecord& TypeRegistry::FindCast(const TypeInfo* operand, UText castName) const {
  const CastEntry* entry = MatchCast(operand, castName);
  if (!entry) throw OperationNotDefined(castName);
  if (entry->blacklisted) throw InspectorBlacklisted(DescribeCast(operand->Name(), castName));
  return *entry->record;
}
