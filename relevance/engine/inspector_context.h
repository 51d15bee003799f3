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
  static InspectorContext* Current() { return current_; }

 private:
  friend class InspectorContextScope;
  static inline thread_local InspectorContext* current_ = nullptr;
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

// Inline, as every evaluation step of a compiled expression opens one; each current pointer
// is written only when it changes.
class InspectorContextScope {
 public:
  explicit InspectorContextScope(InspectorContext* context)
      : savedContext_(InspectorContext::current_), savedInterrupter_(InspectorInterrupter::current_) {
    if (context != savedContext_) {
      InspectorContext::current_ = context;
      // The next check derives the interrupter from the new context.
      if (InspectorInterrupter::current_) InspectorInterrupter::current_ = nullptr;
    }
  }
  ~InspectorContextScope() {
    if (InspectorContext::current_ != savedContext_) InspectorContext::current_ = savedContext_;
    if (InspectorInterrupter::current_ != savedInterrupter_) InspectorInterrupter::current_ = savedInterrupter_;
  }
  InspectorContextScope(const InspectorContextScope&) = delete;
  InspectorContextScope& operator=(const InspectorContextScope&) = delete;

 private:
  InspectorContext* savedContext_;
  InspectorInterrupter* savedInterrupter_;
};

namespace InspectorAllocator {
// The thread's arena; NoInspectorAllocator when there is none.
Arena& Current();
}  // namespace InspectorAllocator

class InspectorAllocatorScope {
 public:
  explicit InspectorAllocatorScope(Arena* arena) : saved_(current_) {
    if (arena != saved_) current_ = arena;
  }
  ~InspectorAllocatorScope() {
    if (current_ != saved_) current_ = saved_;
  }
  InspectorAllocatorScope(const InspectorAllocatorScope&) = delete;
  InspectorAllocatorScope& operator=(const InspectorAllocatorScope&) = delete;

 private:
  friend Arena& InspectorAllocator::Current();
  static inline thread_local Arena* current_ = nullptr;
  Arena* saved_;
};

// Result storage for inspectors, from the thread's arena (rounded up to 8 bytes).
void* InspectorAllocate(std::size_t size);
