// Collections walk the left side and then the right; the fallback swallows whatever its left
// side raises (except an interruption or an allocation failure); aggregates drain their child.
#include "relevance/engine/collection_nodes.h"

#include <limits>
#include <new>
#include <typeinfo>

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/property_nodes.h"
#include "relevance/engine/type_registry.h"

// Collection -----------------------------------------------------------------------------

void CollectionExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  // Both sides are bound first, because the common type is formed from their result types. The
  // collection can be keyed only if both sides can, since either may supply values.
  left_->Bind(itContext, guard);
  right_->Bind(itContext, guard);
  resultType = ExpressionRules::CommonTypeOf(left_, right_);
  plural = true;
  keyed = left_->IsKeyable() && right_->IsKeyable();
}

// Each part is keyed apart from what came before it, in the walk and here alike, so that the
// key is the same whether the steps share one key (inside an aggregate or a whose) or each
// step has its own (at the root).
int CollectionExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  // A key of its own starts from sum 0, so the multiplication in MixInteger inside the child
  // cannot act on what the caller has already folded in.
  CacheKey left;
  int status = left_->RecomputeKey(left, path);
  key.Merge(left);
  if (status) return status;
  CacheKey right;
  // The same 59 that Start and Next pass with the first step of the right side; the two must agree
  // or a recomputed key would differ from the walked one. It also sets the sides apart: the right
  // key starts at 0 * 17 + 59 = 59, the left at 0.
  right.MixInteger(59);
  status = right_->RecomputeKey(right, path);
  if (!status) key.Merge(right);
  return status;
}

int CollectionExpression::TakeRight(int status) {
  if (!status) cell.value = right_->Value();
  return status;
}

int CollectionExpression::Start() {
  cell.value = nullptr;
  const int status = drive.Apart(0, [&](ChildDrive& d) { return d.First(left_); });
  if (status) return status;
  // An empty left side leads on to the right within the same step; otherwise the missing value
  // would look like the end of the collection.
  if (left_->HasValue()) {
    cell.value = left_->Value();
    return StatusOk;
  }
  return TakeRight(drive.Apart(59, [&](ChildDrive& d) { return d.First(right_); }));
}

int CollectionExpression::Next() {
  cell.value = nullptr;
  CheckInterruptionEvery256(counter_);
  // No separate state says which side is being walked: it is the left for as long as that side
  // holds a value.
  if (left_->HasValue()) {
    const int status = drive.Apart(0, [&](ChildDrive& d) { return d.Next(left_); });
    if (status) return status;
    if (left_->HasValue()) {
      cell.value = left_->Value();
      return StatusOk;
    }
    return TakeRight(drive.Apart(59, [&](ChildDrive& d) { return d.First(right_); }));
  }
  // The right side was already begun with 59, so later steps pass 0 and the separator enters the
  // key once.
  return TakeRight(drive.Apart(0, [&](ChildDrive& d) { return d.Next(right_); }));
}

int CollectionExpression::Stop() {
  cell.value = nullptr;
  // While the left side holds a value the right has not been started, so only the left needs
  // finishing.
  if (left_->HasValue()) return drive.Apart(0, [&](ChildDrive& d) { return d.Finish(left_); });
  return drive.Apart(0, [&](ChildDrive& d) { return d.Finish(right_); });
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
    // A status other than StatusOk, such as that of a left side without a value, leads to the
    // right side just as an exception does.
    if (left_->Cursor().First() == StatusOk) {
      cell.value = left_->Value();
      return StatusOk;
    }
  } catch (const InspectorInterruption&) {
    // This handler and the next must stand before the catch-all, which would turn an interruption
    // or an allocation failure into an answer from the right side.
    Abandon(left_);
    throw;
  } catch (const std::bad_alloc&) {
    Abandon(left_);
    throw;
  } catch (...) {
  }
  // The left side is given up before the right begins; Stop later tells from the left side's value
  // which of the two answered.
  Abandon(left_);
  const int status = right_->Cursor().First();
  if (!status) cell.value = right_->Value();
  return status;
}

int BarExpression::Stop() {
  cell.value = nullptr;
  // A second value on the left shows only when that side is finished, after its first value was
  // handed out. It comes back as a status and no longer switches to the right side.
  int status = left_->HasValue() ? left_->Cursor().Finish() : FinishHeld(right_);
  Abandon(left_);
  Abandon(right_);
  return status;
}

// Aggregates -----------------------------------------------------------------------------

void AggregateExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  child_->Bind(itContext, guard);
  // Set after the child's Bind, which may write plural itself. It lifts the singular rule, so a
  // child with no value or with many can be aggregated.
  child_->plural = true;
  SetResultType(AggregateResultType(), false, guard);
  keyed = child_->IsKeyable();
}

int AggregateExpression::Start() {
  cell.value = nullptr;
  ResetAggregate();
  std::uint32_t counter = 0;
  // A keyed evaluation takes the ordinary loop, where each step of the child passes through drive
  // and so reaches the key.
  const bool inPlace = whose_ && whose_->AggregatesInPlace() && !drive.key;
  int status = inPlace ? StatusOk : drive.First(child_);
  try {
    if (inPlace) {
      status = whose_->Aggregate(*this, counter);
    } else {
      while (status == StatusOk && child_->HasValue()) {
        // False means that further values cannot change the result. The child is then finished
        // instead of drained, and a failure in finishing still fails the aggregate.
        if (!Accumulate()) {
          status = drive.Finish(child_);
          break;
        }
        CheckInterruptionEvery256(counter);
        status = drive.Next(child_);
      }
    }
  } catch (...) {
    Abandon(child_);
    throw;
  }
  if (status) {
    Abandon(child_);
    return status;
  }
  // The result is published only after the child has ended well, so a failure leaves the node
  // without a value whatever the storage holds.
  cell.value = cell.storage;
  return StatusOk;
}

const TypeInfo* ExistsExpression::AggregateResultType() { return ExpressionRules::Registry().BooleanType(); }

const TypeInfo* NumberOfExpression::AggregateResultType() { return ExpressionRules::Registry().IntegerType(); }

void NumberOfExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  AggregateExpression::Bind(itContext, guard);
  // The exact classes, found cheaper than by a dynamic cast: nothing derives from either. Only
  // a count goes on after a value, so only a count gains from taking them in place.
  const std::type_info& childClass = typeid(*child_);
  // The static casts rest on the exact type match. At most one of the two pointers is set, and
  // with neither the inherited loop does the counting.
  property_ = childClass == typeid(PropertyExpression) ? static_cast<PropertyExpression*>(child_) : nullptr;
  whose_ = childClass == typeid(WhoseExpression) ? static_cast<WhoseExpression*>(child_) : nullptr;
}

int NumberOfExpression::Start() {
  if (!property_ || !property_->CountsValues(drive.key != nullptr)) return AggregateExpression::Start();
  cell.value = nullptr;
  ResetAggregate();
  // Counts straight into the storage, which ResetAggregate has prepared; cell.value stays null if
  // this fails.
  const int status = property_->CountValues(drive, *static_cast<std::int64_t*>(cell.storage));
  if (status) return status;
  cell.value = cell.storage;
  return StatusOk;
}

bool NumberOfExpression::Accumulate() {
  auto& count = *static_cast<std::int64_t*>(cell.storage);
  // Stops at the largest count, since one more increment would be signed overflow.
  if (count == std::numeric_limits<std::int64_t>::max()) return false;
  ++count;
  return true;
}

// If-then-else ---------------------------------------------------------------------------

void IfExpression::Capture(Expression* failedBranch) {
  // Must be called from within a catch handler, as it takes the exception being handled. The error
  // is kept and raised by Chosen only if the condition picks that branch.
  captured_ = CaptureCurrentException();
  failed_ = failedBranch;
}

void IfExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  condition_->Bind(itContext, guard);
  ExpressionRules::RequireSingularBoolean(condition_);
  // Clears the outcome of an earlier Bind, since failed_ decides below which branches are used.
  failed_ = nullptr;
  captured_.reset();
  try {
    then_->Bind(itContext, guard);
  } catch (...) {
    Capture(then_);
    // Not guarded: when both branches fail to bind, the error of the second leaves Bind. When only
    // the first fails, the expression takes its type from this one.
    else_->Bind(itContext, guard);
    resultType = else_->resultType;
    plural = else_->plural;
    keyed = else_->IsKeyable() && condition_->IsKeyable();
    return;
  }
  try {
    else_->Bind(itContext, guard);
  } catch (...) {
    Capture(else_);
    resultType = then_->resultType;
    plural = then_->plural;
    keyed = then_->IsKeyable() && condition_->IsKeyable();
    return;
  }
  const TypeInfo* common = TypeInfo::CommonType(then_->resultType, else_->resultType);
  if (!common) {
    try {
      // Thrown only to be captured on the spot. Two branches without a common type thus still
      // bind: the expression takes the type of then_, and the error appears only when the
      // condition is false.
      throw IncompatibleTypes(then_->resultType, else_->resultType);
    } catch (...) {
      Capture(else_);
    }
    resultType = then_->resultType;
    plural = then_->plural;
    keyed = then_->IsKeyable() && condition_->IsKeyable();
    return;
  }
  resultType = common;
  plural = then_->plural || else_->plural;
  keyed = then_->IsKeyable() && else_->IsKeyable() && condition_->IsKeyable();
}

Expression* IfExpression::Chosen(bool condition) const {
  Expression* branch = condition ? then_ : else_;
  // With both branches usable failed_ is null and matches neither.
  if (branch == failed_) captured_->Rethrow();
  return branch;
}

bool IfExpression::HasStaticKey() {
  // A failed branch is passed over, not asked: its Bind may have broken off halfway, and it can
  // never supply a value.
  return condition_->HasStaticKey() && (failed_ == then_ || then_->HasStaticKey()) &&
         (failed_ == else_ || else_->HasStaticKey());
}

void IfExpression::AddStaticKey(CacheKey& key) {
  condition_->AddStaticKey(key);
  if (failed_ != then_) then_->AddStaticKey(key);
  if (failed_ != else_) else_->AddStaticKey(key);
}

int IfExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  const int status = condition_->RecomputeKey(key, path);
  if (status) return status;
  // The decision comes from the recorded path, where Start put it, so the condition's key is
  // recomputed without evaluating the condition again.
  Expression* branch = Chosen(path.Take());
  // Must match the separator in Start, and stand in the same place between condition and branch.
  key.MixInteger(63);
  return branch->RecomputeKey(key, path);
}

void IfExpression::VisitChildren(ExpressionVisitor& visitor) {
  visitor.Visit(condition_);
  if (failed_ != then_) visitor.Visit(then_);
  if (failed_ != else_) visitor.Visit(else_);
}

int IfExpression::Start() {
  cell.value = nullptr;
  // Stays null until the branch has started well, so Next and Stop do nothing after a failure in
  // the condition or in the branch's first step.
  active_ = nullptr;
  int status = drive.First(condition_);
  if (status) return status;
  // Read before the condition is finished, because finishing gives up its value.
  const bool chosen = ExpressionRules::BooleanValue(condition_);
  status = drive.Finish(condition_);
  if (status) return status;
  // Recorded before the branch starts, so it precedes the branch's own decisions in the path, the
  // order in which RecomputeKey takes them.
  drive.Decision(chosen);
  Expression* branch = Chosen(chosen);
  drive.Separator(63);
  status = drive.First(branch);
  if (status) return status;
  active_ = branch;
  cell.value = branch->Value();
  return StatusOk;
}

int IfExpression::Next() {
  cell.value = nullptr;
  if (!active_) return StatusOk;
  const int status = drive.Next(active_);
  if (!status) cell.value = active_->Value();
  return status;
}

int IfExpression::Stop() {
  cell.value = nullptr;
  if (!active_) return StatusOk;
  const int status = drive.Finish(active_);
  if (!status) active_ = nullptr;
  return status;
}
