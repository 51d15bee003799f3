// JobThread: the thread that fetches the downloads of one action, as the download manager
// sees it: the action id, the done and direct-download flags, the progress of the item in
// transfer, and the pause and cancel requests. The manager reads and writes these without a
// lock while the job runs, so each is one atomic word. The transfers themselves are the
// body (Run) of the class that derives from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "actions/downloads/download_request.h"
#include "platform/files/file_location.h"
#include "platform/threads/thread.h"

class ClientDownloadPluginManager;

// What StartDownload hands through to the job unchanged, besides the items.
struct DownloadJobOptions {
  DownloadRequest request;
  std::vector<std::uint64_t> purgeList;
  bool retryTracking = true;
  bool diskChecks = false;
  std::uint64_t diskLimit = 0;
  std::uint64_t minimumFree = 0;
};

class JobThread : public Threadable {
 public:
  enum StopRequest : std::int32_t { None = 0, Pause = 1, Cancel = 2 };

  JobThread(std::uint64_t actionId, const FileLocation& folder) : actionId_(actionId), folder_(folder) {}

  std::uint64_t ActionId() const { return actionId_; }
  const FileLocation& Folder() const { return folder_; }
  bool IsDone() const { return done_.load(); }
  bool IsDirectDownload() const { return directDownload_.load(); }
  const std::atomic<std::int32_t>& StopWord() const { return stopRequest_; }

  // Bytes received so far of the item in transfer; 0 when none is.
  virtual std::uint64_t BytesWritten() const { return 0; }
  virtual void RequestPause() { stopRequest_ = Pause; }
  virtual void RequestCancel() { stopRequest_ = Cancel; }

 protected:
  void SetDone() { done_ = true; }
  void SetDirectDownload(bool direct) { directDownload_ = direct; }

 private:
  const std::uint64_t actionId_;
  const FileLocation folder_;
  std::atomic<bool> done_{false};
  std::atomic<bool> directDownload_{false};
  std::atomic<std::int32_t> stopRequest_{None};
};
