// The system's threads: all detached, all with at least 512 KiB of stack, all ending with
// the thread-exit hooks. A Thread record runs one function with one argument, freed by the
// thread itself (Spawn) or shared with the starter until it calls Release (Start).
// Threadable is the reference-counted thread object whose Run is the body.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/exceptions/debuggable_exception.h"

// No thread could be started for a detached job.
struct ThreadPoolError : DebuggableException {};

constexpr std::uint32_t kMinimumThreadStackSize = 524288;

class Thread {
 public:
  using Function = void (*)(void* argument);

  // A shared record, launched; null for a null function or when no thread can be made. The
  // starter calls Release on it when done and does not touch it afterwards.
  static Thread* Start(Function function, void* argument);
  // A shared record not yet launched; one that is never launched is deleted by its creator.
  static Thread* Create(Function function, void* argument);
  // A self-owned record, launched; the caller never sees it.
  static bool Spawn(Function function, void* argument);
  // True when a thread runs (or was launched before); failures are written to standard error.
  static bool Launch(Thread* record);
  static void Release(Thread* record);
  static void MarkFinished(Thread* record);

  bool IsFinished() const { return finished_.load(); }

 private:
  Thread(Function function, void* argument, bool selfOwned)
      : function_(function), argument_(argument), selfOwned_(selfOwned) {}
  static void* SelfOwnedStart(void* record);
  static void* SharedStart(void* record);
  void RunFunction();

  std::atomic<bool> released_{false};
  std::atomic<bool> finished_{false};
  Function function_;
  void* argument_;
  bool notYetLaunched_ = true;
  bool selfOwned_;
};

// Runs function(argument) on a self-owned detached thread; ThreadPoolError when none starts.
void RunDetachedJob(Thread::Function function, void* argument);

class ThreadKiller {};

class Threadable : public ThreadKiller {
 public:
  virtual void Run() = 0;
  virtual ~Threadable() = default;
  Threadable(const Threadable&) = delete;
  Threadable& operator=(const Threadable&) = delete;

  // Starts Run on a detached thread that holds a reference of its own; a second call does
  // nothing. Never raises: a failure to start sets failed and finished.
  void Start();
  bool IsFinished() const { return finished_.load(); }
  bool HasFailed() const { return failed_.load(); }
  bool IsExtraFlagSet() const { return extraFlag_.load(); }
  void MarkFinished() { finished_ = true; }
  void MarkFailed() { failed_ = true; }

  std::int32_t AddRef();
  // Decrements only above 0; answers the new count (0 when it was 0).
  std::int32_t ReleaseRef();

 protected:
  Threadable() = default;
  void SetExtraFlag() { extraFlag_ = true; }

 private:
  static void* Trampoline(void* reference);

  std::int32_t referenceCount_ = 0;
  std::mutex countLock_;
  std::atomic<bool> started_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> extraFlag_{false};
};

// A counted reference to a Threadable; the last one deletes it.
class ThreadableRef {
 public:
  explicit ThreadableRef(Threadable* target = nullptr) : target_(target) {
    if (target_) target_->AddRef();
  }
  ThreadableRef(const ThreadableRef& other) : ThreadableRef(other.target_) {}
  ThreadableRef& operator=(const ThreadableRef& other) {
    ThreadableRef copy(other);
    std::swap(target_, copy.target_);
    return *this;
  }
  ~ThreadableRef();

  Threadable* Get() const { return target_; }
  void Start() {
    if (target_) target_->Start();
  }
  bool IsFinished() const { return !target_ || target_->IsFinished(); }
  bool IsExtraFlagSet() const { return !target_ || target_->IsExtraFlagSet(); }
  void Run() {
    if (target_) target_->Run();
  }
  void MarkFinished() {
    if (target_) target_->MarkFinished();
  }
  void MarkFailed() {
    if (target_) target_->MarkFailed();
  }

 private:
  Threadable* target_;
};

// The processor time the calling thread has used, in microseconds; 0 when it cannot be read.
std::int64_t ThreadCpuMicroseconds();
