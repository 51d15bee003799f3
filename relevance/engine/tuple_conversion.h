// The conversion of tuple-typed results component by component: every leaf component whose
// type is not acceptable goes through a named cast, and the tuple value is rebuilt around the
// converted components in pair slots reserved at binding.
#pragma once

#include <vector>

#include "relevance/engine/expression.h"
#include "relevance/engine/tuple_types.h"

class ImplicitTupleConversion : public Expression {
 public:
  ImplicitTupleConversion(Expression* operand, std::vector<const TypeInfo*> acceptable, const TypeInfo* target,
                          UText castName)
      : operand_(operand), acceptable_(std::move(acceptable)), target_(target), castName_(castName) {}
  ~ImplicitTupleConversion() override;
  int First() override;
  int Next() override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  // The binding of the conversion itself, on an operand that is already bound.
  void Resolve(CompiledGuard& guard);
  void VisitChildren(ExpressionVisitor& visitor) override { visitor.Visit(operand_); }
  UText ClassNameText() const override { return UText("ImplicitTupleConversion"); }

 private:
  struct Conversion {
    const CastRecord* cast;
    ValueCell cell;
  };

  const TypeInfo* Rebuild(const TypeInfo* type, CompiledGuard& guard);
  void* Convert(void* value, const TypeInfo* type);
  int Take(int status);
  void ReleaseConversions();

  Expression* operand_;
  std::vector<const TypeInfo*> acceptable_;
  const TypeInfo* target_;
  UText castName_;
  std::vector<Conversion> conversions_;
  std::vector<TupleValue> pairs_;
  std::size_t conversionCursor_ = 0;
  std::size_t pairCursor_ = 0;
};
