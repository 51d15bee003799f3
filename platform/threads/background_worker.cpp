#include "platform/threads/background_worker.h"

#include <exception>
#include <string>

#include "platform/failure_log.h"
#include "platform/threads/sleep.h"
#include "platform/threads/thread.h"

namespace {

constexpr unsigned kTickMilliseconds = 100;
constexpr unsigned kPollMilliseconds = 1000;
constexpr unsigned kAcknowledgementSliceMilliseconds = 10;
constexpr unsigned kLongestBackoffMilliseconds = 60 * 1000;

// Up to `waitCount` seconds; looked at in short slices, since a worker acknowledges within a
// tick and the agent's stop must not wait out a whole second per worker.
bool AwaitAcknowledgement(const std::atomic<bool>& acknowledged, unsigned waitCount) {
  for (unsigned slices = waitCount * (kPollMilliseconds / kAcknowledgementSliceMilliseconds);
       !acknowledged && slices > 0; --slices)
    SleepMilliseconds(kAcknowledgementSliceMilliseconds);
  return acknowledged;
}

}  // namespace

unsigned BackgroundWorker::FailureBackoffMilliseconds(unsigned failures) {
  unsigned wait = kTickMilliseconds;
  for (unsigned i = 0; i < failures && wait < kLongestBackoffMilliseconds; ++i) wait *= 2;
  return wait < kLongestBackoffMilliseconds ? wait : kLongestBackoffMilliseconds;
}

void BackgroundWorker::Start() { RunDetachedJob(&ThreadMain, this); }

bool BackgroundWorker::RequestStop(unsigned waitCount) {
  stopRequested_ = true;
  OnStopRequested();
  return AwaitAcknowledgement(stopped_, waitCount);
}

// Each request clears its acknowledgement first, so that a second request waits for the
// worker to handle it instead of finding the first one's answer.
bool BackgroundWorker::RequestPause(unsigned waitCount) {
  pausedAcknowledged_ = false;
  pauseRequested_ = true;
  OnPauseRequested();
  return AwaitAcknowledgement(pausedAcknowledged_, waitCount);
}

bool BackgroundWorker::RequestResume(unsigned waitCount) {
  resumedAcknowledged_ = false;
  resumeRequested_ = true;
  return AwaitAcknowledgement(resumedAcknowledged_, waitCount);
}

void BackgroundWorker::ThreadMain(void* worker) { static_cast<BackgroundWorker*>(worker)->Loop(); }

void BackgroundWorker::Loop() {
  try {
    SetPaused(startPaused_);
  } catch (...) {
    FailureLog::WriteCurrentException("BackgroundWorker: a work step raised ");
  }
  unsigned wait = 0;
  while (!stopRequested_) {
    Tick(wait);
    SleepMilliseconds(kTickMilliseconds);
  }
  stopRequested_ = false;
  // The last touch of the object: the owner may free it as soon as it sees this.
  stopped_ = true;
}

void BackgroundWorker::Tick(unsigned& wait) {
  try {
    if (pauseRequested_.exchange(false)) {
      SetPaused(true);
      pausedAcknowledged_ = true;
    } else if (resumeRequested_.exchange(false)) {
      SetPaused(false);
      resumedAcknowledged_ = true;
    }
    if (!paused_ && wait == 0) {
      try {
        wait = Run();
        failuresInARow_ = 0;
      } catch (const InterruptWorkException&) {
        wait = 0;
        return;  // no countdown this tick
      }
    }
  } catch (...) {
    // One line per back-off step: at the longest wait, one a minute.
    FailureLog::WriteCurrentException("BackgroundWorker: a work step raised ");
    wait = FailureBackoffMilliseconds(++failuresInARow_);
  }
  wait = wait < kTickMilliseconds ? 0 : wait - kTickMilliseconds;
}
