// Stop requests as exceptions and as answers.
#include "http/client/stop_functors.h"

#include "platform/threads/stop_query.h"

void ClientInterruptor::CheckInterrupt() {
  if (AgentStopRequested()) throw StopRequest();
}

bool InterruptorStopFunctor::Poll() {
  try {
    interruptor_->CheckInterrupt();
  } catch (...) {
    // Whatever the check raised, it means: stop.
    return true;
  }
  return false;
}
