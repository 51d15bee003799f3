// The tuple nodes: a tuple hands out every combination of a first-component value with a
// rest value as a pair of pointers; "item n of" picks component n of each tuple value.
#pragma once

#include "relevance/engine/expression.h"
#include "relevance/engine/tuple_types.h"

class TupleExpression : public KeyedExpression {
 public:
  TupleExpression(Expression* first, Expression* rest) : first_(first), rest_(rest) {}
  int Next() override;
  bool HasStaticKey() override { return first_->HasStaticKey() && rest_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override {
    first_->AddStaticKey(key);
    rest_->AddStaticKey(key);
  }
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(first_);
    visitor.Visit(rest_);
  }
  UText ClassNameText() const override { return UText("TupleExpression"); }

 protected:
  int Start() override;
  // The rest is evaluated again for every first value: keyed only by its static key.
  void AddOwnKey(CacheKey& key) override { rest_->AddStaticKey(key); }

 private:
  int Pair(int status);
  int Fill(int status);

  Expression* first_;
  Expression* rest_;
  TupleValue pair_{};
  std::uint32_t counter_ = 0;
};

class ItemOfExpression : public KeyedExpression {
 public:
  ItemOfExpression(Expression* index, Expression* tuple, bool pluralItems) : index_(index), tuple_(tuple) {
    spare = pluralItems ? 1 : 0;
  }
  int Next() override { return Take(drive.Next(tuple_)); }
  int Stop() override {
    cell.value = nullptr;
    return drive.Finish(tuple_);
  }
  bool HasStaticKey() override { return tuple_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override { tuple_->AddStaticKey(key); }
  int RecomputeKey(CacheKey& key, PathReader& path) override {
    return keyed ? tuple_->RecomputeKey(key, path) : Expression::RecomputeKey(key, path);
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(index_);
    visitor.Visit(tuple_);
  }
  UText ClassNameText() const override { return UText("ItemOfExpression"); }

 protected:
  int Start() override { return Take(drive.First(tuple_)); }

 private:
  int Take(int status) {
    cell.value = !status && tuple_->HasValue() ? ListNth(index_value_, tuple_->Value()) : nullptr;
    return status;
  }

  Expression* index_;
  Expression* tuple_;
  std::uint32_t index_value_ = 0;
};
