// Starting, polling and joining joinable threads. The thread holds its own reference to the
// start record, so the owner may drop every handle before the body has ended.
#include "settings/joinable_thread.h"

#include <memory>

#include "platform/threads/thread.h"
#include "platform/threads/thread_exit_hooks.h"

namespace {

using Record = ThreadHandle::StartRecord;

void* ThreadEntry(void* argument) {
  std::unique_ptr<SharingPtr<Record>> reference(static_cast<SharingPtr<Record>*>(argument));
  Record& record = **reference;
  record.runnable->Run();
  // The hooks run before finished is set, so a handle that reports finished has its exit hooks
  // behind it as well.
  ThreadExitHooks::RunAll(nullptr);
  {
    // The inner block unlocks before reference is destroyed; dropping the last reference first
    // would free the mutex while it is still held.
    ReentrantMutexGuard guard(record.lock);
    record.finished = true;
  }
  return nullptr;
}

// Destroys the attributes on every path out of the start.
struct Attributes {
  Attributes() {
    if (int error = pthread_attr_init(&value)) throw UnixPlatform::ThreadError(error);
  }
  ~Attributes() { pthread_attr_destroy(&value); }
  pthread_attr_t value;
};

}  // namespace

std::size_t MinimumThreadStack(std::size_t defaultSize) {
  return defaultSize < kMinimumThreadStackSize ? kMinimumThreadStackSize : defaultSize;
}

ThreadHandle StartThreadWithMinimumStack(ThreadRunnable& runnable) {
  Attributes attributes;
  std::size_t stackSize = 0;
  if (int error = pthread_attr_getstacksize(&attributes.value, &stackSize)) throw UnixPlatform::ThreadError(error);
  // A default of 256 KiB is raised to 512 KiB, while one of 8 MiB is left as it is.
  if (MinimumThreadStack(stackSize) != stackSize) {
    if (int error = pthread_attr_setstacksize(&attributes.value, MinimumThreadStack(stackSize)))
      throw UnixPlatform::ThreadError(error);
  }
  SharingPtr<Record> record(new Record(&runnable));
  auto threadReference = std::make_unique<SharingPtr<Record>>(record);
  pthread_t id;
  if (int error = pthread_create(&id, &attributes.value, &ThreadEntry, threadReference.get()))
    throw UnixPlatform::ThreadError(error);
  // Only a successful create hands the copy to the thread; on failure the unique_ptr frees it. The
  // thread may already have deleted it here, which is harmless because release does not touch the
  // object.
  threadReference.release();
  return ThreadHandle(id, std::move(record));
}

bool ThreadHandle::IsFinished() const {
  if (IsEmpty()) return false;
  ReentrantMutexGuard guard(record_->lock);
  return record_->finished;
}

void ThreadHandle::Join() {
  if (IsEmpty()) return;
  if (int error = pthread_join(id_, nullptr)) throw UnixPlatform::ThreadError(error);
}

bool ThreadHandle::JoinIfFinished() {
  // Tested first because IsFinished is false for an empty handle, which would then look like a
  // thread still running.
  if (IsEmpty()) return true;
  if (!IsFinished()) return false;
  Join();
  return true;
}
