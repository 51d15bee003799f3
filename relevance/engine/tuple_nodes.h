// The tuple nodes: a tuple hands out every combination of a first-component value with a
// rest value as a pair of pointers; "item n of" picks component n of each tuple value.
#pragma once

#include "relevance/engine/expression.h"
#include "relevance/engine/tuple_types.h"

class TupleExpression : public Expression {
 public:
  TupleExpression(Expression* first, Expression* rest) : first_(first), rest_(rest) {}
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(first_);
    visitor.Visit(rest_);
  }
  UText ClassNameText() const override { return UText("TupleExpression"); }

 private:
  int Pair(int status);
  int Fill(int status);

  Expression* first_;
  Expression* rest_;
  TupleValue pair_{};
  std::uint32_t counter_ = 0;
};

class ItemOfExpression : public Expression {
 public:
  ItemOfExpression(Expression* index, Expression* tuple, bool pluralItems) : index_(index), tuple_(tuple) {
    spare = pluralItems ? 1 : 0;
  }
  int First() override { return Take(tuple_->Cursor().First()); }
  int Next() override { return Take(tuple_->Cursor().Next()); }
  int Stop() override {
    cell.value = nullptr;
    return FinishHeld(tuple_);
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(index_);
    visitor.Visit(tuple_);
  }
  UText ClassNameText() const override { return UText("ItemOfExpression"); }

 private:
  int Take(int status) {
    cell.value = !status && tuple_->HasValue() ? ListNth(index_value_, tuple_->Value()) : nullptr;
    return status;
  }

  Expression* index_;
  Expression* tuple_;
  std::uint32_t index_value_ = 0;
};
