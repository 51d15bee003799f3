// The one wake event of the service loop.
#include "platform/threads/loop_wake.h"

Event& ServiceLoopWakeEvent() {
  // Never destroyed: worker threads may still set it while the process exits.
  static Event* const wake = new Event;
  return *wake;
}
