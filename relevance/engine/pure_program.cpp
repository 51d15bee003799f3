// Building a pure program: the nodes add their steps, children first, into a buffer on the
// stack, which is then copied into the guard's arena.
#include "relevance/engine/pure_program.h"

#include <algorithm>

#include "platform/memory/stack_allocators.h"
#include "relevance/engine/expression.h"

bool PureProgram::Build(Expression* root, Arena& arena) {
  PureStep pending[kMaxSteps];  // written before read: not cleared
  pending_ = pending;
  count_ = 0;
  void* const* slot = root->PureSlot(*this);
  pending_ = nullptr;
  if (!slot) {
    count_ = 0;
    root_ = nullptr;
    return false;
  }
  steps_ = static_cast<PureStep*>(arena.Allocate(sizeof(PureStep) * std::max<std::uint32_t>(count_, 1)));
  end_ = std::copy(pending, pending + count_, steps_);
  root_ = slot;
  return true;
}

bool PureProgram::Add(const PureStep& step) {
  if (count_ == kMaxSteps) return false;
  pending_[count_++] = step;
  return true;
}
