// The thread-local current pointers; each is written only when it changes.
#include "relevance/engine/inspector_context.h"

#include "relevance/engine/evaluation_errors.h"

namespace {

thread_local InspectorContext* currentContext = nullptr;
thread_local Arena* currentAllocator = nullptr;

class DoNotInterrupt : public InspectorInterrupter {
 public:
  bool MayContinue() override { return true; }
  void RestartTiming() override {}
};

DoNotInterrupt neverInterrupt;

}  // namespace

InspectorContext* InspectorContext::Current() { return currentContext; }

InspectorInterrupter& InspectorInterrupter::FromContext() {
  auto* own = dynamic_cast<InspectorInterrupter*>(currentContext);
  current_ = own ? own : &neverInterrupt;
  return *current_;
}

InspectorContextScope::InspectorContextScope(InspectorContext* context)
    : savedContext_(currentContext), savedInterrupter_(InspectorInterrupter::current_) {
  if (context != savedContext_) {
    currentContext = context;
    // The next check derives the interrupter from the new context.
    if (InspectorInterrupter::current_) InspectorInterrupter::current_ = nullptr;
  }
}

InspectorContextScope::~InspectorContextScope() {
  if (currentContext != savedContext_) currentContext = savedContext_;
  if (InspectorInterrupter::current_ != savedInterrupter_) InspectorInterrupter::current_ = savedInterrupter_;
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
