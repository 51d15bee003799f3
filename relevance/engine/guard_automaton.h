// The semantic actions of the relevance grammar: a reverse-Polish builder over stacks of
// names, whose counts, pending operators and expressions that makes the expression tree in
// the compiled expression's arena, and binds it when the whole text has been reduced.
#pragma once

#include <cstdint>
#include <vector>

#include "relevance/datetime/lexemes.h"
#include "relevance/engine/expression.h"
#include "relevance/engine/phrase_tables.h"

class CompiledGuard;

class GuardAutomaton : public GuardParsingSemantics {
 public:
  // Deeper trees are refused while they are built, so that no recursive walk over a tree can
  // exhaust the stack: an optimised build evaluates twice this height within the 512 KB
  // that the platform's threads have at least.
  static constexpr std::uint32_t MaximumHeight = 4000;

  explicit GuardAutomaton(CompiledGuard* guard);

  void Reset();
  void Numeral(NumeralValue value);
  void StringConstant(UText bytes);
  void Name(UText text);
  void OperatorAction(const GuardOperatorAction& action) override;
  void ItAction() override;

  // The actions of nearly every operand are inline, in the parser's reductions.
  void ReferenceWithIndex() { whoseCounts_.push_back(0); }
  void ReferenceToPrimary() { whoseCounts_.push_back(PrimaryReference); }
  void ReferenceWithoutIndex() {
    expressions_.push_back(nullptr);
    whoseCounts_.push_back(0);
  }
  void AddWhose();
  void ApplyOf();
  void ApplyToWorld() {
    // A primary without whose or property ("1", "(1; 2)") stands for itself.
    if (whoseCounts_.back() == PrimaryReference) {
      whoseCounts_.pop_back();
      return;
    }
    ApplyPropertyToWorld();
  }
  void MakeExists();
  void MakeNotExists();
  void MakeCast();
  void MakeBinaryOperator();
  void MakeNot();
  void MakeUnaryMinus();
  void MakeBar();
  void MakeMinus();
  void MakeAnd();
  void MakeOr();
  void EndTuple();
  void ExtendTuple();
  void MakeCollection();
  void MakeIf();
  void Finish();

 private:
  struct PendingOperator {
    int index;
    bool swap;
    bool negate;
  };

  template <typename Node, typename... Arguments>
  Node* Build(Arguments&&... arguments);
  Expression* Pop();
  void ApplyPropertyToWorld();
  UText CopyName(UText text);

  // A reference's entry: its count of whose clauses, with this bit when it refers to a
  // primary rather than to a property named on the names stack.
  static constexpr std::uint32_t PrimaryReference = 0x80000000u;

  CompiledGuard* guard_;
  std::vector<std::uint32_t> whoseCounts_;
  std::vector<UText> names_;
  std::vector<PendingOperator> operators_;
  std::vector<Expression*> expressions_;
};
