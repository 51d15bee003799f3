// The semantic actions of the relevance grammar: a reverse-Polish builder over stacks of
// names, whose counts, pending operators and expressions that makes the expression tree in
// the compiled expression's arena, and binds it when the whole text has been reduced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "relevance/datetime/lexemes.h"
#include "relevance/engine/expression.h"
#include "relevance/engine/phrase_tables.h"

class CompiledGuard;

// A stack of small plain values whose push grows out of line: the actions that push are tiny,
// and an inlined reallocation would make each of them save and restore six registers.
template <typename T>
class ActionStack {
 public:
  explicit ActionStack(std::size_t capacity) : storage_(capacity ? capacity : 1) { Adopt(0); }
  ActionStack(const ActionStack&) = delete;
  ActionStack& operator=(const ActionStack&) = delete;

  void push_back(T value) {
    if (end_ == limit_) [[unlikely]] {
      Grow(value);
      return;
    }
    *end_++ = value;
  }
  void pop_back() { --end_; }
  T& back() { return end_[-1]; }
  T& operator[](std::size_t i) { return storage_[i]; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - storage_.data()); }
  void clear() { end_ = storage_.data(); }

 private:
  [[gnu::noinline]] void Grow(T value) {
    const std::size_t count = size();
    storage_.resize(count * 2);
    Adopt(count);
    *end_++ = value;
  }
  void Adopt(std::size_t count) {
    end_ = storage_.data() + count;
    limit_ = storage_.data() + storage_.size();
  }

  std::vector<T> storage_;
  T* end_ = nullptr;
  T* limit_ = nullptr;
};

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
  // Numerals past the integers, out of line so that the common one saves few registers.
  [[gnu::noinline]] void LargeNumeral(NumeralValue value);
  void ApplyPropertyToWorld();
  UText CopyName(UText text);

  // A reference's entry: its count of whose clauses, with this bit when it refers to a
  // primary rather than to a property named on the names stack.
  static constexpr std::uint32_t PrimaryReference = 0x80000000u;

  CompiledGuard* guard_;
  ActionStack<std::uint32_t> whoseCounts_{20};
  ActionStack<UText> names_{60};
  ActionStack<PendingOperator> operators_{20};
  ActionStack<Expression*> expressions_{40};
};
