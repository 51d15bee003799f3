#include "actions/downloads/job_thread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "actions/downloads/download_plugin_errors.h"
#include "actions/downloads/download_plugin_manager.h"
#include "actions/downloads/download_retry_record.h"
#include "actions/downloads/download_settings.h"
#include "crypto/transfer_status.h"
#include "data/sharing/recursive_mutex.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/shared_temporary_file.h"
#include "platform/files/storage_locations.h"
#include "platform/files/computer_files.h"
#include "platform/files/stored_door.h"
#include "platform/files/wildcard.h"
#include "platform/local_text.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_settings.h"
#include "text/format/format_message.h"

namespace {

constexpr char kNoSource[] = "DownloadManager provided with no source configuration";

// Writes every byte at the file's end (or from its start, truncated); false on any failure.
bool WriteBytes(const FileLocation& file, UText bytes, bool append) {
  const int flags = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
  const int fd = StoredDoor::OpenDescriptor(StoredRow::DownloadArea, file, flags);
  if (fd < 0) return false;
  const char* p = bytes.begin;
  std::size_t left = bytes.Length();
  bool ok = true;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// Whether a name of the folder matches the pattern.
bool AnyMatches(const FileLocation& folder, UText pattern) {
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::DownloadArea, folder, loop, pattern);
  return loop.HasCurrent();
}

bool EntryExists(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.kind != FileStatus::Absent;
}

// The class name of a failure without the length digits of its encoded form.
std::string FailureClassName(const std::exception& failure) {
  const char* encoded = typeid(failure).name();
  if (*encoded == '*') ++encoded;
  while (*encoded >= '0' && *encoded <= '9') ++encoded;
  return encoded;
}

// Never destroyed: a job may still trace while the agent exits.
RecursiveMutex& TraceMutex() {
  static auto* mutex = new RecursiveMutex;
  return *mutex;
}

class JobTrace : public CaBundleTrace {
 public:
  void Trace(UText line) override { WriteJobTrace(line); }
};

ThrottleRequest SnapshotThrottle() {
  ThrottleRequest throttle;
  throttle.bytesPerSecond = DownloadSettings::LimitBytesPerSecond();
  throttle.throttleGroup = DownloadSettings::ThrottleGroup();
  throttle.dynamicEnabled = DownloadSettings::DynamicThrottleEnabled();
  throttle.dynamicMax = DownloadSettings::DynamicThrottleMaximum();
  throttle.dynamicMin = DownloadSettings::DynamicThrottleMinimum();
  throttle.dynamicPercentage = DownloadSettings::DynamicThrottlePercentage();
  return throttle;
}

}  // namespace

// The folder's names as its scan compares them, read once per run: a folder scan per item
// would make a job of many items quadratic. The names this thread makes (content, "_tmp",
// "_hash" and the outcome files) never match a search pattern, and the manager places what is
// present before the job starts. A name seen here is confirmed by the folder scan itself.
class JobFolderNames {
 public:
  explicit JobFolderNames(const FileLocation& folder) {
    const auto visit = [this, &folder](const FileEntry& entry) {
      if (folder.IsBinary() || !entry.location.IsBinary()) {
        names_.push_back(folder.IsBinary() ? entry.location.Name().Key().ToStdString() : entry.location.Name().text);
        return;
      }
      // The scan itself decides what an undecodable name means.
      complete_ = false;
    };
    if (StoredDoor::Names(StoredRow::DownloadArea, folder)) {
      StoredDoor::Walk(StoredRow::DownloadArea, folder, [&visit](const FileEntry& entry, const std::string&) { visit(entry); },
                       true);
      return;
    }
    // A job given a folder of its caller's own, outside the download area.
    UnixPlatform::FileLoop loop;
    ComputerFiles::OpenListing(folder, loop, UText(), true, true);
    for (; loop.HasCurrent(); loop.Advance()) visit(loop.Current());
  }
  // False only when no name of the folder can match.
  bool MayMatch(UText pattern) const {
    if (!complete_) return true;
    for (const std::string& name : names_)
      if (Wildcard::Matches(pattern, UText(name))) return true;
    return false;
  }

 private:
  std::vector<std::string> names_;
  bool complete_ = true;
};

void WriteJobTrace(UText text) {
  ScopedRecursiveLock lock(TraceMutex());
  try {
    std::string path;
    if (!ClientSettings::ReadTextSetting(UText("_TVKClient_JobThread_DebugOutPath"), path) || path.empty()) return;
    std::string line =
        FormatMicrosecondsAsDateTimeText(CurrentTimeValue(), LocalTimeZoneOffset()).Text().ToStdString();
    line += " -- ";
    line.append(text.begin, text.Length());
    line += "\n";
    // The administrator's file, wherever the setting names it.
    UnixPlatform::FileWritingPath trace;
    ActionPaths::OpenForWriting(FileLocation(path), trace, UnixPlatform::FileWritingPath::Mode::OpenOrCreate);
    if (::lseek(trace.descriptor, 0, SEEK_END) >= 0) WriteAllRetryingEintr(trace.descriptor, line.data(), line.size());
  } catch (const std::exception&) {
    // The trace is a debugging aid: a full disk or a bad path must not end a download.
  }
}

void WriteFailedFile(const FileLocation& folder, UText text) {
  try {
    WriteBytes(FileLocation(folder, UText("failed")), text, true);
  } catch (const std::exception&) {
    // The manager reads a missing "failed" as a job still to be tried; nothing better to do.
  }
}

void WriteLastFailureFile(const FileLocation& folder, UText text) {
  try {
    WriteBytes(FileLocation(folder, UText("lastFailure")), text, false);
  } catch (const std::exception&) {
    // Only shown to the user; the retry record carries the decision.
  }
}

ClientJobThread::ClientJobThread(std::uint64_t actionId, const DownloadList& items, const FileLocation& folder,
                                 const DownloadJobOptions& options, const ClientDownloadPluginManager* plugins)
    : JobThread(actionId, folder),
      items_(items),
      request_(options.request),
      retryTracking_(options.retryTracking),
      diskChecks_(options.diskChecks),
      diskLimit_(options.diskLimit),
      minimumFree_(options.minimumFree),
      handler_(options.purgeList),
      plugins_(plugins),
      relaySettings_(request_.connection) {
  // A provider's sources are outside servers reached without proxy, always over TLS with the
  // client's certificate.
  providerSettings_.certificates = request_.connection.certificates;
  ConnectionSecurityOptions& security = providerSettings_.certificates.options;
  security.forceTLS = 1;
  security.clientAuthStrict = 1;
  security.clientAuth = 1;
}

ClientJobThread::~ClientJobThread() { CloseFiles(); }

std::uint64_t ClientJobThread::BytesWritten() const {
  return handler_.IsFinished() ? 0 : handler_.BytesWritten();
}

void ClientJobThread::RequestPause() {
  handler_.RequestPause();
  JobThread::RequestPause();
}

void ClientJobThread::RequestCancel() {
  handler_.RequestCancel();
  JobThread::RequestCancel();
}

std::string ClientJobThread::FolderName() const { return Folder().Name().text; }

void ClientJobThread::Run() {
  try {
    RunItems();
  } catch (const HttpHandlerKilled&) {
    WriteJobTrace(UText("HttpHandlerKilled"));
    RemoveFolderIfCancelled();
  } catch (const HttpHandlerCANCEL&) {
    WriteJobTrace(FormatText(UText("Canceled on progress download (Action {id}): HttpHandlerCANCEL"),
                             UText(std::to_string(ActionId())))
                      .AsUText());
    RemoveFolderIfCancelled();
  } catch (const DownloadPluginCanceled&) {
    WriteJobTrace(UText("ClientDownloadPluginCanceled"));
    RemoveFolderIfCancelled();
  } catch (const FileIOError& failure) {
    CloseFiles();
    WriteFailedFile(Folder(), UText(FailureClassName(failure)));
    RemoveFolderIfCancelled();
  } catch (const BadFileNameError& failure) {
    CloseFiles();
    WriteFailedFile(Folder(), UText(FailureClassName(failure)));
    RemoveFolderIfCancelled();
  }
  CloseFiles();
}

void ClientJobThread::RemoveFolderIfCancelled() {
  CloseFiles();
  if (StopWord().load() != Cancel) return;
  const FileLocation storage = DownloadSettings::StorageFolder();
  if (storage.IsEmpty()) return;
  try {
    // Only the action's folder of the download area, never a link followed out of it.
    StoredDoor::Delete(StoredRow::DownloadArea, Folder());
  } catch (const std::exception&) {
    WriteJobTrace(FormatText(UText("Unable to remove the download folder {f}"), UText(Folder().Text())).AsUText());
  }
}

void ClientJobThread::RunItems() {
  // The bundle target is a new file of this run, removed when the run ends: a fixed name in a
  // shared folder could be planted (a link would make the agent write into another file).
  const SharedTemporaryFile bundleTarget;
  const JobFolderNames names(Folder());
  bool trustSet = false;
  for (std::uint32_t i = 0; i < items_.Count(); ++i)
    if (FetchItem(i, bundleTarget.Location(), names, trustSet) == ItemEnd::EndRun) return;
}

bool ClientJobThread::MoreToFetchAfter(std::uint32_t index) const {
  for (std::uint32_t i = index + 1; i < items_.Count(); ++i)
    if (items_.At(i).active && !items_.At(i).alreadyPlaced) return true;
  return false;
}

ClientJobThread::ItemEnd ClientJobThread::FetchItem(std::uint32_t index, const FileLocation& bundleTarget,
                                                    const JobFolderNames& names, bool& trustSet) {
  const DownloadItem& item = items_.At(index);
  if (!item.active || item.alreadyPlaced) return ItemEnd::Next;

  AutoUString<UTF8> retry;
  AutoUString<UTF8> failure{UText(kNoSource)};
  std::string urlError;
  bool doNotCount = false;
  const AutoUString<UTF8> contentName = item.ContentFileName();
  const FileLocation content = FileLocation::ChildNamed(Folder(), contentName.AsUText());
  const AutoUString<UTF8> pattern = item.SearchPattern();
  const bool present = EntryExists(content) || (names.MayMatch(pattern.AsUText()) &&
                                                AnyMatches(Folder(), pattern.AsUText()));
  if (present) {
    failure.Reset();
  } else if (!FetchWithPlugin(item, contentName.AsUText(), retry, failure)) {
    FetchWithHttp(item, contentName.AsUText(), bundleTarget, trustSet, retry, failure, urlError, doNotCount);
  }

  if (!retry.IsEmpty()) {
    WriteJobTrace(FormatText(UText("Retrying (action {name}): {msg}"), UText(FolderName()), retry).AsUText());
    RecordRetry(retry.AsUText(), doNotCount, item.url.AsUText());
    return ItemEnd::EndRun;
  }
  if (!failure.IsEmpty()) {
    const UText shown = urlError.empty() ? failure.AsUText() : UText(urlError);
    WriteJobTrace(FormatText(UText("Failure (action {name}): {msg}"), UText(FolderName()), shown).AsUText());
    WriteFailedFile(Folder(), failure.AsUText());
    return ItemEnd::EndRun;
  }
  // The marker is due once nothing later is left to fetch; an item already placed needs no
  // transfer, so it must not hold the marker back.
  if (!MoreToFetchAfter(index)) {
    ClearRetry();
    if (WriteBytes(FileLocation(Folder(), UText("0")), UText("A"), false))
      SetDone();
    else
      WriteFailedFile(Folder(), UText("Unable to write success file."));
  }
  return ItemEnd::Next;
}

bool ClientJobThread::FetchWithPlugin(const DownloadItem& item, UText contentName, AutoUString<UTF8>& retry,
                                      AutoUString<UTF8>& failure) {
  if (!plugins_ || !plugins_->FindPlugin(item.url.AsUText())) return false;
  if (request_.decision.provider) return false;
  std::string hashUrl;
  if (!request_.decision.ExpandHashUrl(hashUrl, item.hashValue.AsUText(), item.hashAlgorithm.AsUText())) return false;
  try {
    plugins_->Download(item, UText(hashUrl), Folder(), contentName, &StopWord(),
                       [](UText line) { WriteJobTrace(line); });
    ClearRetry();
    retry.Reset();
    failure.Reset();
  } catch (const DownloadPluginCanceled&) {
    throw;
  } catch (...) {
    AutoUString<UTF8> retryText;
    AutoUString<UTF8> failureText;
    ClassifyPluginException(retryText, failureText);
    retry = retryText;
    failure = failureText;
  }
  return true;
}

void ClientJobThread::FetchWithHttp(const DownloadItem& item, UText contentName, const FileLocation& bundleTarget,
                                    bool& trustSet, AutoUString<UTF8>& retry, AutoUString<UTF8>& failure,
                                    std::string& urlError, bool& doNotCount) {
  DownloadDecision& decision = request_.decision;
  decision.ClearFlag();
  bool providerBusy = false;
  for (;;) {
    std::string url;
    bool fromProvider = false;
    if (!decision.BuildRelayDownloadUrl(url, item.numbered, contentName, item.url.AsUText(), item.hashValue.AsUText(),
                                        item.hashAlgorithm.AsUText(), fromProvider, urlError)) {
      doNotCount = providerBusy;
      return;
    }
    const DiskLimits limits{diskChecks_, diskLimit_, minimumFree_};
    if (fromProvider)
      handler_.Setup(item, UText(url), Folder(), contentName, 0, ThrottleRequest(), limits);
    else
      handler_.Setup(item, UText(url), Folder(), contentName, item.ordinal, SnapshotThrottle(), limits);
    if (!handler_.PrepareResume()) {
      retry.Reset();
      failure.Reset();
      return;
    }
    handler_.SetSizeRecordFile(FileLocation(Folder(), UText("pending")));
    const bool direct = decision.CanDownloadDirect(item.url.AsUText());
    SetDirectDownload(direct);
    try {
      std::string line = "Download debug Http request for " + url;
      if (direct && !fromProvider) {
        line += " (direct download)";
        if (!trustSet) {
          trustSet = true;
          // The trust goes with this job's own settings: another job's bundle or untrusted
          // flag never reaches these transfers.
          if (request_.untrustedSites) {
            WriteJobTrace(UText("Download from untrusted sites enabled"));
            relaySettings_.SetDownloadTrust(FileLocation(), true);
          } else {
            const FileLocation bundle = BuildCaBundle(bundleTarget);
            WriteJobTrace(FormatText(UText("caCert path: {path}"), UText(bundle.Text())).AsUText());
            relaySettings_.SetDownloadTrust(bundle, false);
          }
        }
      }
      WriteJobTrace(UText(line));
      handler_.Transfer(fromProvider ? providerSettings_ : relaySettings_, DownloadSettings::InactivityTimeout(),
                        direct && !fromProvider);
      if (!handler_.IsFinished()) throw HttpRestartableBadContent();
      diskLimit_ = diskLimit_ + handler_.BytesPurged() - handler_.BytesWritten();
      ClearRetry();
      retry.Reset();
      failure.Reset();
      return;
    } catch (...) {
      AutoUString<UTF8> retryText;
      AutoUString<UTF8> failureText;
      ClassifyTransferException(retryText, failureText);
      retry = retryText;
      failure = failureText;
    }
    if (fromProvider) {
      if (retry.AsUText().View() == "HttpRestartableServerBusy") {
        providerBusy = true;
      } else {
        if (decision.provider) decision.provider->ReportFailedUrl(UText(url), item.hashValue.AsUText());
        // A peer that fails (gone, refusing, cut off mid-way) fails the job: the action manager
        // then hands the action's downloads to the relay instead of asking the same peer again.
        if (!retry.IsEmpty()) RecordRetry(retry.AsUText(), false, item.url.AsUText());
        if (failure.IsEmpty()) failure = retry;
        retry.Reset();
        return;
      }
    }
  }
}

void ClientJobThread::ClearRetry() {
  try {
    DownloadRetryRecord(Folder()).Delete();
  } catch (const std::exception&) {
    // A record that cannot be removed is read again next time; the job itself went well.
  }
}

void ClientJobThread::RecordRetry(UText text, bool doNotCount, UText url) {
  if (!retryTracking_) return;
  const FileLocation folder = Folder();
  DownloadRetryRecord record(folder);
  record.Load();
  const std::uint32_t limit = DownloadSettings::RetryLimit();
  bool counts = record.failureCount < limit;
  if (!counts && DownloadSettings::DirectRecovery() && request_.decision.CanDownloadDirect(url) &&
      request_.decision.recoveryAttempts < limit && record.previousFailureCount < limit) {
    record.previousFailureCount = record.failureCount;
    record.failureCount = 0;
    counts = true;
  }
  if (!counts) {
    WriteJobTrace(FormatText(UText("Failing (action {name}) after {n} retries."), UText(FolderName()),
                             UText(std::to_string(record.failureCount)))
                      .AsUText());
    WriteFailedFile(folder, text);
    return;
  }
  WriteLastFailureFile(folder, text);
  if (!doNotCount) ++record.failureCount;
  record.lastFailureMinute = CurrentLocalMinute();
  record.Save();
}

FileLocation ClientJobThread::BuildCaBundle(const FileLocation& target) const {
  JobTrace trace;
  return BuildDownloadCABundle(target, request_.caSources, &trace);
}
