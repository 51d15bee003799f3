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

// One operator applied to the values its slots point at; `unary` set instead of `binary`
// takes the left slot only, and a step with neither only checks that the left slot has a
// value (before the right operand's steps, which the node-by-node computation skips then).
struct PureStep {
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
  // has none, or when the last operator raises NoSuchObject. What else a step raises passes.
  int Run(void*& value) const {
    for (const PureStep* step = steps_; step != end_; ++step) {
      void* left = *step->left;
      if (!left) return StatusNoValue;
      try {
        if (step->binary) {
          void* right = *step->right;
          if (!right) return StatusNoValue;
          step->binary(step->storage, left, right, step->userData);
        } else if (step->unary) {
          step->unary(step->storage, left, step->userData);
        }
      } catch (const NoSuchObject&) {
        return StatusNoValue;
      }
    }
    value = *root_;
    return value ? StatusOk : StatusNoValue;
  }

  // While building: adds a step; false when the program is full.
  bool Add(const PureStep& step);

 private:
  PureStep* steps_ = nullptr;
  PureStep* end_ = nullptr;
  void* const* root_ = nullptr;
  // Only while building.
  PureStep* pending_ = nullptr;
  std::uint32_t count_ = 0;
};
