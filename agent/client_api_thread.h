// ClientAPIThread: the watcher of the compliance request folder. It looks for "request.xml"
// (after a change in the folder, never sooner than the polling interval after its last look),
// answers Open and Close at once and Progress from what the main thread left it, and hands
// Open and Close over to the main thread (ClientAPIManager), which does the work in the
// service loop's api phase. The two threads share only the fields below, under the mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "agent/compliance_files.h"
#include "data/sharing/recursive_mutex.h"
#include "platform/files/folder_change_watch.h"
#include "platform/threads/event.h"
#include "platform/threads/thread.h"

class ClientAPIThread : public Threadable {
 public:
  using StopQuery = bool (*)();
  // The agent's stop request.
  static bool AgentStopping();

  // `stopEvent` is set by a stop and ends every wait at once; without one the waits look at
  // `stopping` in short slices.
  explicit ClientAPIThread(std::uint32_t pollingIntervalMilliseconds, StopQuery stopping = AgentStopping,
                           Event* stopEvent = nullptr);

  // The process's watcher, or null before TheClientAPIThread started one.
  static ClientAPIThread* Existing();

  void Run() override;
  // One look at the request folder (what Run does between sleeps); failures are dropped.
  void Poll();
  // Clears the request folder unless a requester holds its lock.
  static void CleanUpAtStart();

  void Pause();
  void Resume();
  bool IsPaused();
  // Reads the polling-interval setting again.
  void RefreshPollingInterval();
  std::uint32_t PollingInterval();

  // The main thread's side.
  bool TakeRequest(ComplianceRequest& out);
  void SetProgressPercent(std::uint32_t percent);
  void SetProgressError(std::int32_t code);
  void PublishResults(const ComplianceRecordList& list);
  bool RequestPending() const { return requestPending_.load(); }

 private:
  void Answer(const ComplianceRequest& request);
  // False when a stop came first.
  bool SleepUnlessStopping(std::uint32_t milliseconds);
  // Until the request folder changes, a resume or a stop (false); a request left in the folder,
  // or a folder that cannot be watched, is looked at again after the polling interval.
  bool WaitForChange();

  StopQuery stopping_;
  Event* stopEvent_;
  // Set by Resume and RefreshPollingInterval: the thread looks again.
  Event wake_;
  FolderChangeWatch watch_;
  ComplianceRequest current_;
  RecursiveMutex mutex_;
  ComplianceRecordList results_{ComplianceRequestType::Progress};
  std::uint32_t progressPercent_ = 0;
  bool resultsReady_ = false;
  // Read without the mutex by the status query.
  std::atomic<bool> requestPending_{false};
  std::int32_t progressError_ = 0;
  bool paused_ = false;
  std::uint32_t pollingInterval_;
};

// The watcher of the process, started (detached) on the first call with the polling
// interval of the settings.
ClientAPIThread& TheClientAPIThread();

// The request folder's lock file, held only for the start-up clean-up.
bool AcquireRequestDirLock();
void ReleaseRequestDirLock();
