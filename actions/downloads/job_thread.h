// ClientJobThread: the body of a download job. It walks the action's items in order, fetches
// each active one that is not there yet (from a download plug-in, or over HTTP from the source
// its download request names, resuming what an earlier attempt kept), and leaves the outcome in
// the job folder for the download manager: "0" once everything is there, "failed" with the
// reason when the job gave up, "lastFailure" and the "retry" record when it may try again.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/downloads/download_item.h"
#include "actions/downloads/download_job.h"
#include "actions/downloads/download_request.h"
#include "actions/downloads/restartable_handler.h"
#include "platform/files/file_location.h"

class ClientDownloadPluginManager;
class JobFolderNames;

// One line "{local date and time} -- {text}" appended to the file that
// "_TVKClient_JobThread_DebugOutPath" names; nothing when it names none. Never fails.
void WriteJobTrace(UText text);
// Appends the text to the folder's "failed"; never fails.
void WriteFailedFile(const FileLocation& folder, UText text);
// Replaces the folder's "lastFailure" with the text; never fails.
void WriteLastFailureFile(const FileLocation& folder, UText text);

class ClientJobThread final : public JobThread {
 public:
  // `plugins` may be null: then every item goes over HTTP.
  ClientJobThread(std::uint64_t actionId, const DownloadList& items, const FileLocation& folder,
                  const DownloadJobOptions& options, const ClientDownloadPluginManager* plugins);
  ~ClientJobThread() override;

  void Run() override;
  std::uint64_t BytesWritten() const override;
  void RequestPause() override;
  void RequestCancel() override;

  // Where the next direct download's certificates come from: the target when the trusted
  // folder, the request's certificate folder or file added something (or the default bundle
  // is to be ignored), else the default bundle. Tracing every file it adds.
  FileLocation BuildCaBundle(const FileLocation& target) const;
  std::uint64_t DiskLimit() const { return diskLimit_; }

 private:
  enum class ItemEnd { Next, EndRun };

  void RunItems();
  ItemEnd FetchItem(std::uint32_t index, const FileLocation& bundleTarget, const JobFolderNames& names, bool& trustSet);
  // True when the plug-in path took the item.
  bool FetchWithPlugin(const DownloadItem& item, UText contentName, AutoUString<UTF8>& retry,
                       AutoUString<UTF8>& failure);
  void FetchWithHttp(const DownloadItem& item, UText contentName, const FileLocation& bundleTarget, bool& trustSet,
                     AutoUString<UTF8>& retry, AutoUString<UTF8>& failure, std::string& urlError, bool& doNotCount);
  // True when an item after `index` is still to be fetched (active and not already placed).
  bool MoreToFetchAfter(std::uint32_t index) const;
  void RecordRetry(UText text, bool doNotCount, UText url);
  void ClearRetry();
  void CloseFiles() { handler_.CloseFiles(); }
  // After a failure that ends the run: a cancelled job's folder goes, inside the storage folder.
  void RemoveFolderIfCancelled();
  std::string FolderName() const;

  DownloadList items_;
  DownloadRequest request_;
  const bool retryTracking_;
  const bool diskChecks_;
  std::uint64_t diskLimit_;
  const std::uint64_t minimumFree_;
  HttpRestartableHandler handler_;
  const ClientDownloadPluginManager* plugins_;
  HttpConnectionSettings relaySettings_;
  HttpConnectionSettings providerSettings_;
};
