// The agent's download manager, peer sharing and clocks behind the download step.
#include "actions/client_action_downloads.h"

#include <openssl/rand.h>

#include <map>
#include <memory>
#include <utility>

#include "actions/action_commands.h"
#include "actions/action_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/downloads/download_manager.h"
#include "actions/downloads/download_request.h"
#include "actions/downloads/download_settings.h"
#include "actions/downloads/hash_verify_acceleration.h"
#include "actions/downloads/itemized_download_request.h"
#include "actions/downloads/ombrel_download_provider.h"
#include "actions/ombrel_download_preparation.h"
#include "actions/script/action_parameter_table.h"
#include "actions/script/client_mirror_download_parser.h"
#include "actions/script/mirror_download_parser.h"
#include "actions/script/prefix_set.h"
#include "agent/core/client_options.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/server_version_gates.h"
#include "agent/peers/ombrel.h"
#include "crypto/openssl/openssl_error.h"
#include "http/client/stop_functors.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "settings/client_option_table.h"
#include "sites/content/advice_list.h"
#include "sites/site.h"

namespace {

// The bytes of every regular file below `folder` of the download area, never through a link to a
// folder; 0 when it is not there.
std::uint64_t FolderBytes(const FileLocation& folder) {
  std::uint64_t total = 0;
  StoredDoor::Walk(
      StoredRow::DownloadArea, folder,
      [&total](const FileEntry& entry, const std::string&) {
        if (entry.status.kind == FileStatus::Plain && entry.status.ShowsFolder())
          total += FolderBytes(entry.location);
        else if (entry.status.ShowsRegularFile())
          total += static_cast<std::uint64_t>(entry.status.target.st_size);
      },
      true);
  return total;
}

// No unknown command is passed over: a line that is no command ends either walk with
// UnknownCommand, so the action fails before any of its lines runs.
std::unique_ptr<TextMapHolder> NoToleratedPrefixes() { return TextMapHolder::Create(); }

// The plain walk: every condition true, nothing evaluated, no action of its own.
bool PlainDownloadList(ActionWorkingRecord& record, DownloadList& items, bool& hasPrefetch) {
  MirrorDownloadActionParser parser(ActionCommands::Table());
  VersionComponents required;
  const std::unique_ptr<TextMapHolder> tolerated = NoToleratedPrefixes();
  return MirrorDownloadActionParser::CollectDownloads(parser, UText(record.script), items, required, hasPrefetch, 0,
                                                      true, tolerated.get(), 0, false,
                                                      UText(record.downloadFolderName));
}

// The recovery attempts the direct-on-fail rule gave an action's downloads, kept across the
// passes (each pass makes its decision anew): a later pass that finds a relay holding the files
// takes it as the recovery source. Only actions still loaded keep theirs.
std::map<std::uint64_t, std::uint32_t>& CarriedRecoveryAttempts() {
  static std::map<std::uint64_t, std::uint32_t> attempts;
  return attempts;
}

void CarryRecoveryAttempts(std::uint64_t id, const DownloadDecision& decision) {
  std::map<std::uint64_t, std::uint32_t>& carried = CarriedRecoveryAttempts();
  for (auto it = carried.begin(); it != carried.end();)
    it = it->first != id && !IsActionPresent(it->first) ? carried.erase(it) : std::next(it);
  if (decision.recoveryAttempts != 0)
    carried[id] = decision.recoveryAttempts;
  else
    carried.erase(id);
}

}  // namespace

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
  const auto carried = CarriedRecoveryAttempts().find(id);
  if (carried != CarriedRecoveryAttempts().end()) decision.recoveryAttempts = carried->second;
  // The options that let every URL, or the URLs of the listed hosts, be fetched directly.
  decision.directEnabled = ClientSettings::GetDownloadDirect() ? 1 : 0;
  decision.directDomainList = ClientSettings::GetDownloadDirectDomainlist();
  const bool decided = Decide(id, downloads, byUrl, status);
  CarryRecoveryAttempts(id, decision);
  return decided;
}

bool ClientDownloadAvailability::Decide(std::uint64_t id, const DownloadList& downloads, bool byUrl,
                                        std::uint32_t& status) {
  DownloadDecision& decision = decided_;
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

ClientActionDownloadServices::ClientActionDownloadServices(ClientDownloadManager& manager, Ombrel& ombrel)
    : manager_(manager), ombrel_(ombrel), availability_(manager, ombrel) {}

void ClientActionDownloadServices::ParseDownloadCommands(ActionWorkingRecord& record, ActionEntry& entry) {
  bool hasPrefetch = false;
  DownloadList scratch;
  entry.hasDownloads = PlainDownloadList(record, scratch, hasPrefetch);
  entry.hasPrefetchList = hasPrefetch;
}

bool ClientActionDownloadServices::VerifySignatureForDownloads(ActionWorkingRecord& record) {
  const std::string& text = record.signedText.empty() ? record.script : record.signedText;
  return Site::VerifyActionSignature(record.site, UText(text), record.signerName);
}

// The real walk: conditions and substitutions answered in the action's own context (the content
// list's evaluation position is the action's while the download step runs), parameters defined,
// and the files already in the action's folder verified and placed under their names.
bool ClientActionDownloadServices::BuildDownloadList(ActionWorkingRecord& record, ActionEntry&, DownloadList& items,
                                                     std::int32_t hashMode) {
  InspectorContext* context = AdviceListHooks::Instance().EvaluationContext();
  if (record.downloadFolderName.empty() || !context) return false;
  if (!record.parameters) record.parameters = std::make_shared<ActionParameterTable>();
  const FileLocation folder = manager_.ActionFolder(record.actionId, UText(record.downloadFolderName));
  // Files present are placed into "named", which a job's folder may not have yet.
  if (ShowsFolder(folder)) StoredDoor::MakeFolders(StoredRow::DownloadArea, FileLocation(folder, UText("named")));
  ClientCollectionHooks hooks = ClientCollectionHooksFromOptions();
  hooks.modes = &EvaluationResourceModes();
  hooks.prepareDownloads = [this](UText folderName, std::uint64_t actionId, DownloadList& list) {
    manager_.PrepareActionDownloads(folderName, actionId, list);
  };
  ClientInterruptor interruptor;
  ClientMirrorDownloadActionParser parser(ActionCommands::Table(), *record.parameters, *context, folder, interruptor,
                                          std::move(hooks));
  const ActionParameterTable* const before = ActionManager::State().evaluatedParameters;
  ActionManager::State().evaluatedParameters = record.parameters.get();
  // The script's own "parameter" lines count only for this walk: the action adds them again when
  // its commands run.
  record.parameters->SetMark();
  struct Restore {
    const ActionParameterTable* before;
    ActionParameterTable& walked;
    ~Restore() {
      walked.TruncateToMark();
      ActionManager::State().evaluatedParameters = before;
    }
  } restore{before, *record.parameters};
  VersionComponents required;
  bool hasPrefetch = false;
  const std::unique_ptr<TextMapHolder> tolerated = NoToleratedPrefixes();
  // The hash mode speeds up the verification of the files already present as it does the job's.
  MirrorDownloadActionParser::CollectDownloads(parser, UText(record.script), items, required, hasPrefetch,
                                               record.actionId, false, tolerated.get(),
                                               static_cast<std::uint32_t>(hashMode), false,
                                               UText(record.downloadFolderName));
  return true;
}

bool ClientActionDownloadServices::RelayMatchesSeekList() {
  return RelaySelectionTriggers::Instance().CurrentRelayMatchesSeekList();
}

// Entries still pending in the cache index wait while the server or the relay predates 7.2.
bool ClientActionDownloadServices::PendingOnOldServers(ActionWorkingRecord& record) {
  return record.cacheIndex.pending != 0 && !ServersSupportVersion7_2();
}

// A finished job's files are verified again here: a file that no longer matches its digest
// fails the job with a hash mismatch.
DownloadJobState ClientActionDownloadServices::QueryJobState(const ActionKey&, ActionWorkingRecord& record,
                                                             const DownloadList& items, std::int32_t hashMode, bool,
                                                             std::uint32_t& retryMinutes) {
  DownloadList list(items);
  DownloadVerifyFailure failure;
  std::uint32_t count = 0;
  // The retry test below, and the job that may start next, read the settings as they are now.
  HandDownloadSettings();
  // A job that failed on a transient error waits out its retry interval, with or without direct
  // recovery: skipping the test would spend the whole retry limit within seconds of a relay's
  // bad minute.
  constexpr bool kSkipRetry = false;
  // The folder states and the job states share their codes 0 to 9.
  return static_cast<DownloadJobState>(manager_.VerifyActionDownloads(
      record.actionId, UText(record.downloadFolderName), list, retryMinutes, failure, kSkipRetry, hashMode, count));
}

void ClientActionDownloadServices::PrepareActionFolder(ActionWorkingRecord& record, const DownloadList& items) {
  const FileLocation folder = manager_.ActionFolder(record.actionId, UText(record.downloadFolderName));
  // A folder of the area that takes no write is told once by the door, until one there works.
  StoredDoor::MakeFolders(StoredRow::DownloadArea, FileLocation(folder, UText("named")));
  // The list is registered as the action's cache index; what the walk placed is not pending.
  record.cacheIndex = {};
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    const DownloadItem& item = items.At(i);
    if (!item.active) continue;
    ++record.cacheIndex.entries;
    if (!item.alreadyPlaced && !item.placed) ++record.cacheIndex.pending;
  }
}

bool ClientActionDownloadServices::CacheHasEntries(ActionWorkingRecord& record) {
  return record.cacheIndex.entries != 0;
}

bool ClientDownloadManagerServices::IsActionPresent(std::uint64_t actionId) { return ::IsActionPresent(actionId); }

void ClientDownloadManagerServices::RequestAgentStop(std::uint32_t reason) {
  ControlManager::Instance().RequestStop(static_cast<std::int32_t>(reason));
}

void ClientActionDownloadServices::HandDownloadSettings() {
  DownloadSettings::RefreshFromClientSettings();
  // A single file below this size may take the express slot while the list slot is busy.
  DownloadManager::SetExpressThreshold(ClientSettings::GetDownloadChannelThreshold());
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
                                                         std::uint64_t minimumFreeBytes, std::int32_t hashMode, bool,
                                                         std::vector<std::string>& urls) {
  DownloadJobOptions options;
  options.request = DownloadRequest::FromClientSettings(availability_.DecisionFor(record.actionId));
  // A job of an action whose files peers share asks Ombrel for a peer first; others never do.
  if (ombrel_.Enabled() && ombrel_.GetActionDownloadState(record.actionId) != 0)
    options.request.decision.provider = &PeerUrls(ombrel_);
  options.diskChecks = true;
  options.diskLimit = availableBytes;
  options.minimumFree = minimumFreeBytes;
  const DownloadStatus result =
      manager_.StartActionDownloads(record.actionId, UText(record.downloadFolderName), items, options, hashMode);
  for (std::uint32_t i = 0; i < items.Count(); ++i) urls.push_back(items.At(i).url.AsUText().ToStdString());
  switch (result) {
    case DownloadStatus::Downloading: return DownloadJobState::JobInProgress;
    case DownloadStatus::Downloaded: return DownloadJobState::JobReady;
    case DownloadStatus::NoFreeSlot: return DownloadJobState::Busy;
    default: return DownloadJobState::ConfigurationError;
  }
}

void ClientActionDownloadServices::DeleteActionDownloadFolder(ActionWorkingRecord& record) {
  manager_.RemoveActionDownloads(record.actionId, UText(record.downloadFolderName));
}

// The action fails: its job, its folder and its progress go.
void ClientActionDownloadServices::CancelJob(ActionWorkingRecord& record) {
  manager_.ForgetActionDownloads(record.actionId, UText(record.downloadFolderName));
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
bool ClientActionDownloadServices::PeerMarkDownloadFailed(std::uint64_t id) {
  // Only a failure of a file a peer held goes back to the relay, once: marking the action failed
  // keeps it from being shared again, so a later failure fails it.
  return ombrel_.MarkPeerDownloadFailed(id);
}
void ClientActionDownloadServices::PeerFallBackToRelay(std::uint64_t id) {
  ombrel_.LogFallbackToRelay(id);
  ombrel_.ResetAction(id);
}
void ClientActionDownloadServices::PeerReannounceDownloads(std::uint64_t id) { ombrel_.ReannounceDownloads(id); }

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
