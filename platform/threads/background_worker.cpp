#include "platform/threads/background_worker.h"

#include <exception>
#include <string>

#include "platform/failure_log.h"
#include "platform/threads/sleep.h"
#include "platform/threads/thread.h"

namespace {

constexpr unsigned kTickMilliseconds = 100;
constexpr unsigned kLongestBackoffMilliseconds = 60 * 1000;

// A step's wait in whole ticks, at least one: what a countdown of 100 ms ticks gave.
std::chrono::milliseconds TickedWait(unsigned milliseconds) {
  const unsigned ticks = milliseconds == 0 ? 1 : (milliseconds + kTickMilliseconds - 1) / kTickMilliseconds;
  return std::chrono::milliseconds(static_cast<std::int64_t>(ticks) * kTickMilliseconds);
}

}  // namespace

unsigned BackgroundWorker::FailureBackoffMilliseconds(unsigned failures) {
  unsigned wait = kTickMilliseconds;
  for (unsigned i = 0; i < failures && wait < kLongestBackoffMilliseconds; ++i) wait *= 2;
  return wait < kLongestBackoffMilliseconds ? wait : kLongestBackoffMilliseconds;
}

void BackgroundWorker::Start() { RunDetachedJob(&ThreadMain, this); }

void BackgroundWorker::Signal(std::atomic<bool>& flag) {
  std::lock_guard<std::mutex> guard(mutex_);
  flag = true;
  changed_.notify_all();
}

void BackgroundWorker::Wake() { Signal(woken_); }

// Up to `waitCount` seconds; the worker's acknowledgement wakes the wait at once.
bool BackgroundWorker::AwaitAcknowledgement(const std::atomic<bool>& acknowledged, unsigned waitCount) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(waitCount), [&] { return acknowledged.load(); });
  return acknowledged;
}

bool BackgroundWorker::RequestStop(unsigned waitCount) {
  Signal(stopRequested_);
  OnStopRequested();
  return AwaitAcknowledgement(stopped_, waitCount);
}

// Each request clears its acknowledgement first, so that a second request waits for the
// worker to handle it instead of finding the first one's answer.
bool BackgroundWorker::RequestPause(unsigned waitCount) {
  pausedAcknowledged_ = false;
  Signal(pauseRequested_);
  OnPauseRequested();
  return AwaitAcknowledgement(pausedAcknowledged_, waitCount);
}

bool BackgroundWorker::RequestResume(unsigned waitCount) {
  resumedAcknowledged_ = false;
  Signal(resumeRequested_);
  return AwaitAcknowledgement(resumedAcknowledged_, waitCount);
}

void BackgroundWorker::ThreadMain(void* worker) { static_cast<BackgroundWorker*>(worker)->Loop(); }

void BackgroundWorker::Loop() {
  try {
    SetPaused(startPaused_);
  } catch (...) {
    FailureLog::WriteCurrentException("BackgroundWorker: a work step raised ");
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point next = Clock::now();
  while (!stopRequested_) {
    unsigned wait = 0;
    const IdleMode idle = idle_;
    const bool wokenEarly = idle == IdleMode::UntilWokenOrDue && woken_;
    const bool due = !paused_ && (wokenEarly || (Clock::now() >= next && (idle != IdleMode::UntilWoken || woken_)));
    if (due || pauseRequested_ || resumeRequested_) {
      if (due) {
        // Cleared before the step, so that work posted while it runs wakes the next one.
        woken_ = false;
        idle_ = IdleMode::Busy;
      }
      const bool stepped = Tick(wait, due);
      if (stepped || wait != 0) next = Clock::now() + TickedWait(wait);
    }
    // Asleep until a request, new work or the next step's time; paused, only a request counts.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!AnyRequest()) {
      if (paused_ || (idle_ == IdleMode::UntilWoken && !woken_)) {
        changed_.wait(lock);
      } else if (idle_ == IdleMode::UntilWokenOrDue && woken_) {
        break;
      } else if (Clock::now() < next) {
        changed_.wait_until(lock, next);
      } else {
        break;
      }
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  stopRequested_ = false;
  // The last touch of the object: the owner may free it as soon as it sees this.
  stopped_ = true;
  changed_.notify_all();
}

bool BackgroundWorker::Tick(unsigned& wait, bool due) {
  try {
    if (pauseRequested_.exchange(false)) {
      SetPaused(true);
      // A step that waits only for its longest wait keeps that mode, so the resume wakes it.
      if (idle_ == IdleMode::UntilWoken) idle_ = IdleMode::Busy;
      Signal(pausedAcknowledged_);
      return false;
    }
    if (resumeRequested_.exchange(false)) {
      SetPaused(false);
      // What changed while paused may be work: the next step looks, at once when its wait
      // was only the longest.
      if (idle_ == IdleMode::UntilWokenOrDue)
        woken_ = true;
      else
        idle_ = IdleMode::Busy;
      Signal(resumedAcknowledged_);
      return false;
    }
    if (!due) return false;
    try {
      wait = Run();
      failuresInARow_ = 0;
    } catch (const InterruptWorkException&) {
      wait = 0;
    }
  } catch (...) {
    // One line per back-off step: at the longest wait, one a minute.
    FailureLog::WriteCurrentException("BackgroundWorker: a work step raised ");
    wait = FailureBackoffMilliseconds(++failuresInARow_);
    idle_ = IdleMode::Busy;
  }
  return true;
}
