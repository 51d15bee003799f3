// Ctrl-C at the query tool's prompt on a terminal. Each one is counted from the last line
// entered: the first abandons the question being answered, or the line being typed, and the
// prompt comes back; a second before the next line is entered ends the tool, as Ctrl-D does.
#pragma once

#include <sys/types.h>

#include <cstddef>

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
// Reads what the terminal `fd` has, up to `size` bytes, waiting for it: the count read, 0 at
// the end of input, or -1 with errno set. A Ctrl-C that nobody acted on yet ends it with -1
// (EINTR) at once, even one that came before the read began, and it never waits for a key
// the terminal dropped with the Ctrl-C.
ssize_t Read(int fd, void* buffer, std::size_t size);
}  // namespace InteractiveInterrupt

// The query tools' context, whose evaluation a Ctrl-C abandons at the engine's next check:
// the question is answered "E: Inspector interrupted.".
class InterruptibleEvalContext : public InspectorInterrupter, public EvalContext {
 public:
  InterruptibleEvalContext() : EvalContext(static_cast<InspectorInterrupter*>(this)) {}
  bool MayContinue() override;
  void RestartTiming() override;
};
