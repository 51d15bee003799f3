// The thread-local current pointers; each is written only when it changes.
#include "relevance/engine/inspector_context.h"

#include "relevance/engine/evaluation_errors.h"

namespace {

thread_local InspectorContext* currentContext = nullptr;
thread_local InspectorInterrupter* currentInterrupter = nullptr;
thread_local Arena* currentAllocator = nullptr;

class DoNotInterrupt : public InspectorInterrupter {
 public:
  bool MayContinue() override { return true; }
  void RestartTiming() override {}
};

DoNotInterrupt neverInterrupt;

}  // namespace

InspectorContext* InspectorContext::Current() { return currentContext; }

InspectorInterrupter& InspectorInterrupter::Current() {
  if (!currentInterrupter) {
    auto* own = dynamic_cast<InspectorInterrupter*>(currentContext);
    currentInterrupter = own ? own : &neverInterrupt;
  }
  return *currentInterrupter;
}

void InspectorInterrupter::Check() {
  InspectorInterrupter& interrupter = Current();
  if (!interrupter.MayContinue()) interrupter.RestartTiming();
}

InspectorContextScope::InspectorContextScope(InspectorContext* context)
    : savedContext_(currentContext), savedInterrupter_(currentInterrupter) {
  if (context != savedContext_) {
    currentContext = context;
    // The next check derives the interrupter from the new context.
    if (currentInterrupter) currentInterrupter = nullptr;
  }
}

InspectorContextScope::~InspectorContextScope() {
  if (currentContext != savedContext_) currentContext = savedContext_;
  if (currentInterrupter != savedInterrupter_) currentInterrupter = savedInterrupter_;
}

InspectorAllocatorScope::InspectorAllocatorScope(Arena* arena) : saved_(currentAllocator) {
  if (arena != saved_) currentAllocator = arena;
}

InspectorAllocatorScope::~InspectorAllocatorScope() {
  if (currentAllocator != saved_) currentAllocator = saved_;
}

Arena& InspectorAllocator::Current() {
  if (!currentAllocator) throw NoInspectorAllocator();
  return *currentAllocator;
}

void* InspectorAllocate(std::size_t size) { return InspectorAllocator::Current().Allocate(size); }
