// Binding and evaluation of the leaves; they never fail and never yield twice.
#include "relevance/engine/literal_nodes.h"

#include <atomic>

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/type_registry.h"

namespace {

unsigned char worldObject = 0;
void* const worldSlot = &worldObject;
void* const noValueSlot = nullptr;
std::atomic<StringConstantMaker> stringMaker{nullptr};

const TypeInfo* Require(const TypeInfo* type, const char* name) {
  if (!type) throw OperationNotDefined(UText(name));
  return type;
}

}  // namespace

void* WorldObject() { return &worldObject; }

void SetStringConstantMaker(StringConstantMaker maker) { stringMaker.store(maker); }

int IntegerExpression::First() {
  cell.value = &value_;
  return StatusOk;
}

void IntegerExpression::Bind(Expression*, CompiledGuard&) {
  resultType = Require(ExpressionRules::Registry().IntegerType(), "integer");
  pure = true;
}

int LargeIntegerExpression::First() {
  cell.value = &value_;
  return StatusOk;
}

void LargeIntegerExpression::Bind(Expression*, CompiledGuard&) {
  resultType = Require(ExpressionRules::Registry().LargeIntegerType(), "large integer");
  pure = true;
}

void* const* NoIntegerExpression::ValueSlot() { return &noValueSlot; }

void NoIntegerExpression::Bind(Expression*, CompiledGuard&) {
  resultType = Require(ExpressionRules::Registry().IntegerType(), "integer");
  pure = true;
}

int StringExpression::First() {
  cell.value = cell.storage;
  return StatusOk;
}

void StringExpression::Bind(Expression*, CompiledGuard& guard) {
  const StringConstantMaker maker = stringMaker.load();
  const TypeInfo* type = ExpressionRules::Registry().StringType();
  if (!type || !maker) throw OperationNotDefined(UText("string"));
  SetResultType(type, false, guard);
  maker(cell.storage, bytes_);
  made_ = true;
  pure = true;
}

StringExpression::~StringExpression() {
  cell.value = nullptr;
  if (made_ && cell.destroy) cell.destroy(cell.storage);
}

int WorldExpression::First() {
  cell.value = WorldObject();
  return StatusOk;
}

void* const* WorldExpression::ValueSlot() { return &worldSlot; }

void WorldExpression::Bind(Expression* itContext, CompiledGuard&) {
  itContext_ = itContext;
  resultType = Require(ExpressionRules::Registry().WorldType(), "world");
  pure = true;
}

int ItExpression::First() {
  cell.value = target_->Value();
  return StatusOk;
}

void ItExpression::Bind(Expression* itContext, CompiledGuard&) {
  if (!itContext) throw ItUsedWithoutWhose();
  target_ = itContext;
  resultType = itContext->resultType;
  pure = true;
}
