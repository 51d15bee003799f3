// A pure singular tree flattened at binding into steps, children before their parent, that
// read their operands through value slots: a whose test over many values then costs one
// callback per operator instead of a virtual computation per node.
#pragma once

#include <cstdint>

#include "relevance/engine/child_cursor.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/registration.h"

class Arena;
class Expression;

// One step over the value its left slot points at; every kind first requires that value.
struct PureStep {
  enum Kind : std::uint8_t {
    Binary,  // `binary` of the left and right values into `storage`
    Unary,   // `unary` of the left value into `storage`
    Check,   // nothing more: a left leaf checked before the right operand's steps, which the
             // node-by-node computation skips when the leaf has no value
    Logical  // copies the left boolean into `storage`, and skips `skip` steps when it is `skipWhen`
  };
  Kind kind;
  std::uint8_t skipWhen;
  std::uint16_t skip;
  BinaryOperatorCallback binary;
  UnaryOperatorCallback unary;
  void* userData;
  void* storage;
  void* const* left;
  void* const* right;
};

class PureProgram {
 public:
  // The most steps a program takes; a larger tree is computed node by node.
  static constexpr std::uint32_t kMaxSteps = 16;

  // Collects the steps of `root`, a pure singular node, into `arena`; false (and an empty
  // program) when a node cannot be flattened or there are too many.
  bool Build(Expression* root, Arena& arena);
  bool Empty() const { return !root_; }

  // The value, as the node-by-node computation finds it: StatusNoValue as soon as an operand
  // has none, or when an operator raises NoSuchObject. What else a step raises passes.
  [[gnu::always_inline]] int Run(void*& value) const {
    for (const PureStep* step = steps_; step != end_; ++step) {
      void* left = *step->left;
      if (!left) return StatusNoValue;
      if (step->kind == PureStep::Binary) [[likely]] {
        void* right = *step->right;
        if (!right) return StatusNoValue;
        try {
          step->binary(step->storage, left, right, step->userData);
        } catch (const NoSuchObject&) {
          return StatusNoValue;
        }
      } else if (step->kind == PureStep::Logical) {
        const unsigned char bit = *static_cast<const unsigned char*>(left) & 1u;
        *static_cast<unsigned char*>(step->storage) = bit;
        if (bit == step->skipWhen) step += step->skip;
      } else if (step->kind == PureStep::Unary) {
        try {
          step->unary(step->storage, left, step->userData);
        } catch (const NoSuchObject&) {
          return StatusNoValue;
        }
      }
    }
    value = *root_;
    return value ? StatusOk : StatusNoValue;
  }

  // While building: adds a step; false when the program is full.
  bool Add(const PureStep& step);
  // While building: the number of steps so far, and the skip of the step at `at`.
  std::uint32_t Size() const { return count_; }
  void SetSkip(std::uint32_t at, std::uint32_t skip) { pending_[at].skip = static_cast<std::uint16_t>(skip); }

 private:
  PureStep* steps_ = nullptr;
  PureStep* end_ = nullptr;
  void* const* root_ = nullptr;
  // Only while building.
  PureStep* pending_ = nullptr;
  std::uint32_t count_ = 0;
};
