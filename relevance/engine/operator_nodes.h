// Nodes that apply registered functions: binary operators, unary minus and "not", explicit
// casts, the conversion a caller asks for when it requires a result type, and the
// short-circuit "and" and "or".
#pragma once

#include "relevance/engine/expression.h"

// Nodes here wrap one or two operand nodes and produce their result through Start, Next and Stop,
// with the value held in the inherited cell. Bind has to come first: operator and conversion nodes
// have no record until then, and their key methods read record_ without testing it for null.
// Operator and logical nodes give at most one value per Start, because their Next simply stops,
// while conversions have a Next of their own and can go on through the operand's values. Compute
// and PureSlot form a second path, for pure computations. The operands are raw pointers that these
// classes never delete.
class BinaryOperatorExpression : public KeyedExpression {
 public:
  BinaryOperatorExpression(Expression* left, Expression* right, int number)
      : left_(left), right_(right), number_(number) {}
  int Next() override { return Stop(); }
  int Stop() override;
  bool HasStaticKey() override;
  void AddStaticKey(CacheKey& key) override;
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(left_);
    visitor.Visit(right_);
  }
  UText ClassNameText() const override { return UText("BinaryOperatorExpression"); }
  int Compute(void*& value) override;
  void* const* PureSlot(PureProgram& program) override;
  int Number() const { return number_; }
  Expression* Left() const { return left_; }
  Expression* Right() const { return right_; }
  // The registration the node is bound to; null before binding.
  const OperatorRecord* Record() const { return record_; }

 protected:
  int Start() override;
  // The key function is optional in a registration; where it is null the operator adds nothing of
  // its own to the key. Call this after binding, as record_ is dereferenced unchecked.
  void AddOwnKey(CacheKey& key) override {
    if (record_->key) record_->key(key);
  }

 private:
  Expression* left_;
  Expression* right_;
  int number_;
  const OperatorRecord* record_ = nullptr;
  // The operands' value slots, taken at binding so that a pure computation reads them.
  void* const* leftSlot_ = nullptr;
  void* const* rightSlot_ = nullptr;
};

class UnaryExpression : public KeyedExpression {
 public:
  explicit UnaryExpression(Expression* operand) : operand_(operand) {}
  int Next() override { return Stop(); }
  int Stop() override;
  // Both parts are needed: a registration without a key function rules out a static key even when
  // the operand has one. The record is tested first, so the operand is not asked in that case.
  bool HasStaticKey() override { return record_->key && operand_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override;
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override { visitor.Visit(operand_); }
  UText ClassNameText() const override { return UText("UnaryExpression"); }
  int Compute(void*& value) override;
  void* const* PureSlot(PureProgram& program) override;
  // Supplies the registration to apply; the two subclasses differ in nothing else.
  virtual const OperatorRecord* ResolveOperator() = 0;
  Expression* Operand() const { return operand_; }
  const OperatorRecord* Record() const { return record_; }

 protected:
  int Start() override;
  void AddOwnKey(CacheKey& key) override {
    if (record_->key) record_->key(key);
  }

  Expression* operand_;
  const OperatorRecord* record_ = nullptr;
};

class UnaryOperatorExpression : public UnaryExpression {
 public:
  using UnaryExpression::UnaryExpression;
  const OperatorRecord* ResolveOperator() override;
};

class LogicalNotExpression : public UnaryExpression {
 public:
  using UnaryExpression::UnaryExpression;
  const OperatorRecord* ResolveOperator() override;

 private:
  // A record held by value inside the node, so it lives exactly as long as the node and a pointer
  // to it must not outlive it.
  OperatorRecord own_;
};

// Shared by casts and implicit conversions: apply a cast to every operand value.
class ConversionExpression : public KeyedExpression {
 public:
  ConversionExpression(Expression* operand, UText castName) : operand_(operand), castName_(castName) {}
  // Unlike the operator nodes, this does not just stop, since the operand may have further values
  // to convert.
  int Next() override;
  int Stop() override;
  bool HasStaticKey() override { return record_->key && operand_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override;
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  // The cast lookup on an operand that is already bound.
  void Resolve(CompiledGuard& guard);
  void VisitChildren(ExpressionVisitor& visitor) override { visitor.Visit(operand_); }
  Expression* Operand() const { return operand_; }
  UText CastName() const { return castName_; }
  // The registration the node is bound to; null before binding.
  const CastRecord* Record() const { return record_; }

 protected:
  // What to do with an operand value the cast cannot convert.
  virtual bool SkipsUnconvertible() const = 0;
  int Start() override;
  void AddOwnKey(CacheKey& key) override {
    if (record_->key) record_->key(key);
  }

 private:
  int Convert(int status);

  Expression* operand_;
  UText castName_;
  const CastRecord* record_ = nullptr;
};

class CastExpression : public ConversionExpression {
 public:
  using ConversionExpression::ConversionExpression;
  UText ClassNameText() const override { return UText("CastExpression"); }

 protected:
  // An explicit cast passes over a value it cannot convert; an implicit conversion answers false
  // here and so does not.
  bool SkipsUnconvertible() const override { return true; }
};

class ImplicitConversion : public ConversionExpression {
 public:
  using ConversionExpression::ConversionExpression;
  UText ClassNameText() const override { return UText("ImplicitConversion"); }

 protected:
  bool SkipsUnconvertible() const override { return false; }
};

class BinaryLogicalExpression : public KeyedExpression {
 public:
  BinaryLogicalExpression(Expression* left, Expression* right, bool shortCircuit)
      : left_(left), right_(right), shortCircuit_(shortCircuit) {}
  int Next() override { return Stop(); }
  // No record is involved, so the operands alone decide: one without a static key is enough to
  // deny it to the whole node.
  bool HasStaticKey() override { return left_->HasStaticKey() && right_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override {
    // Left goes in before right, the same order in which VisitChildren reaches them; swapping the
    // calls would change the order of the key's parts.
    left_->AddStaticKey(key);
    right_->AddStaticKey(key);
  }
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  int Stop() override {
    // Clears just this node's value and leaves the operands alone. As Next comes here too, a
    // second request after Start finds null with StatusOk.
    cell.value = nullptr;
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override {
    visitor.Visit(left_);
    visitor.Visit(right_);
  }
  UText ClassNameText() const override { return UText("BinaryLogicalExpression"); }
  int Compute(void*& value) override;
  void* const* PureSlot(PureProgram& program) override;

 protected:
  int Start() override;

 private:
  Expression* left_;
  Expression* right_;
  // The left value that settles the result without the right operand, not a switch for
  // short-circuiting: false for "and" (false and x is false), true for "or" (true or x is true).
  bool shortCircuit_;
};

class AndExpression : public BinaryLogicalExpression {
 public:
  AndExpression(Expression* left, Expression* right) : BinaryLogicalExpression(left, right, false) {}
};

class OrExpression : public BinaryLogicalExpression {
 public:
  OrExpression(Expression* left, Expression* right) : BinaryLogicalExpression(left, right, true) {}
};
