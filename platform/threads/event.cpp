// Events over per-wait slots. Lock order: the event's lock, then a slot's mutex; a sleeping
// thread holds only its own slot's mutex.
#include "platform/threads/event.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>

#include "platform/threads/sleep.h"

namespace {

void Check(int result) {
  if (result != 0) throw UnixPlatform::EventError(result);
}

}  // namespace

class Event::Slot {
 public:
  Slot() {
    Check(pthread_mutex_init(&mutex_, nullptr));
    const int made = pthread_cond_init(&condition_, nullptr);
    if (made != 0) {
      pthread_mutex_destroy(&mutex_);
      throw UnixPlatform::EventError(made);
    }
  }
  ~Slot() {
    pthread_cond_destroy(&condition_);
    pthread_mutex_destroy(&mutex_);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  void Notify(Event* event) {
    Check(pthread_mutex_lock(&mutex_));
    fired_ = event;
    const int broadcast = pthread_cond_broadcast(&condition_);
    Check(pthread_mutex_unlock(&mutex_));
    Check(broadcast);
  }

  Event* WaitFor(std::uint64_t limitMicroseconds) {
    Check(pthread_mutex_lock(&mutex_));
    int result = 0;
    if (limitMicroseconds >= Event::kNoLimit) {
      while (!fired_ && result == 0) result = pthread_cond_wait(&condition_, &mutex_);
    } else {
      const timespec deadline = DeadlineFromNow(static_cast<std::int64_t>(limitMicroseconds));
      while (!fired_ && result == 0) result = pthread_cond_timedwait(&condition_, &mutex_, &deadline);
    }
    Event* fired = fired_;
    Check(pthread_mutex_unlock(&mutex_));
    if (result != 0 && result != ETIMEDOUT) throw UnixPlatform::EventError(result);
    return fired;
  }

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t condition_;
  Event* fired_ = nullptr;
};

void Event::Set() {
  std::lock_guard<std::mutex> guard(lock_);
  isSet_ = true;
  for (Slot* slot : waiters_) slot->Notify(this);
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  isSet_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> guard(lock_);
  return isSet_;
}

bool Event::Attach(Slot* slot) {
  std::lock_guard<std::mutex> guard(lock_);
  if (isSet_) return false;
  waiters_.push_back(slot);
  return true;
}

void Event::Detach(Slot* slot) {
  std::lock_guard<std::mutex> guard(lock_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), slot), waiters_.end());
}

Event* Event::WaitAny(Event* const* events, std::size_t count, std::uint64_t limitMicroseconds) {
  Slot slot;
  std::size_t attached = 0;
  Event* fired = nullptr;
  // Detaches what was attached on every way out.
  struct Detacher {
    Event* const* events;
    std::size_t& attached;
    Slot* slot;
    ~Detacher() {
      for (std::size_t i = 0; i < attached; ++i) events[i]->Detach(slot);
    }
  } detacher{events, attached, &slot};
  for (; attached < count; ++attached) {
    if (!events[attached]->Attach(&slot)) return events[attached];
  }
  fired = slot.WaitFor(limitMicroseconds);
  return fired;
}

bool Event::Wait(Event& event, std::uint64_t limitMicroseconds) {
  Event* const events[] = {&event};
  return WaitAny(events, 1, limitMicroseconds) != nullptr;
}

Event* Event::WaitAny2(Event& a, Event& b, std::uint64_t limitMicroseconds) {
  Event* const events[] = {&a, &b};
  return WaitAny(events, 2, limitMicroseconds);
}

Event* Event::WaitAny3(Event& a, Event& b, Event& c, std::uint64_t limitMicroseconds) {
  Event* const events[] = {&a, &b, &c};
  return WaitAny(events, 3, limitMicroseconds);
}
