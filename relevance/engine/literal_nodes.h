// The leaves of a tree: integer and large-integer numerals, the marker of a numeral too large
// to hold, string constants, the world (the direct object of a property written without
// "of") and "it" (the current value of the enclosing whose source or direct object).
#pragma once

#include <cstdint>

#include "relevance/engine/expression.h"
#include "relevance/engine/large_integer_value.h"

// The one world object: carries nothing.
void* WorldObject();

class IntegerExpression : public ConstantExpression {
 public:
  explicit IntegerExpression(std::int64_t value) : value_(value), slot_(&value_) {}
  int First() override;
  int Compute(void*& value) override {
    value = &value_;
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  UText ClassNameText() const override { return UText("IntegerExpression"); }
  void* const* ValueSlot() override { return &slot_; }
  std::int64_t Number() const { return value_; }

 private:
  std::int64_t value_;
  void* slot_;
};

class LargeIntegerExpression : public ConstantExpression {
 public:
  explicit LargeIntegerExpression(LargeInteger value) : value_(LargeIntegerValue::From(value)), slot_(&value_) {}
  int First() override;
  int Compute(void*& value) override {
    value = &value_;
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  UText ClassNameText() const override { return UText("LargeIntegerExpression"); }
  void* const* ValueSlot() override { return &slot_; }

 private:
  LargeIntegerValue value_;
  void* slot_;
};

// Typed as an integer; never has a value, so a consumer sees a missing singular value.
class NoIntegerExpression : public ConstantExpression {
 public:
  int First() override { return Stop(); }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  UText ClassNameText() const override { return UText("NoIntegerExpression"); }
  void* const* ValueSlot() override;
};

// Holds the bytes of a string constant; binds only where the registry has a string type
// whose values can be made from bytes.
class StringExpression : public ConstantExpression {
 public:
  explicit StringExpression(UText bytes) : bytes_(bytes) {}
  ~StringExpression() override;
  int First() override;
  int Compute(void*& value) override {
    value = cell.storage;
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  UText ClassNameText() const override { return UText("StringExpression"); }
  void* const* ValueSlot() override { return &cell.storage; }
  UText Bytes() const { return bytes_; }

 private:
  UText bytes_;  // copied into the arena by the parser
  bool made_ = false;
};

class WorldExpression : public ConstantExpression {
 public:
  int First() override;
  int Compute(void*& value) override {
    value = WorldObject();
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  Expression* ItContext() override { return itContext_; }
  UText ClassNameText() const override { return UText("WorldExpression"); }
  void* const* ValueSlot() override;

 private:
  Expression* itContext_ = nullptr;
};

class ItExpression : public ConstantExpression {
 public:
  int First() override;
  int Compute(void*& value) override {
    value = target_->Value();
    return StatusOk;
  }
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override { visitor.Visit(target_); }
  UText ClassNameText() const override { return UText("ItExpression"); }
  void* const* ValueSlot() override { return &target_->cell.value; }

 private:
  Expression* target_ = nullptr;
};

// How a string type makes its value from a constant's bytes; set by the string type's file.
using StringConstantMaker = void (*)(void* storage, UText bytes);
void SetStringConstantMaker(StringConstantMaker maker);
