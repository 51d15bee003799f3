#include "agent/site_gathering.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "actions/action_gather_hooks.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/startup_folders.h"
#include "agent/registration/relay_queries.h"
#include "agent/reports/report_manager.h"
#include "agent/site_installation.h"
#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_inventory.h"
#include "platform/local_text.h"
#include "settings/debug_messages.h"
#include "sites/client_directories.h"
#include "sites/gather/gather_hooks.h"
#include "sites/gather/operator_sites.h"
#include "sites/gather/site_gatherer.h"
#include "sites/masthead.h"
#include "sites/site.h"
#include "text/charset/action_masthead_path.h"

namespace {

// Set while a site is gathered.
bool gatheringSite = false;

SiteGatherer& Gatherer() { return SiteGatherer::Instance(); }
GatherState& State() { return GatherState::Instance(); }

bool SiteNeedsGathering(std::uint32_t version, std::uint32_t urlChecksum, bool multiVersion, GatherHashAnswer& answer) {
  GatherHash::Answer found;
  const bool differs = GatherHash::Compute(found, version, multiVersion, urlChecksum);
  answer.found = !found.url.empty();
  answer.siteName = found.name;
  answer.version = found.version;
  return differs;
}

bool TakeRequest(std::atomic<bool>& request) { return request.exchange(false); }

FileLocation ActionMastheadFile() { return FileLocation(LocalText::Local8BitToUTF8(UText(GetActionMastheadPath()))); }

}  // namespace

void InstallGatherHooks() {
  GatherHooks& hooks = TheGatherHooks();
  hooks.installOperatorSite = [](const FileLocation& masthead, UText name, std::uint32_t number) {
    return OperatorSites::InstallMasthead(masthead, name, number) != nullptr;
  };
  hooks.installMailboxSite = [](const FileLocation& masthead, std::uint64_t computerId) {
    return MailboxSite::InstallMasthead(masthead, computerId) != nullptr;
  };
  // A dropped operator site's results go and the server hears which of its content is gone.
  hooks.removeSiteFromHistory = [](Site& site) { Reports::RemoveSite(ReportManager::Instance(), &site); };
  TheControlHooks().siteNeedsGathering = SiteNeedsGathering;
  InstallActionGatherHooks();
  // An action-site item gone without successor reaches the action manager, the action
  // history and the report's results through the evaluation manager's content-change callback.
  ContentChangeHooks& change = TheContentChangeHooks();
  change.replaceDownloadRecord = [](Site& site, const UText& key, const UText&) {
    ReplaceGoneActionDownloadRecord(ParseDecimalUInt64IgnoringSpaces(key), site);
  };
  change.actionHistory = [](Site&, const UText& key, const UText&) {
    ForgetGoneActionDownloadProgress(ParseDecimalUInt64IgnoringSpaces(key));
  };
  // Its results would otherwise ride in every full report for the rest of the agent's life.
  change.resultFiles = [](Site&, const UText& key, const UText&) {
    ReportManager::DeleteResultFiles(ParseDecimalUInt64IgnoringSpaces(key));
  };
  hooks.actionFileNotification = [](std::uint64_t itemId, Site& site) {
    EvaluationManager::ContentChangeCallback(site, UText(std::to_string(itemId)), UText());
  };
}

namespace {

// The data folder the agent started with: its device and inode.
struct DataFolderIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

DataFolderIdentity& StartDataFolder() {
  static DataFolderIdentity start;
  return start;
}

// Why the data folder is no longer the one the agent started with, or empty while it is.
std::string DataFolderGone(const FileLocation& data) {
  DataFolderIdentity& start = StartDataFolder();
  FileStatus status;
  FileStatus::LStat(status, data);
  if (status.kind == FileStatus::Absent) return std::strerror(ENOENT);
  if (!status.ShowsFolder()) return "it is no folder";
  if (!start.known) start = {true, status.target.st_dev, status.target.st_ino};
  if (status.target.st_dev == start.device && status.target.st_ino == start.inode) return std::string();
  return "another folder stands in its place";
}

}  // namespace

void NoteDataFolder() {
  StartDataFolder() = {};
  DataFolderGone(StoredInventory::LocationOf(StoredRow::DataFolder));
}

void KeepActionSiteFolder(Site& site) {
  // The data folder gone while the agent runs (moved away, removed, replaced) took the sites,
  // their database and the action history with it: nothing is started anew in its place, where
  // the action history would be empty and every completed action would run again. One line names
  // it, and the agent stops with its row's reason rather than go on deaf.
  const FileLocation data = StoredInventory::LocationOf(StoredRow::DataFolder);
  const std::string gone = DataFolderGone(data);
  if (!gone.empty()) {
    ControlManager& control = ControlManager::Instance();
    if (control.IsStopping()) return;
    TellOperator(data.NativePath() + " is gone while the agent runs (" + gone +
                 "): it held the sites and the action history, and the agent stops rather than start them anew.");
    control.RequestStop(StoredInventory::Entry(StoredRow::DataFolder).stopReason);
    return;
  }
  const bool missing = !ExistsWithoutFollowing(site.SiteFolder());
  // A folder of the site that the agent may no longer read, write or search goes aside by the
  // rule, whose line names it, and is made anew below like a missing one.
  bool refused = false;
  for (const auto& [row, folder] : {std::pair{StoredRow::SiteFolder, site.SiteFolder()},
                                    std::pair{StoredRow::SiteLocalFolder, site.LocalFolder()}}) {
    if (!ShowsFolder(folder) || !RefusedAccess(folder, R_OK | W_OK | X_OK)) continue;
    StoredInventory::Prepare(row, folder);
    refused = true;
    break;
  }
  if (!refused && ShowsFolder(site.SiteFolder()) && ShowsFolder(site.LocalFolder())) {
    // The site's masthead gone from its folder (what stood there went aside with the rule's
    // line): without it no gather could be checked, so its copy of the installed one is made
    // anew and the site gathered with it.
    const FileLocation masthead = ClientDirectories::LocalMastheadFile(site.LocalFolder());
    if (ExistsWithoutFollowing(masthead)) return;
    try {
      CopyMastheadInto(ActionMastheadFile(), StoredRow::SiteMastheadFile, masthead);
    } catch (const FileIOError& failure) {
      EmitDebugMessage(UText("Action site masthead not made: " + failure.GetMessage().ToStdString()));
      return;
    }
    ControlManager::Instance().gatherRequests[GatherRequest::kActionSite].store(true);
    return;
  }
  try {
    site.MakeFoldersAnew();
    CopyMastheadInto(ActionMastheadFile(), StoredRow::SiteMastheadFile,
                     ClientDirectories::LocalMastheadFile(site.LocalFolder()));
  } catch (const FileIOError& failure) {
    // Tried again at the next pass; the rule has said what stands in the way.
    EmitDebugMessage(UText("Action site folder not made: " + failure.GetMessage().ToStdString()));
    return;
  }
  if (missing)
    LogMessage(UText(site.SiteFolder().NativePath() +
                     " was missing: the site's folder is made anew and its content gathered again."));
  site.SetCurrentVersion(0, ManyVersion());
  ControlManager::Instance().gatherRequests[GatherRequest::kActionSite].store(true);
  ClientSettings::SetFullReportNeeded(true);
}

bool RunGatherPhase() {
  ControlManager& control = ControlManager::Instance();
  GatherRequests requests;
  requests.allSites = TakeRequest(control.gatherRequests[GatherRequest::kAllSites]);
  requests.actionSite = TakeRequest(control.gatherRequests[GatherRequest::kActionSite]);
  requests.mailboxSite = TakeRequest(control.gatherRequests[GatherRequest::kMailboxSite]);
  requests.forcedPass = TakeRequest(control.gatherRequests[GatherRequest::kForcedPass]);
  const std::int64_t before = Gatherer().LastPassTime();
  Gatherer().RunRequested(requests, State(), RelayQuerySettings(), gatheringSite);
  return Gatherer().LastPassTime() != before;
}

void RequestGathersAfterRegistration() {
  ControlManager& control = ControlManager::Instance();
  control.gatherRequests[GatherRequest::kActionSite].store(true);
  control.gatherRequests[GatherRequest::kMailboxSite].store(true);
}

std::int64_t MicrosecondsToScheduledGather() { return Gatherer().MicrosecondsToScheduledPass(State()); }

void GatherActionSite() { Gatherer().SynchronizeDueSites(State(), RelayQuerySettings(), gatheringSite); }

void GatherOperatorAndMailboxSites() {
  StampMarkedSiteSchedule();
  Gatherer().ForceSynchronize(State(), RelayQuerySettings(), gatheringSite);
}

void GatherSitesByHash(std::uint32_t version, std::uint32_t urlChecksum, bool multiVersion) {
  SiteGatherer::ChecksumOutcome outcome;
  Gatherer().SynchronizeSitesByChecksum(State(), outcome, version, multiVersion, urlChecksum, RelayQuerySettings(),
                                        gatheringSite);
}

void CheckStoredSitesAfterPoll() {
  if (Gatherer().CheckStoredSites()) ControlManager::Instance().gatherRequests[GatherRequest::kForcedPass].store(true);
}

void UpdateOperatorSitesFromMasthead(const Masthead& masthead, const FileLocation& mastheadFile) {
  LoadOperatorSetFromVuzazuVedeMasthead(TheOperatorList(), mastheadFile, masthead);
  UpdateOperatorSitesForCurrentSite();
}

void UpdateOperatorSitesForCurrentSite() {
  Site* owner = ActionSiteOwner::Get();
  if (!owner) return;
  OperatorSites::Update(TheOperatorList(), ActionMastheadFile(), UText(owner->URL()));
}
