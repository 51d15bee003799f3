// BackgroundWorker: the base of long-running services that do periodic work on a thread of
// their own. The derived class supplies one step (Run, which answers how long to wait before
// the next); the base spaces the steps in whole 100 ms ticks and lets the owner stop, pause
// and resume the worker through request flags that the worker acknowledges; the owner waits
// up to a second per wait count for the acknowledgement. The worker sleeps on a condition
// variable between steps, so a request wakes it at once and an idle worker costs nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/exceptions/debuggable_exception.h"

// Raised by a step to abandon it; the worker goes on with the next tick.
struct InterruptWorkException : DebuggableException {};

class BackgroundWorker {
 public:
  explicit BackgroundWorker(bool startPaused) : startPaused_(startPaused), paused_(startPaused) {}
  virtual ~BackgroundWorker() = default;
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Starts the loop on a detached thread (ThreadPoolError when none starts). The object must
  // live until a stop has been acknowledged, or for the life of the process.
  void Start();

  // Each request waits up to `waitCount` seconds for the worker's acknowledgement and
  // answers whether it came; with 0 it answers at once.
  virtual bool RequestStop(unsigned waitCount);
  virtual bool RequestPause(unsigned waitCount);
  bool RequestResume(unsigned waitCount);

  bool IsPaused() const { return paused_.load(); }
  // A stop or pause has been asked for and the worker has not taken it yet: a long step
  // checks this between pieces of work and gives up.
  bool StopOrPauseRequested() const { return stopRequested_.load() || pauseRequested_.load(); }

  // The wait before retrying after the n-th failure in a row (n >= 1): twice the tick, doubling
  // with each further failure up to one minute.
  static unsigned FailureBackoffMilliseconds(unsigned failures);

  // Any thread: new work for a worker whose step said it had none (IdleUntilWoken).
  void Wake();

 protected:
  // Called by a step that found nothing to do: the next step waits for Wake (or a request) as
  // well as for the wait the step answers, so a worker with no work does not wake on a tick.
  void IdleUntilWoken() { idle_ = IdleMode::UntilWoken; }
  // Called by a step that found nothing to do yet keeps its wait as the longest: the next step
  // comes after that wait, or sooner at a Wake or a resume, which may bring work.
  void IdleUntilWokenOrDue() { idle_ = IdleMode::UntilWokenOrDue; }
  // One step of work; the result is the milliseconds to wait before the next step.
  virtual unsigned Run() = 0;
  // Called on the requesting thread right after the flag is set.
  virtual void OnStopRequested() {}
  virtual void OnPauseRequested() {}
  // Called on the worker thread.
  virtual void SetPaused(bool paused) { paused_ = paused; }

 private:
  static void ThreadMain(void* worker);
  void Loop();
  // Handles one request, or runs the step when it is due; true when the next step's time is
  // to be set from `wait`. An unexpected failure is logged and the loop goes on after a
  // back-off, so a step that keeps failing neither spins nor floods the log.
  bool Tick(unsigned& wait, bool due);
  // Sets a flag and wakes the worker and the requesters; the lock makes the wake-up unmissable.
  void Signal(std::atomic<bool>& flag);
  bool AnyRequest() const { return stopRequested_ || pauseRequested_ || resumeRequested_; }
  bool AwaitAcknowledgement(const std::atomic<bool>& acknowledged, unsigned waitCount);

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<bool> pausedAcknowledged_{false};
  std::atomic<bool> resumeRequested_{false};
  std::atomic<bool> resumedAcknowledged_{false};
  const bool startPaused_;
  std::atomic<bool> paused_;
  unsigned failuresInARow_ = 0;  // worker thread only
  // What the last step said of its work. Atomic: tests step a paused worker from their own thread.
  enum class IdleMode : unsigned char { Busy, UntilWoken, UntilWokenOrDue };
  std::atomic<IdleMode> idle_{IdleMode::Busy};
  std::atomic<bool> woken_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Pauses a worker for the scope's life and resumes it at the end.
class BackgroundWorkerPauseScope {
 public:
  BackgroundWorkerPauseScope(BackgroundWorker& worker, unsigned waitCount) : worker_(worker), waitCount_(waitCount) {
    worker_.RequestPause(waitCount_);
  }
  ~BackgroundWorkerPauseScope() { worker_.RequestResume(waitCount_); }
  BackgroundWorkerPauseScope(const BackgroundWorkerPauseScope&) = delete;
  BackgroundWorkerPauseScope& operator=(const BackgroundWorkerPauseScope&) = delete;

 private:
  BackgroundWorker& worker_;
  unsigned waitCount_;
};
