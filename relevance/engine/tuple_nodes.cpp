// Cross products of the component values, first values outermost, and item selection.
#include "relevance/engine/tuple_nodes.h"

#include "relevance/engine/literal_nodes.h"
#include "relevance/engine/type_registry.h"

void TupleExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  first_->Bind(itContext, guard);
  rest_->Bind(itContext, guard);
  resultType = ExpressionRules::Registry().TupleType(first_->resultType, rest_->resultType);
  plural = first_->plural || rest_->plural;
  // The rest needs a static key for the tuple to be keyed, because RecomputeKey and AddOwnKey take
  // nothing else from it.
  keyed = first_->IsKeyable() && rest_->HasStaticKey();
}

int TupleExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  rest_->AddStaticKey(key);
  CacheKey first;
  const int status = first_->RecomputeKey(first, path);
  key.Merge(first);
  return status;
}

// After a rest step: hand out the pair, or go on with the next first value.
int TupleExpression::Pair(int status) {
  if (status) {
    Abandon(first_);
    return status;
  }
  if (rest_->HasValue()) {
    // The pair only points at the children's values, so neither child may step while it is in use.
    pair_ = {first_->Value(), rest_->Value()};
    cell.value = &pair_;
    return StatusOk;
  }
  return Fill(drive.Apart(0, [&](ChildDrive& d) { return d.Next(first_); }));
}

// From a first step: start the rest for each first value until a pair forms.
int TupleExpression::Fill(int status) {
  // With first values 1, 2 and rest values a, b, Start gives (1, a), Next gives (1, b) through
  // Pair, and the following Next finds the rest used up and comes back here for (2, a). A first
  // value with an empty rest gives no pair. When the first values run out, the cell stays null
  // under StatusOk.
  while (status == StatusOk && first_->HasValue()) {
    status = rest_->Cursor().First();
    if (status) break;
    if (rest_->HasValue()) {
      pair_ = {first_->Value(), rest_->Value()};
      cell.value = &pair_;
      return StatusOk;
    }
    CheckInterruptionEvery256(counter_);
    status = drive.Apart(0, [&](ChildDrive& d) { return d.Next(first_); });
  }
  if (status) Abandon(first_);
  return status;
}

int TupleExpression::Start() {
  cell.value = nullptr;
  try {
    return Fill(drive.Apart(0, [&](ChildDrive& d) { return d.First(first_); }));
  } catch (...) {
    Abandon(rest_);
    Abandon(first_);
    throw;
  }
}

int TupleExpression::Next() {
  cell.value = nullptr;
  try {
    CheckInterruptionEvery256(counter_);
    return Pair(rest_->Cursor().Next());
  } catch (...) {
    Abandon(rest_);
    Abandon(first_);
    throw;
  }
}

int TupleExpression::Stop() {
  cell.value = nullptr;
  // A failure to finish the rest skips finishing the first; both are abandoned either way.
  int status = FinishHeld(rest_);
  if (!status) status = drive.Apart(0, [&](ChildDrive& d) { return d.Finish(first_); });
  Abandon(rest_);
  Abandon(first_);
  return status;
}

void ItemOfExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  index_->Bind(itContext, guard);
  tuple_->Bind(itContext, guard);
  const auto* literal = dynamic_cast<const IntegerExpression*>(index_);
  if (!literal) throw TupleIndexNotAnIntegerLiteral();
  const std::int64_t index = literal->Number();
  // The unsigned shift refuses negative numbers too: -1 becomes 2^64 - 1, whose upper half is not
  // zero.
  if (static_cast<std::uint64_t>(index) >> 32) throw TupleIndexOutOfRange(index);
  const TypeInfo* type = tuple_->resultType;
  for (std::int64_t i = 0;; ++i) {
    // The world ending the chain has no first type, so index 2 of a two-component tuple throws at
    // i = 2. ListNth does no such check and relies on this one.
    if (!type->first) throw TupleIndexOutOfRange(index);
    if (i == index) break;
    type = type->rest;
  }
  index_value_ = static_cast<std::uint32_t>(index);
  resultType = type->first;
  plural = spare != 0;
  keyed = tuple_->IsKeyable();
}
