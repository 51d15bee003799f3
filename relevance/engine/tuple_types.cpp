// The registry's tuple types: one record per (first, rest) pair, made under the store's lock
// while expressions are bound, each with its name, descriptor and comparison operators, and
// the lookup of structured names such as "( integer, ( string, string ) )".
#include "relevance/engine/tuple_types.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/text_helpers.h"
#include "relevance/engine/tuple_string_cast.h"
#include "relevance/engine/type_registry.h"

namespace {

enum class Comparison { Equal, Less, LessOrEqual };

struct TupleComparison {
  OperatorRecord record;
  Comparison comparison = Comparison::Equal;
  const OperatorRecord* firstOperator = nullptr;
  const OperatorRecord* restOperator = nullptr;
};

bool Apply(const OperatorRecord* op, void* a, void* b) {
  unsigned char answer = 1;
  op->binary(&answer, a, b, op->userData);
  return (answer & 1) != 0;
}

void Compare(void* result, void* left, void* right, void* userData) {
  const auto& c = *static_cast<const TupleComparison*>(userData);
  const auto& l = *static_cast<const TupleValue*>(left);
  const auto& r = *static_cast<const TupleValue*>(right);
  bool answer = false;
  switch (c.comparison) {
    case Comparison::Equal:
      answer = Apply(c.firstOperator, l.first, r.first) && (!c.restOperator || Apply(c.restOperator, l.rest, r.rest));
      break;
    case Comparison::Less:
      if (Apply(c.firstOperator, l.first, r.first)) {
        answer = true;
      } else if (Apply(c.firstOperator, r.first, l.first)) {
        answer = false;
      } else {
        answer = c.restOperator && Apply(c.restOperator, l.rest, r.rest);
      }
      break;
    case Comparison::LessOrEqual:
      if (!Apply(c.firstOperator, l.first, r.first)) {
        answer = false;
      } else if (!Apply(c.firstOperator, r.first, l.first)) {
        answer = true;
      } else {
        answer = !c.restOperator || Apply(c.restOperator, l.rest, r.rest);
      }
      break;
  }
  *static_cast<unsigned char*>(result) = answer ? 1 : 0;
}

void AddNothing(CacheKey&) {}
void DoNothing(void*) {}

}  // namespace

struct TupleTypeRecord {
  std::string name;
  TypeInfo type;
  TupleComparison comparisons[3];
  const OperatorRecord* table[3] = {};
  BinaryOperatorTable operators{};
  TupleStringCast stringCast;
  CastRecord stringRecord;
  CastEntry castEntry{"string", &stringRecord, false};
  bool complete = false;
};

class TupleTypeStore {
 public:
  std::recursive_mutex mutex;
  std::map<std::pair<const TypeInfo*, const TypeInfo*>, std::unique_ptr<TupleTypeRecord>> types;
  std::map<std::string, std::unique_ptr<TupleTypeRecord>, std::less<>> prefixed;
};

std::shared_ptr<TupleTypeStore> MakeTupleTypeStore() { return std::make_shared<TupleTypeStore>(); }

void* ListNth(std::uint32_t n, const void* tuple) {
  const auto* pair = static_cast<const TupleValue*>(tuple);
  for (; n; --n) pair = static_cast<const TupleValue*>(pair->rest);
  return pair->first;
}

StructuredTypeName SplitStructuredTypeName(UText name) {
  const char* open = static_cast<const char*>(std::memchr(name.begin, '(', name.Length()));
  if (!open || name.end - open < 4 || open[1] != ' ' || name.end[-1] != ')' || name.end[-2] != ' ') {
    throw BadStructuredTypeName();
  }
  return {UText(name.begin, open), UText(open + 2, name.end - 2)};
}

const TypeInfo* TypeRegistry::TupleType(const TypeInfo* first, const TypeInfo* rest) const {
  TupleTypeStore& store = *tupleTypes_;
  std::lock_guard lock(store.mutex);
  auto& slot = store.types[{first, rest}];
  if (slot) {
    CompleteTupleType(*slot);
    return &slot->type;
  }
  auto record = std::make_unique<TupleTypeRecord>();
  record->name = rest->name[0] ? JoinTextPieces({"( ", first->name, ", ", UText(rest->name + 2)})
                               : JoinTextPieces({"( ", first->name, " )"});
  TypeInfo& type = record->type;
  type.name = record->name.c_str();
  type.valueSize = rest->valueSize + static_cast<std::uint32_t>(sizeof(TupleValue));
  type.destroy = DoNothing;
  type.first = first;
  type.rest = rest;
  slot = std::move(record);
  CompleteTupleType(*slot);
  return &slot->type;
}

// The comparisons need the component types' operators, which a build makes after the types:
// a tuple type made while the registry is being built is completed at its next lookup.
void TypeRegistry::CompleteTupleType(TupleTypeRecord& record) const {
  const TypeInfo* boolean = BooleanType();
  if (record.complete || !boolean) return;
  record.complete = true;
  TypeInfo& type = record.type;
  if (type.rest->first) TupleType(type.rest->first, type.rest->rest);
  for (int i = 0; i < 3; ++i) {
    TupleComparison& c = record.comparisons[i];
    const int number = 6 + i;
    c.comparison = static_cast<Comparison>(i);
    c.restOperator = type.rest->first ? MatchBinaryOperator(type.rest, number, type.rest) : nullptr;
    c.firstOperator = MatchBinaryOperator(type.first, number, type.first);
    if (!c.firstOperator || (type.rest->first && !c.restOperator)) continue;
    c.record = {boolean, AddNothing, Compare, nullptr, &c, &type, &type, number};
    record.table[i] = &c.record;
    if (!type.binaryOperators) type.binaryOperators = &record.operators;
    (*type.binaryOperators)[static_cast<std::size_t>(number)] =
        std::span<const OperatorRecord* const>(&record.table[i], 1);
  }
  OfferTupleStringCast(record);
}

// Offered only when every component type casts to "string" itself; a missing or switched-off
// component cast means the tuple has none.
void TypeRegistry::OfferTupleStringCast(TupleTypeRecord& record) const {
  const CastCallback evaluate = TupleStringEvaluator();
  const TypeInfo* string = StringType();
  if (!evaluate || !string) return;
  TypeInfo& type = record.type;
  TupleStringCast& cast = record.stringCast;
  auto stringCast = [this, string](const TypeInfo* component) -> const CastRecord* {
    const CastEntry* entry = MatchCast(component, UText("string"));
    return entry && !entry->blacklisted && entry->record->resultType == string ? entry->record : nullptr;
  };
  if (type.rest->first && !(cast.rest = stringCast(type.rest))) return;
  if (!(cast.first = stringCast(type.first))) return;
  // The text depends on what the component texts depend on: a key shared by both casts is
  // kept; differing ones cannot be joined by a callback without data, so the text is not cached.
  const KeyCallback key = !cast.rest || cast.rest->key == cast.first->key ? cast.first->key : nullptr;
  record.stringRecord = {string, key, evaluate, &cast, &type};
  type.casts = std::span<const CastEntry>(&record.castEntry, 1);
}

void TypeRegistry::CompleteTupleTypes() const {
  TupleTypeStore& store = *tupleTypes_;
  std::lock_guard lock(store.mutex);
  for (auto& [key, record] : store.types) CompleteTupleType(*record);
}

const TypeInfo* TypeRegistry::FindStructuredType(UText name) const {
  const StructuredTypeName parts = SplitStructuredTypeName(name);
  std::vector<UText> elements;
  for (const char* at = parts.list.begin;;) {
    const char* comma = FindOutsideParentheses(UText(at, parts.list.end), ',');
    elements.emplace_back(at, comma);
    if (comma == parts.list.end) break;
    if (comma + 1 == parts.list.end || comma[1] != ' ') throw BadTypeList();
    at = comma + 2;
  }
  // By name: during a build the registry's own shortcuts are not set yet.
  const TypeInfo* rest = FindType(UText(""));
  if (!rest) return nullptr;
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    const TypeInfo* element = FindType(*it);
    if (!element) return nullptr;
    rest = TupleType(element, rest);
  }
  if (parts.prefix.IsEmpty()) return rest;
  // A prefixed name ("timed( time range, integer )") is a type derived from its tuple type,
  // made once per name.
  TupleTypeStore& store = *tupleTypes_;
  std::lock_guard lock(store.mutex);
  auto& slot = store.prefixed[name.ToStdString()];
  if (!slot) {
    slot = std::make_unique<TupleTypeRecord>();
    slot->name = name.ToStdString();
    slot->type.name = slot->name.c_str();
    slot->type.valueSize = rest->valueSize;
    slot->type.destroy = DoNothing;
    slot->type.parent = rest;
    slot->type.first = rest->first;
    slot->type.rest = rest->rest;
  }
  return &slot->type;
}
