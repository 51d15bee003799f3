// Nodes that shape plurality and choose between values: ";" collections, the "|" fallback,
// "exists" and "number of", and if-then-else, which defers the binding errors of a branch
// until an evaluation chooses that branch.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/exceptions/exception_pl.h"
#include "relevance/engine/expression.h"

// Expression nodes that join, choose between or reduce the values of their children. Evaluation
// begins in Start for the keyed nodes and in First for BarExpression, then Next moves on and Stop
// ends it, each reporting a status code. AggregateExpression leaves its result type, starting
// result and per-value step to subclasses, which keep the running result in cell.storage. Children
// are raw pointers that no node here deletes, so their destruction rests with the owner of the
// whole tree.
class PropertyExpression;
class WhoseExpression;

class CollectionExpression : public KeyedExpression {
 public:
  CollectionExpression(Expression* left, Expression* right) : left_(left), right_(right) {}
  int Next() override;
  int Stop() override;
  // Values can come from either side, so one side without a static key denies it to the whole
  // collection.
  bool HasStaticKey() override { return left_->HasStaticKey() && right_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override {
    left_->AddStaticKey(key);
    right_->AddStaticKey(key);
  }
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(left_);
    visitor.Visit(right_);
  }
  UText ClassNameText() const override { return UText("CollectionExpression"); }

 protected:
  int Start() override;

 private:
  int TakeRight(int status);

  Expression* left_;
  Expression* right_;
  std::uint32_t counter_ = 0;
};

// Derives from Expression directly, so it overrides First where the keyed nodes override Start,
// and it adds no key methods of its own.
class BarExpression : public Expression {
 public:
  BarExpression(Expression* left, Expression* right) : left_(left), right_(right) {}
  int First() override;
  // At most one value comes out: asking for a second ends the evaluation.
  int Next() override { return Stop(); }
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(left_);
    visitor.Visit(right_);
  }
  UText ClassNameText() const override { return UText("BarExpression"); }

 private:
  Expression* left_;
  Expression* right_;
};

class AggregateExpression : public KeyedExpression {
 public:
  explicit AggregateExpression(Expression* child) : child_(child) {}
  // An aggregate has a single result, so the step after it is the end.
  int Next() override { return Stop(); }
  bool HasStaticKey() override { return child_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override { child_->AddStaticKey(key); }
  int RecomputeKey(CacheKey& key, PathReader& path) override {
    // The child's key stands for the aggregate only when `keyed` is set; otherwise the base class
    // decides.
    return keyed ? child_->RecomputeKey(key, path) : Expression::RecomputeKey(key, path);
  }
  int Stop() override {
    // Only the aggregate's own value is dropped here; the child is not stopped by this call.
    cell.value = nullptr;
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override { visitor.Visit(child_); }
  UText ClassNameText() const override { return UText("AggregateExpression"); }

  virtual const TypeInfo* AggregateResultType() = 0;
  virtual void ResetAggregate() = 0;
  // Whether to go on with the child's next value.
  virtual bool Accumulate() = 0;

 protected:
  int Start() override;

  Expression* child_;
  // The child of a count, when it is a whose: it then runs this aggregate's loop itself.
  WhoseExpression* whose_ = nullptr;
};

class ExistsExpression : public AggregateExpression {
 public:
  using AggregateExpression::AggregateExpression;
  const TypeInfo* AggregateResultType() override;
  // The answer is one byte in cell.storage, which must exist before this runs. The 0 stands unless
  // Accumulate is reached.
  void ResetAggregate() override { *static_cast<unsigned char*>(cell.storage) = 0; }
  bool Accumulate() override {
    *static_cast<unsigned char*>(cell.storage) = 1;
    // One value settles the answer, so a child with a thousand values is not walked past its
    // first.
    return false;
  }
};

// Counts a property that has a count step without making its values.
class NumberOfExpression : public AggregateExpression {
 public:
  using AggregateExpression::AggregateExpression;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  const TypeInfo* AggregateResultType() override;
  // Written as a 64-bit integer, so the cell's storage must be large enough and aligned for one.
  void ResetAggregate() override { *static_cast<std::int64_t*>(cell.storage) = 0; }
  bool Accumulate() override;

 protected:
  int Start() override;

 private:
  PropertyExpression* property_ = nullptr;
};

class IfExpression : public KeyedExpression {
 public:
  IfExpression(Expression* condition, Expression* thenPart, Expression* elsePart)
      : condition_(condition), then_(thenPart), else_(elsePart) {}
  int Next() override;
  int Stop() override;
  bool HasStaticKey() override;
  void AddStaticKey(CacheKey& key) override;
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("IfExpression"); }

 protected:
  int Start() override;

 private:
  void Capture(Expression* failedBranch);
  Expression* Chosen(bool condition) const;

  Expression* condition_;
  Expression* then_;
  Expression* else_;
  // There is one slot for a failed branch and one for its exception, so a single branch's failure
  // can be held at a time.
  Expression* failed_ = nullptr;
  // Lives on the heap, not in the arena, so it is freed only if this node's destructor runs;
  // releasing the arena's memory would not do it.
  std::unique_ptr<CaughtException> captured_;
  Expression* active_ = nullptr;
};
