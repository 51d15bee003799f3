// Event: the manual-reset event of the agent. Once set it stays set until reset, and every
// thread waiting on it wakes. A thread waits on one event or on two or three at once, with a
// time limit in microseconds; each wait attaches a slot of its own (a mutex, a condition
// variable and the event that fired) to the events, and setting an event notifies every slot.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"

namespace UnixPlatform {

// A mutex or condition-variable call failed with the error number it returned.
class EventError : public DebuggableException {
 public:
  explicit EventError(std::int32_t errorNumber) : errorNumber_(errorNumber) {}
  std::int32_t ErrorNumber() const { return errorNumber_; }

 private:
  std::int32_t errorNumber_;
};

}  // namespace UnixPlatform

class Event {
 public:
  // A time limit of this many microseconds or more waits without limit.
  static constexpr std::uint64_t kNoLimit = 4294967295000ull;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  // Waits must have ended.
  ~Event() = default;

  void Set();
  void Reset();
  bool IsSet() const;

  // True when the event was set before or during the wait; false when the time ran out.
  static bool Wait(Event& event, std::uint64_t limitMicroseconds);
  // The event that ended the wait (the one set last when several were), or null.
  static Event* WaitAny2(Event& a, Event& b, std::uint64_t limitMicroseconds);
  static Event* WaitAny3(Event& a, Event& b, Event& c, std::uint64_t limitMicroseconds);
  // Waits until one of the events is set or one of the descriptors is readable (or hung up),
  // at most the limit: the event set, or null, with `readable` telling whether a descriptor
  // ended the wait. The wait is a poll, so a thread can sleep on its sockets and be woken.
  static Event* WaitAnyOrReadable(Event* const* events, std::size_t count, const int* descriptors,
                                  std::size_t descriptorCount, std::uint64_t limitMicroseconds, bool& readable);

  class Slot;

 private:
  static Event* WaitAny(Event* const* events, std::size_t count, std::uint64_t limitMicroseconds);
  // False when the event is set already (nothing attached then).
  bool Attach(Slot* slot);
  void Detach(Slot* slot);

  mutable std::mutex lock_;
  std::vector<Slot*> waiters_;
  bool isSet_ = false;
};
