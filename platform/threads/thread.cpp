#include "platform/threads/thread.h"

#include <time.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/failure_log.h"
#include "platform/threads/loop_wake.h"
#include "platform/threads/sleep.h"
#include "platform/threads/thread_exit_hooks.h"

namespace {

// Detached attributes with at least the minimum stack; the name of the failing call, if any.
const char* PrepareAttributes(pthread_attr_t& attributes, int& error) {
  if ((error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED))) return "pthread_attr_setdetachstate";
  std::size_t stackSize = 0;
  if ((error = pthread_attr_getstacksize(&attributes, &stackSize))) return "pthread_attr_getstacksize";
  if (stackSize < kMinimumThreadStackSize && (error = pthread_attr_setstacksize(&attributes, kMinimumThreadStackSize)))
    return "pthread_attr_setstacksize";
  return nullptr;
}

}  // namespace

Thread* Thread::Start(Function function, void* argument) {
  Thread* record = Create(function, argument);
  if (record && !Launch(record)) {
    delete record;
    return nullptr;
  }
  return record;
}

Thread* Thread::Create(Function function, void* argument) {
  return function ? new Thread(function, argument, false) : nullptr;
}

bool Thread::Spawn(Function function, void* argument) {
  if (!function) return false;
  Thread* record = new Thread(function, argument, true);
  if (!Launch(record)) {
    delete record;
    return false;
  }
  return true;
}

bool Thread::Launch(Thread* record) {
  if (!record->notYetLaunched_) return true;
  record->notYetLaunched_ = false;
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes)) {
    std::fprintf(stderr, "Unable to pthread_attr_init (%d)\n", error);
    return false;
  }
  bool result = false;
  int error = 0;
  pthread_t thread;
  // Written to a local: a self-owned record may already be gone when pthread_create returns.
  if (const char* failed = PrepareAttributes(attributes, error)) {
    std::fprintf(stderr, "Unable to %s (%d)\n", failed, error);
  } else if ((error = pthread_create(&thread, &attributes,
                                     record->selfOwned_ ? &SelfOwnedStart : &SharedStart, record))) {
    std::fprintf(stderr, "Unable to pthread_create (%d)\n", error);
  } else {
    result = true;
  }
  pthread_attr_destroy(&attributes);
  return result;
}

void Thread::Release(Thread* record) { record->released_ = true; }

void Thread::MarkFinished(Thread* record) {
  record->finished_ = true;
  // A finished worker (a download job, say) is reaped by the service loop's next pass.
  WakeServiceLoop();
}

void Thread::RunFunction() {
  try {
    function_(argument_);
  } catch (...) {
    FailureLog::WriteCurrentException("Thread: a thread's function raised ");
  }
}

void* Thread::SelfOwnedStart(void* argument) {
  auto* record = static_cast<Thread*>(argument);
  record->RunFunction();
  delete record;
  ThreadExitHooks::RunAll(nullptr);
  return nullptr;
}

void* Thread::SharedStart(void* argument) {
  auto* record = static_cast<Thread*>(argument);
  record->RunFunction();
  MarkFinished(record);
  while (!record->released_) SleepMilliseconds(100);
  delete record;
  ThreadExitHooks::RunAll(nullptr);
  return nullptr;
}

namespace {

struct DetachedJob {
  Thread::Function function;
  void* argument;
};

void RunJob(void* argument) {
  auto* job = static_cast<DetachedJob*>(argument);
  Thread::Function function = job->function;
  void* jobArgument = job->argument;
  delete job;
  function(jobArgument);
}

}  // namespace

void RunDetachedJob(Thread::Function function, void* argument) {
  auto* job = new DetachedJob{function, argument};
  if (!Thread::Spawn(&RunJob, job)) {
    delete job;
    throw ThreadPoolError();
  }
}

std::int32_t Threadable::AddRef() {
  std::lock_guard<std::mutex> lock(countLock_);
  return ++referenceCount_;
}

std::int32_t Threadable::ReleaseRef() {
  std::lock_guard<std::mutex> lock(countLock_);
  if (referenceCount_ > 0) --referenceCount_;
  return referenceCount_;
}

void Threadable::Start() {
  if (started_.exchange(true)) return;
  pthread_attr_t attributes;
  int error = 0;
  if (pthread_attr_init(&attributes)) {
    MarkFailed();
    MarkFinished();
    return;
  }
  if (PrepareAttributes(attributes, error)) {
    MarkFailed();
    MarkFinished();
  } else {
    auto* reference = new ThreadableRef(this);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, &Trampoline, reference)) {
      MarkFailed();
      MarkFinished();
      delete reference;
    }
  }
  pthread_attr_destroy(&attributes);
}

void* Threadable::Trampoline(void* argument) {
  auto* reference = static_cast<ThreadableRef*>(argument);
  try {
    reference->Run();
  } catch (...) {
    reference->MarkFailed();
  }
  reference->MarkFinished();
  delete reference;
  ThreadExitHooks::RunAll(nullptr);
  return nullptr;
}

ThreadableRef::~ThreadableRef() {
  if (!target_) return;
  try {
    if (target_->ReleaseRef() == 0) delete target_;
  } catch (...) {
    // The count could not be changed: the object is left alone rather than freed twice.
  }
}

std::int64_t ThreadCpuMicroseconds() {
  struct timespec time = {};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0) return 0;
  return std::int64_t{time.tv_sec} * 1000000 + time.tv_nsec / 1000;
}
