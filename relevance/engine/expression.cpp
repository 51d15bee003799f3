// What all nodes share: the default keyed steps (plain evaluation, every value folded), the
// binding checks and the status errors.
#include "relevance/engine/expression.h"

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_context.h"

// The default keyed evaluation: First and Next run unchanged, and the value each leaves in the
// cell is folded into the key. RecomputeKey repeats the whole walk and folds in the same order, so
// that its key can be compared with the recorded one. These defaults neither append to the path
// nor read it, since they record no branch decisions.
int Expression::FirstWithKey(CacheKey& key, PathWriter&) {
  key.flags |= CacheKey::ValueBit;
  const int status = First();
  if (status == StatusOk) FoldValue(key);
  return status;
}

int Expression::NextWithKey(CacheKey& key, PathWriter&) {
  const int status = Next();
  if (status == StatusOk) FoldValue(key);
  return status;
}

int Expression::StopWithKey(CacheKey&, PathWriter&) { return Stop(); }

int Expression::RecomputeKey(CacheKey& key, PathReader&) {
  key.flags |= CacheKey::ValueBit;
  ExpressionCursor cursor = Cursor();
  int status = cursor.First();
  // Running out of values is not an error: it shows as StatusOk with an empty cell, so both have
  // to be tested.
  while (status == StatusOk && HasValue()) {
    FoldValue(key);
    status = cursor.Next();
  }
  // The error already in hand is the one returned; the status of this Stop is dropped.
  if (status != StatusOk) cursor.Stop();
  return status;
}

void Expression::SetResultType(const TypeInfo* type, bool isPlural, CompiledGuard& guard) {
  // A node bound the first time holds no value, and its arena chunk mostly has room.
  void* storage = cell.value ? nullptr : guard.NodeArena().TryAllocate(type->valueSize);
  // Null here means either that the cell still holds a value from an earlier evaluation or that
  // the chunk is full; the slow path copes with both.
  if (!storage) [[unlikely]] {
    SetResultTypeSlowly(type, isPlural, guard);
    return;
  }
  resultType = type;
  plural = isPlural;
  cell.storage = storage;
  cell.destroy = DestroysNothing(type->destroy) ? nullptr : type->destroy;
}

void Expression::SetResultTypeSlowly(const TypeInfo* type, bool isPlural, CompiledGuard& guard) {
  resultType = type;
  plural = isPlural;
  // The old value goes before storage and destroy are replaced, because it lies in the old storage
  // and belongs to the old type.
  cell.Release();
  cell.storage = guard.NodeArena().Allocate(type->valueSize);
  // A destructor that does nothing is not called for every value.
  cell.destroy = DestroysNothing(type->destroy) ? nullptr : type->destroy;
}

namespace ExpressionRules {

TypeRegistry& CurrentRegistry() { return EngineContext::Current().Registry(); }

void ThrowSingularRequired() { throw SingularExpressionRequired(); }

void RequireBoolean(const Expression* node) {
  const TypeInfo* boolean = Registry().BooleanType();
  // A registry without a boolean type refuses the node too, whatever its type.
  if (!boolean || !TypeInfo::IsSameOrDerived(node->resultType, boolean)) throw BooleanExpressionRequired();
}

void RequireSingularBoolean(const Expression* node) {
  RequireBoolean(node);
  RequireSingular(node);
}

// Lets two operands of different types meet in a type both can be read as; null from the
// registry's types becomes an exception, so callers get a usable type.
const TypeInfo* CommonTypeOf(const Expression* left, const Expression* right) {
  const TypeInfo* common = TypeInfo::CommonType(left->resultType, right->resultType);
  if (!common) throw IncompatibleTypes(left->resultType, right->resultType);
  return common;
}

}  // namespace ExpressionRules

void ThrowStatusError(int status) {
  switch (status) {
    case StatusNoValue:
      throw ArgumentDoesNotExist();
    case StatusSecondValue:
      throw ArgumentNotUnique();
    case StatusNotConverted:
      throw ValueNotConverted();
    // StatusOk and statuses without an error of their own come back to the caller.
    default:
      return;
  }
}

