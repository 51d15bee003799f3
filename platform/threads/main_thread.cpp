#include "platform/threads/main_thread.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

std::once_flag recording;
std::atomic<bool> recorded{false};
pthread_t mainThread{};

}  // namespace

void AssertMainThread() {
  std::call_once(recording, [] {
    mainThread = pthread_self();
    recorded.store(true, std::memory_order_release);
  });
  if (!pthread_equal(mainThread, pthread_self())) std::abort();
}

bool IsMainThread() {
  return recorded.load(std::memory_order_acquire) && pthread_equal(mainThread, pthread_self());
}
