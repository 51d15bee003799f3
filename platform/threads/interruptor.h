// Interruptor: the check that long-running work calls between steps so that a stop request
// ends it. The base lets work go on; the site gatherer's and the action commands' subclasses
// throw StopRequest once a stop has been asked for.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

// Work was stopped on request. Carried between threads like other caught failures.
struct StopRequest : DebuggableException, NonDumpableException {};

class Interruptor {
 public:
  virtual ~Interruptor() = default;
  // Returns when work may go on; throws StopRequest otherwise.
  virtual void CheckInterrupt() {}
};
