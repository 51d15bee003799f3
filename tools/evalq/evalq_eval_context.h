// EVALQEvalContext: the evaluation context of the query child. It is the query tools' context
// with a timing port, whose inner port watches the pipe from the agent: anything the agent
// writes while a query runs ends that query. Its content-item facet walks the notations that
// the agent stored in the site database.
#pragma once

#include <cstdint>

#include "query/eval_context.h"
#include "query/timing_interrupter_port.h"
#include "tools/evalq/child_notations.h"

// The timing port comes first so that it exists before the context hands it to its facets.
class EVALQEvalContext : public TimingInspectorInterrupterPort, public EvalContext {
 public:
  class EvalQTimingInspectorInterrupterPortHelper : public TimingInspectorInterrupterPortHelper {
   public:
    // -1: none, so no interruption is ever requested.
    void Watch(int descriptor) { descriptor_ = descriptor; }
    // Sleeps in slices of at most 250 ms, waking when the descriptor becomes readable.
    std::uint32_t Sleep(std::uint32_t milliseconds) override;
    // True when the agent has written to the descriptor or closed it.
    bool IsInterruptRequested() override;
    void ThrowIfInterruptRequested() override;
    void Interrupt() override;

   private:
    // Waits at most `milliseconds` for the descriptor; true when it became readable.
    bool WaitReadable(int milliseconds);

    int descriptor_ = -1;
  };

  explicit EVALQEvalContext(std::int64_t notationBusyWaitMicroseconds = ChildNotations::kBusyWaitMicroseconds);

  // The process-wide inner port, made on first use.
  static EvalQTimingInspectorInterrupterPortHelper& InnerPort();

  // Each query may read the notations again when the last attempt failed.
  void BeginQuery() { notations_.RetryFailedLoad(); }

 private:
  ChildNotations notations_;
};
