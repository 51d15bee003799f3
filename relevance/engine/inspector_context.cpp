// Deriving the interrupter from the current context, and the current arena for inspectors.
#include "relevance/engine/inspector_context.h"

#include "relevance/engine/evaluation_errors.h"

namespace {

class DoNotInterrupt : public InspectorInterrupter {
 public:
  bool MayContinue() override { return true; }
  void RestartTiming() override {}
};

DoNotInterrupt neverInterrupt;

}  // namespace

InspectorInterrupter& InspectorInterrupter::FromContext() {
  auto* own = dynamic_cast<InspectorInterrupter*>(InspectorContext::Current());
  current_ = own ? own : &neverInterrupt;
  return *current_;
}

Arena& InspectorAllocator::Current() {
  Arena* arena = InspectorAllocatorScope::current_;
  if (!arena) throw NoInspectorAllocator();
  return *arena;
}

void* InspectorAllocate(std::size_t size) { return InspectorAllocator::Current().Allocate(size); }
