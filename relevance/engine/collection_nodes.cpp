// Collections walk the left side and then the right; the fallback swallows whatever its left
// side raises (except an interruption or an allocation failure); aggregates drain their child.
#include "relevance/engine/collection_nodes.h"

#include <limits>
#include <new>

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/type_registry.h"

// Collection -----------------------------------------------------------------------------

void CollectionExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  left_->Bind(itContext, guard);
  right_->Bind(itContext, guard);
  resultType = ExpressionRules::CommonTypeOf(left_, right_);
  plural = true;
}

int CollectionExpression::TakeRight(int status) {
  if (!status) cell.value = right_->Value();
  return status;
}

int CollectionExpression::First() {
  cell.value = nullptr;
  const int status = left_->Cursor().First();
  if (status) return status;
  if (left_->HasValue()) {
    cell.value = left_->Value();
    return StatusOk;
  }
  return TakeRight(right_->Cursor().First());
}

int CollectionExpression::Next() {
  cell.value = nullptr;
  CheckInterruptionEvery256(counter_);
  if (left_->HasValue()) {
    const int status = left_->Cursor().Next();
    if (status) return status;
    if (left_->HasValue()) {
      cell.value = left_->Value();
      return StatusOk;
    }
    return TakeRight(right_->Cursor().First());
  }
  return TakeRight(right_->Cursor().Next());
}

int CollectionExpression::Stop() {
  cell.value = nullptr;
  if (left_->HasValue()) return left_->Cursor().Finish();
  return FinishHeld(right_);
}

// Fallback -------------------------------------------------------------------------------

void BarExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  left_->Bind(itContext, guard);
  ExpressionRules::RequireSingular(left_);
  right_->Bind(itContext, guard);
  ExpressionRules::RequireSingular(right_);
  resultType = ExpressionRules::CommonTypeOf(left_, right_);
  plural = false;
}

int BarExpression::First() {
  cell.value = nullptr;
  try {
    if (left_->Cursor().First() == StatusOk) {
      cell.value = left_->Value();
      return StatusOk;
    }
  } catch (const InspectorInterruption&) {
    Abandon(left_);
    throw;
  } catch (const std::bad_alloc&) {
    Abandon(left_);
    throw;
  } catch (...) {
  }
  Abandon(left_);
  const int status = right_->Cursor().First();
  if (!status) cell.value = right_->Value();
  return status;
}

int BarExpression::Stop() {
  cell.value = nullptr;
  int status = left_->HasValue() ? left_->Cursor().Finish() : FinishHeld(right_);
  Abandon(left_);
  Abandon(right_);
  return status;
}

// Aggregates -----------------------------------------------------------------------------

void AggregateExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  child_->Bind(itContext, guard);
  child_->plural = true;
  SetResultType(AggregateResultType(), false, guard);
}

int AggregateExpression::First() {
  cell.value = nullptr;
  ResetAggregate();
  ExpressionCursor child = child_->Cursor();
  int status = child.First();
  std::uint32_t counter = 0;
  try {
    while (status == StatusOk && child_->HasValue()) {
      if (!Accumulate()) {
        status = child.Finish();
        break;
      }
      CheckInterruptionEvery256(counter);
      status = child.Next();
    }
  } catch (...) {
    Abandon(child_);
    throw;
  }
  if (status) {
    Abandon(child_);
    return status;
  }
  cell.value = cell.storage;
  return StatusOk;
}

const TypeInfo* ExistsExpression::AggregateResultType() { return ExpressionRules::Registry().BooleanType(); }

const TypeInfo* NumberOfExpression::AggregateResultType() { return ExpressionRules::Registry().IntegerType(); }

bool NumberOfExpression::Accumulate() {
  auto& count = *static_cast<std::int64_t*>(cell.storage);
  if (count == std::numeric_limits<std::int64_t>::max()) return false;
  ++count;
  return true;
}

// If-then-else ---------------------------------------------------------------------------

void IfExpression::Capture(Expression* failedBranch) {
  captured_ = CaptureCurrentException();
  failed_ = failedBranch;
}

void IfExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  condition_->Bind(itContext, guard);
  ExpressionRules::RequireSingularBoolean(condition_);
  failed_ = nullptr;
  captured_.reset();
  try {
    then_->Bind(itContext, guard);
  } catch (...) {
    Capture(then_);
    else_->Bind(itContext, guard);
    resultType = else_->resultType;
    plural = else_->plural;
    return;
  }
  try {
    else_->Bind(itContext, guard);
  } catch (...) {
    Capture(else_);
    resultType = then_->resultType;
    plural = then_->plural;
    return;
  }
  const TypeInfo* common = TypeInfo::CommonType(then_->resultType, else_->resultType);
  if (!common) {
    try {
      throw IncompatibleTypes(then_->resultType, else_->resultType);
    } catch (...) {
      Capture(else_);
    }
    resultType = then_->resultType;
    plural = then_->plural;
    return;
  }
  resultType = common;
  plural = then_->plural || else_->plural;
}

void IfExpression::VisitChildren(ExpressionVisitor& visitor) {
  visitor.Visit(condition_);
  if (failed_ != then_) visitor.Visit(then_);
  if (failed_ != else_) visitor.Visit(else_);
}

int IfExpression::First() {
  cell.value = nullptr;
  active_ = nullptr;
  ExpressionCursor condition = condition_->Cursor();
  int status = condition.First();
  if (status) return status;
  const bool chosen = ExpressionRules::BooleanValue(condition_);
  status = condition.Finish();
  if (status) return status;
  Expression* branch = chosen ? then_ : else_;
  if (branch == failed_) captured_->Rethrow();
  status = branch->Cursor().First();
  if (status) return status;
  active_ = branch;
  cell.value = branch->Value();
  return StatusOk;
}

int IfExpression::Next() {
  cell.value = nullptr;
  if (!active_) return StatusOk;
  const int status = active_->Cursor().Next();
  if (!status) cell.value = active_->Value();
  return status;
}

int IfExpression::Stop() {
  cell.value = nullptr;
  if (!active_) return StatusOk;
  const int status = FinishHeld(active_);
  if (!status) active_ = nullptr;
  return status;
}
