#include "tools/evalq/interactive_interrupt.h"

#include <signal.h>

#include "relevance/engine/deferred_action.h"

namespace {

volatile sig_atomic_t interrupts = 0;
sig_atomic_t handled = 0;

void OnInterrupt(int) {
  if (interrupts < 2) interrupts = interrupts + 1;
}

}  // namespace

void InteractiveInterrupt::Catch() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting at the prompt returns, so the typed line can be dropped.
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
}

int InteractiveInterrupt::Count() { return interrupts; }

bool InteractiveInterrupt::Unhandled() { return interrupts > handled; }

void InteractiveInterrupt::Handled() { handled = interrupts; }

void InteractiveInterrupt::LineEntered() { interrupts = handled = 0; }

bool InterruptibleEvalContext::MayContinue() { return interrupts == 0; }

void InterruptibleEvalContext::RestartTiming() {
  if (interrupts == 0) return;
  InteractiveInterrupt::Handled();
  throw ControlAction(ControlAction::kInterruptEvaluation);
}
