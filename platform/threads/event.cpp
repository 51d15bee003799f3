// Events over per-wait slots. Lock order: the event's lock, then a slot's mutex; a sleeping
// thread holds only its own slot's mutex.
#include "platform/threads/event.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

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
    if (descriptor_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(descriptor_, &one, sizeof one);
    }
    Check(pthread_mutex_unlock(&mutex_));
    Check(broadcast);
  }

  // A slot that a poll waits on: Notify also makes this descriptor readable.
  void SetDescriptor(int descriptor) { descriptor_ = descriptor; }
  Event* Fired() {
    Check(pthread_mutex_lock(&mutex_));
    Event* fired = fired_;
    Check(pthread_mutex_unlock(&mutex_));
    return fired;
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
  int descriptor_ = -1;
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

Event* Event::WaitAnyOrReadable(Event* const* events, std::size_t count, const int* descriptors,
                                std::size_t descriptorCount, std::uint64_t limitMicroseconds, bool& readable) {
  readable = false;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) throw UnixPlatform::EventError(errno);
  Slot slot;
  slot.SetDescriptor(wake);
  std::size_t attached = 0;
  struct Detacher {
    Event* const* events;
    std::size_t& attached;
    Slot* slot;
    int wake;
    ~Detacher() {
      for (std::size_t i = 0; i < attached; ++i) events[i]->Detach(slot);
      ::close(wake);
    }
  } detacher{events, attached, &slot, wake};
  for (; attached < count; ++attached) {
    if (!events[attached]->Attach(&slot)) return events[attached];
  }
  std::vector<pollfd> watched;
  watched.reserve(descriptorCount + 1);
  watched.push_back({wake, POLLIN, 0});
  for (std::size_t i = 0; i < descriptorCount; ++i) watched.push_back({descriptors[i], POLLIN, 0});
  const int timeout = limitMicroseconds >= kNoLimit
                          ? -1
                          : static_cast<int>(std::min<std::uint64_t>((limitMicroseconds + 999) / 1000, 0x7fffffff));
  const int ready = ::poll(watched.data(), watched.size(), timeout);
  if (ready < 0 && errno != EINTR) throw UnixPlatform::EventError(errno);
  for (std::size_t i = 1; ready > 0 && i < watched.size(); ++i)
    if (watched[i].revents != 0) readable = true;
  return slot.Fired();
}
