// Rebuilding the type at binding (post-order: first component, rest, then the pair) and each
// value in the same order when it is converted.
#include "relevance/engine/tuple_conversion.h"

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/type_registry.h"

// `cell` only borrows its value from a conversion, a pair slot or the operand, so it is cleared
// before the conversions release theirs.
ImplicitTupleConversion::~ImplicitTupleConversion() {
  cell.value = nullptr;
  ReleaseConversions();
}

void ImplicitTupleConversion::ReleaseConversions() {
  for (Conversion& c : conversions_) c.cell.Release();
}

void ImplicitTupleConversion::Bind(Expression* itContext, CompiledGuard& guard) {
  operand_->Bind(itContext, guard);
  Resolve(guard);
}

void ImplicitTupleConversion::Resolve(CompiledGuard& guard) {
  conversions_.clear();
  pairs_.clear();
  resultType = Rebuild(operand_->resultType, guard);
  plural = operand_->plural;
}

// Records a conversion for each component that needs a cast and a slot for each pair whose type
// changes. For a pair where only the second component is cast, that is one conversion and then one
// slot. Convert takes them by running cursors, so both methods must walk in the same order.
const TypeInfo* ImplicitTupleConversion::Rebuild(const TypeInfo* type, CompiledGuard& guard) {
  if (type->first) {
    const TypeInfo* first = Rebuild(type->first, guard);
    const TypeInfo* rest = Rebuild(type->rest, guard);
    if (first == type->first && rest == type->rest) return type;
    pairs_.push_back({});
    return ExpressionRules::Registry().TupleType(first, rest);
  }
  for (const TypeInfo* acceptable : acceptable_) {
    if (TypeInfo::IsSameOrDerived(type, acceptable)) return type;
  }
  const CastRecord& cast = ExpressionRules::Registry().FindCast(type, castName_);
  // A null target is refused here, before it is dereferenced below.
  if (!target_ || !TypeInfo::IsSameOrDerived(cast.resultType, target_)) throw ConversionHasWrongType(target_, castName_);
  Conversion conversion{&cast, {}};
  conversion.cell.destroy = target_->destroy;
  conversion.cell.storage = guard.NodeArena().Allocate(target_->valueSize);
  conversions_.push_back(conversion);
  return cast.resultType;
}

void* ImplicitTupleConversion::Convert(void* value, const TypeInfo* type) {
  if (type->first) {
    const auto* pair = static_cast<const TupleValue*>(value);
    void* first = Convert(pair->first, type->first);
    void* rest = Convert(pair->rest, type->rest);
    if (first == pair->first && rest == pair->rest) return value;
    // `pairs_` grows only while binding, so the slot's address stays valid during conversion.
    TupleValue& slot = pairs_[pairCursor_++];
    slot = {first, rest};
    return &slot;
  }
  for (const TypeInfo* acceptable : acceptable_) {
    if (TypeInfo::IsSameOrDerived(type, acceptable)) return value;
  }
  Conversion& c = conversions_[conversionCursor_++];
  try {
    c.cast->evaluate(c.cell.storage, value, c.cast->userData);
  } catch (const NoSuchObject&) {
    throw ValueNotConverted();
  }
  // Set only once the cast has succeeded, so after an exception this cell does not claim a value.
  c.cell.value = c.cell.storage;
  return c.cell.value;
}

int ImplicitTupleConversion::Take(int status) {
  if (status || !operand_->HasValue()) return status;
  // Each value reuses the conversions and slots from the beginning.
  conversionCursor_ = pairCursor_ = 0;
  try {
    cell.value = Convert(operand_->Value(), operand_->resultType);
  } catch (...) {
    // If the second component fails, the first may already be converted; it is released and the
    // operand abandoned before the exception goes on.
    ReleaseConversions();
    Abandon(operand_);
    throw;
  }
  return StatusOk;
}

int ImplicitTupleConversion::First() {
  // The old result may point into the operand's current value, so it is dropped before the operand
  // moves.
  cell.value = nullptr;
  ReleaseConversions();
  return Take(operand_->Cursor().First());
}

int ImplicitTupleConversion::Next() {
  cell.value = nullptr;
  ReleaseConversions();
  return Take(operand_->Cursor().Next());
}

int ImplicitTupleConversion::Stop() {
  cell.value = nullptr;
  ReleaseConversions();
  return FinishHeld(operand_);
}
