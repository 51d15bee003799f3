// The stop questions the HTTP client asks while a transfer runs: GetStopFunctor, the
// interface it polls; ClientInterruptor, whose check raises StopRequest once the agent has
// been asked to stop; and InterruptorStopFunctor, which adapts any Interruptor to it.
#pragma once

#include "platform/threads/interruptor.h"

class GetStopFunctor {
 public:
  virtual ~GetStopFunctor() = default;
  // True when the transfer must end now.
  virtual bool Poll() = 0;
  virtual bool ShouldStop() = 0;
  // False for a functor that never asks anything.
  virtual bool IsActive() = 0;
};

class ClientInterruptor : public Interruptor {
 public:
  // StopRequest once the process-wide stop query says so.
  void CheckInterrupt() override;
};

class InterruptorStopFunctor : public GetStopFunctor {
 public:
  // `interruptor` is not owned.
  explicit InterruptorStopFunctor(Interruptor& interruptor) : interruptor_(&interruptor) {}
  // True when the check raised anything at all (the failure is the answer).
  bool Poll() override;
  bool ShouldStop() override { return Poll(); }
  bool IsActive() override { return true; }

 private:
  Interruptor* interruptor_;
};
