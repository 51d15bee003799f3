// Ctrl-C at the query tool's prompt on a terminal. Each one is counted from the last line
// entered: the first abandons the question being answered, or the line being typed, and the
// prompt comes back; a second before the next line is entered ends the tool, as Ctrl-D does.
#pragma once

#include "query/eval_context.h"
#include "relevance/engine/inspector_context.h"

namespace InteractiveInterrupt {
// Counts SIGINT from now on, and lets it end the call it interrupts (no restart).
void Catch();
// The Ctrl-Cs since the last line entered.
int Count();
// Whether one of them has been acted on by nobody yet (it came between two checks).
bool Unhandled();
// Each of them has been acted on: an evaluation abandoned, a typed line dropped.
void Handled();
void LineEntered();
}  // namespace InteractiveInterrupt

// The query tools' context, whose evaluation a Ctrl-C abandons at the engine's next check:
// the question is answered "E: Inspector interrupted.".
class InterruptibleEvalContext : public InspectorInterrupter, public EvalContext {
 public:
  InterruptibleEvalContext() : EvalContext(static_cast<InspectorInterrupter*>(this)) {}
  bool MayContinue() override;
  void RestartTiming() override;
};
