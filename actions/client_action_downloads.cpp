// The agent's download manager, peer sharing and clocks behind the download step.
#include "actions/client_action_downloads.h"

#include <openssl/rand.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "actions/action_commands.h"
#include "actions/downloads/download_manager.h"
#include "actions/downloads/download_request.h"
#include "actions/downloads/ombrel_download_provider.h"
#include "actions/downloads/itemized_download_request.h"
#include "actions/ombrel_download_preparation.h"
#include "actions/script/mirror_download_parser.h"
#include "actions/script/present_downloads.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/server_version_gates.h"
#include "agent/peers/ombrel.h"
#include "crypto/openssl/openssl_error.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_status.h"
#include "platform/threads/interruptor.h"
#include "sites/site.h"

namespace {

// The bytes of every file below `folder`; 0 when it is not there.
std::uint64_t FolderBytes(const FileLocation& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::uint64_t total = 0;
  for (fs::recursive_directory_iterator it(folder.NativePath(), error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error)) total += it->file_size(error);
  }
  return total;
}

// The plain walk: every condition true, nothing evaluated.
bool PlainDownloadList(ActionWorkingRecord& record, DownloadList& items, bool& hasPrefetch) {
  MirrorDownloadActionParser parser(ActionCommands::Table());
  VersionComponents required;
  return MirrorDownloadActionParser::CollectDownloads(parser, UText(record.script), items, required, hasPrefetch,
                                                      record.actionId, true, nullptr, 0, false,
                                                      UText(record.downloadFolderName));
}

}  // namespace

bool ClientDownloadAvailability::DownloadQueueBusy() { return manager_.IsBusy(); }
bool ClientDownloadAvailability::PeerSharingEnabled() { return ombrel_.Enabled(); }
bool ClientDownloadAvailability::PeerCheckActionDownloads(std::uint64_t id) { return ombrel_.CheckActionDownloads(id); }
bool ClientDownloadAvailability::PeerIsActionDownloadPending(std::uint64_t id) {
  return ombrel_.IsActionDownloadPending(id);
}
bool ClientDownloadAvailability::PeerIsActionDownloadNotState1(std::uint64_t id) {
  return ombrel_.IsActionDownloadNotState1(id);
}
bool ClientDownloadAvailability::PeerPrepareActionDownload(std::uint64_t id, const DownloadList& downloads) {
  OmbrelCoreTables tables(ombrel_);
  return OmbrelDownloadPreparation(tables).PrepareActionDownload(id, downloads);
}
std::uint32_t ClientDownloadAvailability::PeerActionDownloadState(std::uint64_t id) {
  return ombrel_.GetActionDownloadState(id);
}

bool ClientDownloadAvailability::DecideDirect(std::uint64_t id, const DownloadList& downloads, bool byUrl,
                                              std::uint32_t& status) {
  decidedId_ = id;
  DownloadDecision& decision = decided_;
  decision.Reset();
  if (byUrl) {
    std::vector<std::string> urls;
    for (std::uint32_t i = 0; i < downloads.Count(); ++i) urls.push_back(downloads.At(i).url.AsUText().ToStdString());
    return ShouldDownloadDirect(id, decision, urls, &status);
  }
  ItemizedDownloadList records;
  for (std::uint32_t i = 0; i < downloads.Count(); ++i) {
    const DownloadItem& item = downloads.At(i);
    if (!item.active) break;
    ItemizedDownloadRecord record;
    record.url = item.url.AsUText().ToStdString();
    record.hashValue = item.hashValue.AsUText().ToStdString();
    record.hashAlgorithm = item.hashAlgorithm.AsUText().ToStdString();
    item.ParseSize(record.size);
    record.numbered = item.numbered;
    record.ordinal = static_cast<std::uint32_t>(item.ordinal);
    records.push_back(std::move(record));
  }
  return DecideDownloadDirect(id, decision, records, &status);
}

DownloadDecision ClientDownloadAvailability::DecisionFor(std::uint64_t id) const {
  return decidedId_ == id ? decided_ : DownloadDecision();
}

ClientActionDownloadServices::ClientActionDownloadServices(ClientDownloadManager& manager, Ombrel& ombrel,
                                                           ContentHooks hooks)
    : manager_(manager), ombrel_(ombrel), hooks_(std::move(hooks)), availability_(manager, ombrel) {}

void ClientActionDownloadServices::ParseDownloadCommands(ActionWorkingRecord& record, ActionEntry& entry) {
  bool hasPrefetch = false;
  if (hooks_.buildList) {
    DownloadList scratch;
    entry.hasDownloads = PlainDownloadList(record, scratch, hasPrefetch);
  } else {
    // The plain walk's list is the one the step builds next: it is kept for it.
    if (!entry.downloadItems) entry.downloadItems = std::make_unique<DownloadList>();
    entry.hasDownloads = PlainDownloadList(record, *entry.downloadItems, hasPrefetch);
    walked_ = entry.downloadItems.get();
    walkedScript_ = record.script;
  }
  entry.hasPrefetchList = hasPrefetch;
}

bool ClientActionDownloadServices::VerifySignatureForDownloads(ActionWorkingRecord& record) {
  const std::string& text = record.signedText.empty() ? record.script : record.signedText;
  const bool verified = hooks_.verifySignature ? hooks_.verifySignature(record)
                                               : Site::VerifyActionSignature(record.site, UText(text), record.signerName);
  // No list is built for an action that fails.
  if (!verified) walked_ = nullptr;
  return verified;
}

bool ClientActionDownloadServices::BuildDownloadList(ActionWorkingRecord& record, ActionEntry& entry,
                                                     DownloadList& items) {
  if (hooks_.buildList) return hooks_.buildList(record, entry, items);
  DownloadList* const walked = std::exchange(walked_, nullptr);
  if (walked != &items || walkedScript_ != record.script) {
    bool hasPrefetch = false;
    PlainDownloadList(record, items, hasPrefetch);
  }
  // What a finished job left in the action's folder is verified and given the names the
  // script uses, in its "named" folder, from where the taken action moves it.
  const FileLocation folder = manager_.ActionFolder(record.actionId, UText(record.downloadFolderName));
  if (items.Count() != 0 && ExistsWithoutFollowing(folder)) {
    Interruptor uninterrupted;
    PlacePresentDownloads(items, folder, FileLocation(folder, UText("named")), uninterrupted);
  }
  return true;
}

bool ClientActionDownloadServices::RelayMatchesSeekList() {
  return RelaySelectionTriggers::Instance().CurrentRelayMatchesSeekList();
}

// Entries still pending in the cache index wait while the server or the relay predates 7.2.
bool ClientActionDownloadServices::PendingOnOldServers(ActionWorkingRecord& record) {
  return CacheHasEntries(record) && !ServersSupportVersion7_2();
}

DownloadJobState ClientActionDownloadServices::QueryJobState(const ActionKey&, ActionWorkingRecord& record,
                                                             const DownloadList&, std::int32_t, bool,
                                                             std::uint32_t& retryMinutes) {
  std::uint32_t count = 0;
  // The folder states and the job states share their codes 0 to 8.
  return static_cast<DownloadJobState>(
      manager_.CheckDownloadStatus(record.actionId, UText(record.downloadFolderName), retryMinutes, count, false));
}

void ClientActionDownloadServices::PrepareActionFolder(ActionWorkingRecord& record, const DownloadList&) {
  const FileLocation folder = manager_.ActionFolder(record.actionId, UText(record.downloadFolderName));
  CreateDirectoryRecursive(FileLocation(folder, UText("named")));
}

bool ClientActionDownloadServices::DownloadsMayBeFetched(std::uint64_t actionId, const DownloadList& items) {
  return ActionManager::CheckActionDownloads(actionId, items, availability_);
}

std::uint64_t ClientActionDownloadServices::ActionFolderSize(ActionWorkingRecord& record) {
  return FolderBytes(manager_.ActionFolder(record.actionId, UText(record.downloadFolderName)));
}

std::uint64_t ClientActionDownloadServices::SiteDownloadFolderSize(ActionWorkingRecord& record) {
  const FileLocation& root = manager_.DownloadFolder();
  return FolderBytes(record.downloadFolderName.empty() ? root
                                                       : FileLocation(root, UText(record.downloadFolderName)));
}

namespace {

// Jobs outlive the services that start them: the provider lasts as long as its manager (main
// thread only).
DownloadUrlProvider& PeerUrls(Ombrel& ombrel) {
  static std::map<Ombrel*, std::unique_ptr<OmbrelDownloadUrlProvider>> providers;
  std::unique_ptr<OmbrelDownloadUrlProvider>& provider = providers[&ombrel];
  if (!provider) provider = std::make_unique<OmbrelDownloadUrlProvider>(ombrel.DownloadConfiguration());
  return *provider;
}

}  // namespace

DownloadJobState ClientActionDownloadServices::SubmitJob(const ActionKey&, ActionWorkingRecord& record,
                                                         const DownloadList& items, std::uint64_t availableBytes,
                                                         std::uint64_t minimumFreeBytes, std::int32_t, bool,
                                                         std::vector<std::string>& urls) {
  DownloadJobOptions options;
  options.request = DownloadRequest::FromClientSettings(availability_.DecisionFor(record.actionId));
  // A job of an action whose files peers share asks Ombrel for a peer first; others never do.
  if (ombrel_.Enabled() && ombrel_.GetActionDownloadState(record.actionId) != 0)
    options.request.decision.provider = &PeerUrls(ombrel_);
  options.diskChecks = true;
  options.diskLimit = availableBytes;
  options.minimumFree = minimumFreeBytes;
  const DownloadStartResult result =
      manager_.StartDownload(record.actionId, UText(record.downloadFolderName), items, options);
  for (std::uint32_t i = 0; i < items.Count(); ++i) urls.push_back(items.At(i).url.AsUText().ToStdString());
  switch (result) {
    case DownloadStartResult::Started: return DownloadJobState::JobInProgress;
    case DownloadStartResult::NoFreeSlot: return DownloadJobState::Busy;
    default: return DownloadJobState::ConfigurationError;
  }
}

void ClientActionDownloadServices::DeleteActionDownloadFolder(ActionWorkingRecord& record) {
  manager_.RemoveActionDownloads(record.actionId, UText(record.downloadFolderName));
}

void ClientActionDownloadServices::CancelJob(ActionWorkingRecord& record) {
  manager_.RemoveActionDownloads(record.actionId, UText(record.downloadFolderName));
}

bool ClientActionDownloadServices::PeerHasDownloadEntry(std::uint64_t id) {
  return ombrel_.IsActionDownloadPending(id) || ombrel_.IsActionDownloadInProgress(id);
}
bool ClientActionDownloadServices::PeerDownloadInProgress(std::uint64_t id) {
  return ombrel_.IsActionDownloadInProgress(id);
}
bool ClientActionDownloadServices::PeerIsPassive() { return ombrel_.Passive(); }
bool ClientActionDownloadServices::PeerTryIncrementDownloadCount(std::uint64_t id) {
  return ombrel_.TryIncrementActionDownloadCount(id);
}
void ClientActionDownloadServices::PeerResetActionDownloads(std::uint64_t id) { ombrel_.ResetActionDownloads(id); }
void ClientActionDownloadServices::PeerSetDownloadState(std::uint64_t id, std::uint32_t state) {
  ombrel_.SetActionDownloadState(id, state);
}
void ClientActionDownloadServices::PeerFallBackToRelay(std::uint64_t id) {
  ombrel_.LogFallbackToRelay(id);
  ombrel_.ResetAction(id);
}

bool ClientActionDownloadServices::PeerSettlingDownloads(std::uint64_t id) {
  if (!ombrel_.Enabled()) return false;
  const std::uint32_t state = ombrel_.GetActionDownloadState(id);
  return state == 1 || state == 3;
}

std::uint32_t ClientActionDownloadServices::Random32() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw RAND_bytesFailed();
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::int64_t ClientActionDownloadServices::ApparentServerTime() {
  return ClockShiftTracker::Instance().ApparentServerTime();
}
