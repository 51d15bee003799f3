// Properties applied to a direct object and an optional index (iterating plural properties
// and aggregates step by step), the computed property that evaluates an inner expression for
// each direct-object value with "it" bound to it, and the whose filter.
#pragma once

#include "relevance/engine/expression.h"

class Arena;

class PropertyExpression : public Expression {
 public:
  PropertyExpression(UText name, Expression* index, Expression* directObject)
      : name_(name), index_(index), directObject_(directObject) {}
  ~PropertyExpression() override;
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("PropertyExpression"); }

 private:
  enum class Step { None, Begin, BeginNext, ValueLoop, ValueNext, Finish, FinishNext };

  int RunSteps();
  int LoopValues();
  bool Call(PropertyCallback callback, bool withValues);
  void SaveMark();

  UText name_;
  Expression* index_;         // after binding: the node the property iterates
  Expression* directObject_;  // after binding: never null
  const PropertyRecord* record_ = nullptr;
  ValueCell state_;
  Arena* arena_ = nullptr;
  void* mark_ = nullptr;
  Step step_ = Step::None;
};

class ComputedPropertyExpression : public Expression {
 public:
  ComputedPropertyExpression(Expression* directObject, Expression* inner, bool directObjectKeyed)
      : directObject_(directObject), inner_(inner), directObjectKeyed_(directObjectKeyed) {}
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("ComputedPropertyExpression"); }

 private:
  int FromDirectObject(int status);

  Expression* directObject_;
  Expression* inner_;
  bool directObjectKeyed_;
};

class WhoseExpression : public Expression {
 public:
  WhoseExpression(Expression* source, Expression* condition) : source_(source), condition_(condition) {}
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("WhoseExpression"); }

 private:
  int Scan(int status);
  bool Test();

  Expression* source_;
  Expression* condition_;
  Arena* arena_ = nullptr;
};
