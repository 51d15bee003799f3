// The per-thread current objects of an evaluation besides the engine context: the host that
// answers inspectors' questions (InspectorContext), the interrupter that long loops consult,
// and the arena from which inspectors allocate result values. Scopes set them and restore
// the previous ones, also when an exception passes.
#pragma once

#include <cstddef>

#include "platform/memory/stack_allocators.h"

// The polymorphic root of an evaluation host; inspectors narrow it to the facet they need.
class InspectorContext {
 public:
  virtual ~InspectorContext() = default;
  // The calling thread's current context, or null.
  static InspectorContext* Current();
};

class InspectorInterrupter {
 public:
  virtual ~InspectorInterrupter() = default;
  // False asks the evaluation to stop; RestartTiming then decides.
  virtual bool MayContinue() = 0;
  // May raise an interruption, which abandons the evaluation, or return to go on.
  virtual void RestartTiming() = 0;

  // The thread's interrupter: set, or derived from the current inspector context when that
  // is also an interrupter, or one that never interrupts.
  static InspectorInterrupter& Current() { return current_ ? *current_ : FromContext(); }
  // Inline: evaluation loops call it for every value.
  static void Check() {
    InspectorInterrupter& interrupter = Current();
    if (!interrupter.MayContinue()) interrupter.RestartTiming();
  }

 private:
  friend class InspectorContextScope;
  static InspectorInterrupter& FromContext();
  static inline thread_local InspectorInterrupter* current_ = nullptr;
};

class InspectorContextScope {
 public:
  explicit InspectorContextScope(InspectorContext* context);
  ~InspectorContextScope();
  InspectorContextScope(const InspectorContextScope&) = delete;
  InspectorContextScope& operator=(const InspectorContextScope&) = delete;

 private:
  InspectorContext* savedContext_;
  InspectorInterrupter* savedInterrupter_;
};

class InspectorAllocatorScope {
 public:
  explicit InspectorAllocatorScope(Arena* arena);
  ~InspectorAllocatorScope();
  InspectorAllocatorScope(const InspectorAllocatorScope&) = delete;
  InspectorAllocatorScope& operator=(const InspectorAllocatorScope&) = delete;

 private:
  Arena* saved_;
};

namespace InspectorAllocator {
// The thread's arena; NoInspectorAllocator when there is none.
Arena& Current();
}  // namespace InspectorAllocator

// Result storage for inspectors, from the thread's arena (rounded up to 8 bytes).
void* InspectorAllocate(std::size_t size);
