// Nodes that shape plurality and choose between values: ";" collections, the "|" fallback,
// "exists" and "number of", and if-then-else, which defers the binding errors of a branch
// until an evaluation chooses that branch.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/exceptions/exception_pl.h"
#include "relevance/engine/expression.h"

class CollectionExpression : public Expression {
 public:
  CollectionExpression(Expression* left, Expression* right) : left_(left), right_(right) {}
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(left_);
    visitor.Visit(right_);
  }
  UText ClassNameText() const override { return UText("CollectionExpression"); }

 private:
  int TakeRight(int status);

  Expression* left_;
  Expression* right_;
  std::uint32_t counter_ = 0;
};

class BarExpression : public Expression {
 public:
  BarExpression(Expression* left, Expression* right) : left_(left), right_(right) {}
  int First() override;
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

class AggregateExpression : public Expression {
 public:
  explicit AggregateExpression(Expression* child) : child_(child) {}
  int First() override;
  int Next() override { return Stop(); }
  int Stop() override {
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
  Expression* child_;
};

class ExistsExpression : public AggregateExpression {
 public:
  using AggregateExpression::AggregateExpression;
  const TypeInfo* AggregateResultType() override;
  void ResetAggregate() override { *static_cast<unsigned char*>(cell.storage) = 0; }
  bool Accumulate() override {
    *static_cast<unsigned char*>(cell.storage) = 1;
    return false;
  }
};

class NumberOfExpression : public AggregateExpression {
 public:
  using AggregateExpression::AggregateExpression;
  const TypeInfo* AggregateResultType() override;
  void ResetAggregate() override { *static_cast<std::int64_t*>(cell.storage) = 0; }
  bool Accumulate() override;
};

class IfExpression : public Expression {
 public:
  IfExpression(Expression* condition, Expression* thenPart, Expression* elsePart)
      : condition_(condition), then_(thenPart), else_(elsePart) {}
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("IfExpression"); }

 private:
  void Capture(Expression* failedBranch);

  Expression* condition_;
  Expression* then_;
  Expression* else_;
  Expression* failed_ = nullptr;
  std::unique_ptr<CaughtException> captured_;
  Expression* active_ = nullptr;
};
