// The compliance request watcher: its poll loop, the answers it writes itself and the
// hand-over of requests and results to and from the main thread.
#include "agent/client_api_thread.h"

#include <algorithm>
#include <memory>

#include "agent/core/client_options.h"
#include "agent/core/control_manager.h"
#include "platform/files/inter_process_lock.h"
#include "platform/threads/loop_wake.h"
#include "platform/threads/sleep.h"

namespace {

std::atomic<ClientAPIThread*> existing{nullptr};

// A sleep that only the stop or a resume ends.
constexpr std::uint32_t kUntilWoken = 0xffffffff;

// Never destroyed: the agent may exit while the watcher thread, which alone uses it, still
// runs, and the kernel releases the lock with the descriptor.
std::unique_ptr<InterProcessLock>& TheRequestDirLockHolder() {
  static auto* holder = new std::unique_ptr<InterProcessLock>;
  return *holder;
}

}  // namespace

bool ClientAPIThread::AgentStopping() { return ControlManager::Instance().IsStoppingByteSet(); }

ClientAPIThread::ClientAPIThread(std::uint32_t pollingIntervalMilliseconds, StopQuery stopping, Event* stopEvent)
    : stopping_(stopping), stopEvent_(stopEvent), pollingInterval_(pollingIntervalMilliseconds) {}

ClientAPIThread* ClientAPIThread::Existing() { return existing.load(); }

ClientAPIThread& TheClientAPIThread() {
  static ThreadableRef holder = [] {
    ThreadableRef ref(new ClientAPIThread(ClientSettings::GetClientAPIPollingIntervalMilliseconds(),
                                          ClientAPIThread::AgentStopping, &ControlManager::Instance().StopEvent()));
    existing.store(static_cast<ClientAPIThread*>(ref.Get()));
    ref.Start();
    return ref;
  }();
  return *static_cast<ClientAPIThread*>(holder.Get());
}

bool AcquireRequestDirLock() {
  std::unique_ptr<InterProcessLock>& holder = TheRequestDirLockHolder();
  if (holder) return false;
  auto lock = std::make_unique<InterProcessLock>();
  try {
    lock->Open(StoredRow::ComplianceLock, ComplianceFiles::LockFile());
    if (!lock->TryLock()) return false;
  } catch (...) {
    // No lock file means no clean-up; the lock object goes with its descriptor.
    return false;
  }
  holder = std::move(lock);
  return true;
}

void ReleaseRequestDirLock() { TheRequestDirLockHolder().reset(); }

void ClientAPIThread::CleanUpAtStart() {
  if (!AcquireRequestDirLock()) return;
  try {
    ComplianceFiles::DeleteRequestFile();
    ComplianceFiles::DeleteResponseFile();
  } catch (...) {
    ReleaseRequestDirLock();
    throw;
  }
  ReleaseRequestDirLock();
}

void ClientAPIThread::Run() {
  try {
    CleanUpAtStart();
  } catch (...) {
    // A request folder that cannot be cleared is read as it is.
  }
  // Watched before the first look, so that no request written after it goes unseen.
  watch_.Open(ComplianceFiles::RequestFolder());
  while (true) {
    Poll();
    if (stopping_()) return;
    if (!SleepUnlessStopping(PollingInterval())) return;
    while (IsPaused()) {
      if (stopping_()) return;
      // With a stop event, the resume's wake ends this wait; else it is looked at each second.
      if (!SleepUnlessStopping(stopEvent_ != nullptr ? kUntilWoken : 1000)) return;
    }
    if (stopping_()) return;
    if (!WaitForChange()) return;
  }
}

bool ClientAPIThread::WaitForChange() {
  if (!watch_.IsOpen()) watch_.Open(ComplianceFiles::RequestFolder());
  // A request that could not be read stays in the folder and is looked at again; so is a
  // folder without a watch. The interval has passed already.
  const FileLocation request = ComplianceFiles::RequestFile();
  if (!watch_.IsOpen() || stopEvent_ == nullptr || (request.Exists() && request.IsRegularFile())) return true;
  Event* const events[] = {stopEvent_, &wake_};
  const int descriptor = watch_.Descriptor();
  bool changed = false;
  Event::WaitAnyOrReadable(events, 2, &descriptor, 1, Event::kNoLimit, changed);
  wake_.Reset();
  watch_.Drain();
  return !stopping_() && !stopEvent_->IsSet();
}

bool ClientAPIThread::SleepUnlessStopping(std::uint32_t milliseconds) {
  if (stopEvent_ != nullptr) {
    // One wait that the stop, or a resume while paused, ends at once.
    Event* const events[] = {stopEvent_, &wake_};
    const std::uint64_t limit =
        milliseconds == kUntilWoken ? Event::kNoLimit : static_cast<std::uint64_t>(milliseconds) * 1000;
    Event* fired = Event::WaitAny2(*events[0], *events[1], limit);
    if (fired == &wake_) wake_.Reset();
    return !stopping_() && fired != stopEvent_;
  }
  // In slices, so that a stop never waits for a long polling interval.
  constexpr std::uint32_t kSlice = 100;
  while (milliseconds > 0) {
    if (stopping_()) return false;
    const std::uint32_t step = std::min(milliseconds, kSlice);
    SleepMilliseconds(step);
    milliseconds -= step;
  }
  return true;
}

void ClientAPIThread::Poll() {
  try {
    ComplianceRequest request;
    if (!ComplianceFiles::ReadRequestFile(request)) return;
    ComplianceFiles::DeleteResponseFile();
    ComplianceFiles::DeleteRequestFile();
    Answer(request);
  } catch (...) {
    // A request that cannot be read stays for the next poll; an answer that cannot be written
    // is given up, and the requester asks again.
  }
}

void ClientAPIThread::Answer(const ComplianceRequest& request) {
  ComplianceRecordList list(request.type);
  if (request.type != ComplianceRequestType::Progress) {
    // The acknowledgement carries the type alone; the hand-over follows the write, under the
    // lock, so the main thread finds the request as soon as the requester sees its answer.
    ScopedRecursiveLock lock(mutex_);
    ComplianceFiles::WriteResponseFile(list);
    progressPercent_ = 0;
    progressError_ = 0;
    current_ = request;
    requestPending_ = true;
    WakeServiceLoop();
    return;
  }
  ScopedRecursiveLock lock(mutex_);
  if (resultsReady_) {
    // The results stay until their answer is written, so a failed write loses nothing.
    ComplianceFiles::WriteResponseFile(results_);
    resultsReady_ = false;
    progressPercent_ = 0;
    progressError_ = 0;
    return;
  }
  if (progressError_ != 0) {
    list.progressError = progressError_;
    list.progressState = 2;
  } else {
    list.progressPercent = progressPercent_;
    list.progressState = 3;
  }
  ComplianceFiles::WriteResponseFile(list);
}

void ClientAPIThread::Pause() {
  ScopedRecursiveLock lock(mutex_);
  paused_ = true;
}

void ClientAPIThread::Resume() {
  {
    ScopedRecursiveLock lock(mutex_);
    paused_ = false;
  }
  wake_.Set();
}

bool ClientAPIThread::IsPaused() {
  ScopedRecursiveLock lock(mutex_);
  return paused_;
}

void ClientAPIThread::RefreshPollingInterval() {
  const std::uint32_t interval = ClientSettings::GetClientAPIPollingIntervalMilliseconds();
  {
    ScopedRecursiveLock lock(mutex_);
    pollingInterval_ = interval;
  }
  wake_.Set();
}

std::uint32_t ClientAPIThread::PollingInterval() {
  ScopedRecursiveLock lock(mutex_);
  return pollingInterval_;
}

bool ClientAPIThread::TakeRequest(ComplianceRequest& out) {
  ScopedRecursiveLock lock(mutex_);
  if (!requestPending_) return false;
  requestPending_ = false;
  out = current_;
  return true;
}

void ClientAPIThread::SetProgressPercent(std::uint32_t percent) {
  ScopedRecursiveLock lock(mutex_);
  if (!requestPending_) progressPercent_ = percent;
}

void ClientAPIThread::SetProgressError(std::int32_t code) {
  ScopedRecursiveLock lock(mutex_);
  if (!requestPending_) progressError_ = code;
}

void ClientAPIThread::PublishResults(const ComplianceRecordList& list) {
  ScopedRecursiveLock lock(mutex_);
  if (requestPending_) return;
  results_ = list;
  resultsReady_ = true;
}
