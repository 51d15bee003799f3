// The steps run in the order below; "stop with reason n" requests n and returns false at once.
#include "agent/site_initialization.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "actions/client_action_downloads.h"
#include "actions/site_slot.h"
#include "actions/downloads/download_manager.h"
#include "agent/agent_records.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_options.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/startup_folders.h"
#include "agent/masthead_application.h"
#include "agent/agent_evaluation_context.h"
#include "agent/registration/relay_selection.h"
#include "agent/site_gathering.h"
#include "agent/service_loop.h"
#include "agent/settings_upgrade.h"
#include "agent/site_installation.h"
#include "agent/stop_routines.h"
#include "agent/text_conversions.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/pkcs7_message_set.h"
#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "http/client/http_connection_settings.h"
#include "http/client/request_engine.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/local_text.h"
#include "platform/memory/memory_full.h"
#include "platform/version_resource.h"
#include "query/expression_message_maker.h"
#include "relevance/engine/engine_context.h"
#include "relevance/types/version.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "settings/sqlite_access.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/content_services.h"
#include "sites/content/notation_file.h"
#include "sites/gather/site_gatherer.h"
#include "sites/masthead.h"
#include "sites/site_database.h"
#include "sites/site.h"
#include "sites/site_check_value.h"
#include "sites/site_data_list.h"
#include "sites/site_loading.h"
#include "text/charset/action_masthead_path.h"
#include "text/charset/text_file.h"
#include "xml/mime/content_messages.h"

namespace {

struct SiteNotLoaded : DebuggableException {};

// What the site database's upkeep reports at failure level (a damaged file moved aside, a site
// whose header is gone and whose folder is deleted) goes to the client log, one line each.
void LogSiteDatabaseFailure(UText category, UText message, std::uint32_t level) {
  if (level > 2) return;
  LogMessage(UText(category.ToStdString() + ": " + message.ToStdString()));
}

void Debug(const std::string& text) { EmitDebugMessage(UText(text)); }

// A site's folder or its "__Local" that stands but takes no write at all (immutable, on a
// read-only mount) can be neither set aside nor used: the site's load fails at the first folder
// it makes there. Told once with its path and reason, on standard error and in the log, with
// what the agent does instead; the folder's row then, and the site is not loaded.
const StoredEntry* TellPinnedSiteFolder(const std::string& name, const std::string& instead) {
  if (!ClientDirectories::IsSafeSiteName(UText(name))) return nullptr;
  const FileLocation folder = ClientDirectories::PathInStorageRoot(UText(name));
  const std::pair<StoredRow, FileLocation> folders[] = {{StoredRow::SiteFolder, folder},
                                                        {StoredRow::SiteLocalFolder, ClientDirectories::PathInLocalDir(folder)}};
  for (const auto& [row, at] : folders) {
    const int error = PinnedFolderError(at);
    if (error == 0) continue;
    TellUnwritableToOperator(at, error, instead);
    return &StoredInventory::Entry(row);
  }
  return nullptr;
}

// The stored things of a site's folder, by the one rule, before the site loads: what is of the
// wrong kind is set aside, and the load finds the place empty.
void PrepareSiteFolders(const std::string& name) {
  if (!ClientDirectories::IsSafeSiteName(UText(name))) return;
  const FileLocation folder = ClientDirectories::PathInStorageRoot(UText(name));
  if (!StoredInventory::Prepare(StoredRow::SiteFolder, folder) || !ShowsFolder(folder)) return;
  const FileLocation local = ClientDirectories::PathInLocalDir(folder);
  if (!StoredInventory::Prepare(StoredRow::SiteLocalFolder, local) || !ShowsFolder(local)) return;
  StoredInventory::Prepare(StoredRow::SiteGetFolder, ClientDirectories::GetFolder(local));
  // The masthead's row is kept by the loader, which copies the file in again.
}
void LogLine(const std::string& text) { LogMessage(UText(text)); }

// The path option "_TVKClient_Comm_TunnelCertificate".
constexpr std::uint32_t kTunnelCertificateOption = 3;

bool Stop(std::int32_t reason) {
  ControlManager::Instance().RequestStop(reason);
  return false;
}

std::uint32_t ClientUInt(const char* name) { return GetSettingUInt(ClientSettingsSection(), UText(name), 0); }

void MarkClientReset(bool clearComputerId) {
  RequestStartupReset();
  ClientSettings::SetFullReportNeeded(true);
  if (clearComputerId) ClientSettings::SetComputerId(0);
  ClientSettings::SetRegCount(0);
}

// 1.
void RecordClientVersion() {
  std::string last = ClientSettings::GetLastClientVersion().ToStdString();
  if (last.empty()) last = "0.0.0.0";
  const std::string own(kProductVersion);
  if (CompareVersionTexts(own.c_str(), last.c_str()) > 0) ClientSettings::SetLastClientVersion(UText(own));
}

// 3.
void UpgradeSettingsOnce() {
  if (ClientUInt("_TVKClient_Upgrade_UTF8Settings") == 1) return;
  const FileLocation settingsFile(StorageLocations::RequireStorageLocation(), UText("tvkclient.config"));
  // Only a regular file is rewritten: a link or a FIFO in its place, which the settings refused,
  // is neither read through nor replaced with what it names.
  FileStatus status;
  FileStatus::LStat(status, settingsFile);
  if (status.kind == FileStatus::Plain && S_ISREG(status.target.st_mode)) UpgradeSettingsFileHeaders();
  UpgradeClientSettingValues();
  ClientSettingsSection().SetText(UText("_TVKClient_Upgrade_UTF8Settings"), UText("1"));
  ClientSettingsSection().Flush();
}

// 4. A stop ends the sleep early. Read through the option table, so a value set by hand keeps
// to the range the `setting` command allows.
void StartupSleep() {
  constexpr std::uint32_t kStartupSleepOption = 23;  // _TVKClient_Resource_StartupSleepSeconds
  const std::uint32_t seconds = GetUIntClientOption(kStartupSleepOption);
  if (seconds == 0) return;
  LogLine("Initialize: Performing StartupSleep per setting _TVKClient_Resource_StartupSleepSeconds = " +
      std::to_string(seconds));
  std::uint64_t left = static_cast<std::uint64_t>(seconds) * 1000;
  ControlManager& control = ControlManager::Instance();
  while (left > 0 && !control.IsStopping()) {
    const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 1'000'000));
    control.WaitForWork(slice, 250, 0);
    left -= slice;
  }
}

// 6. Failures are counted, never raised.
void LoadRevocationList() {
  const FileLocation path = ClientSettings::GetRevocationsPath();
  try {
    CertificateRevocationSet::LoadFromFile(StoredRow::Revocations, path, CertificateRevocationSet::Instance());
  } catch (...) {
    if (CountRevocationFailure("Read") != RevocationFailure::OpenSSL) return;
    const std::optional<std::string> bytes = ReadFileIfReadable(path);
    if (bytes && bytes->find_first_not_of('\0') == std::string::npos)
      CountFailure(UText("Revocation_Read_ZerosError"), UText("Revocation file filled with zeros"));
  }
}

// 10. The action site, loaded from its stored state or made afresh from the masthead.
Site* InitializeActionSite(const Masthead& masthead, const FileLocation& mastheadFile) {
  SiteData* entry = SiteDataList::FindByURL(UText(MastheadSiteURL(masthead)));
  LogLine("Initializing Site: vuzazuvede");
  if (!entry) {
    Site* site = nullptr;
    try {
      site = ReplaceSiteMasthead(mastheadFile, true);
    } catch (...) {
      Debug("Failed to add action site from masthead");
      Stop(23);
      return nullptr;
    }
    if (!site) {
      EmitFailedToLoadVuzazuVede();
      Stop(24);
      return nullptr;
    }
    ClientSettings::SetFullReportNeeded(true);
    Debug("Requesting full report as creating vuzazuvede");
    return site;
  }
  const std::string name = entry->name.AsUText().ToStdString();
  if (const StoredEntry* pinned =
          TellPinnedSiteFolder(name, "the action site can be neither loaded nor made anew there, and the agent stops")) {
    Stop(pinned->stopReason);
    return nullptr;
  }
  const FileLocation siteMasthead =
      ClientDirectories::LocalMastheadFile(ClientDirectories::SiteLocalFolder(UText(name)));
  // Something of another kind at the masthead's name, or one refused to the agent, goes aside by
  // the rule as the load reads it, and the rule's line names it.
  FileStatus found;
  FileStatus::LStat(found, siteMasthead);
  const bool ruleNamesMasthead = found.kind != FileStatus::Absent &&
                                 (found.kind != FileStatus::Plain || !S_ISREG(found.target.st_mode) ||
                                  RefusedAccess(siteMasthead, R_OK | W_OK));
  try {
    PrepareSiteFolders(name);
    Site* site = SiteLoader::LoadSite(UText(name), nullptr, UText(""));
    // A site that did not load is rebuilt from the masthead, as one whose load failed.
    if (!site) throw SiteNotLoaded();
    if (site->FolderWasMissing()) {
      ClientSettings::SetFullReportNeeded(true);
      Debug("Requesting full report as creating directory for vuzazuvede");
    }
    return site;
  } catch (const InvalidCRC&) {
    LogLine("CRC mismatch while loading Action Site.");
  } catch (const NoAuthorizedSignature& refused) {
    EmitMastheadInvalidSignature(refused.GetMessage());
  } catch (const InvalidMastheadError&) {
    EmitMastheadLoadFailure();
    // The rebuild's cause, where the operator reads it, unless the rule's line named it.
    LogLine("Failed loading the action site: its masthead " +
            (ruleNamesMasthead ? std::string() : siteMasthead.NativePath() + " ") +
            "could not be read, and the site is made anew from its masthead.");
  } catch (const SiteNotLoaded&) {
    // The loader said why.
  } catch (const MessageFileError& failure) {
    LogLine("Failed loading the action site: the stored state of " +
            (failure.file.empty() ? std::string("its content") : failure.file) +
            " could not be read, and the site is made anew from its masthead.");
  } catch (const FileIOError&) {
    // The stored file is named by the line of the rule that set it aside or of its reader.
    LogLine("Failed loading the action site: a stored file of it could not be used, and the site is made anew from "
            "its masthead.");
  } catch (...) {
    LogLine("Failed loading the action site (" + DescribeCurrentException() + "): it is made anew from its masthead.");
  }
  Debug("Failed Loading Action Site.  Automatically reinitialize.");
  ClientSettings::SetFullReportNeeded(true);
  Site* site = ReplaceSiteMasthead(mastheadFile, true);
  if (!site) {
    EmitFailedToLoadVuzazuVede();
    Stop(24);
  }
  return site;
}

// 12.5. A master action site of another URL: the deployment changed under the agent.
bool IsFormerActionSite(const Site& site) {
  const SiteDescriptor& kind = site.Descriptor();
  return kind.IsActionSite() && !kind.IsOperatorSite() && !kind.IsCustomSite() && !kind.IsMailboxSite() &&
         (site.registrarKind == 2 || site.registrarKind == 4);
}

// 12. Every other site of the site map; false when a stop ends the walk.
bool InitializeOtherSites(Site& actionSite) {
  struct Entry {
    std::string name, url;
    FileLocation folder;
  };
  // Loading may replace or free records, so the walk goes over a copy.
  std::vector<Entry> entries;
  for (SiteData* record = SiteDataList::Head(); record; record = record->next)
    entries.push_back({record->name.AsUText().ToStdString(), record->url.AsUText().ToStdString(), record->folder});
  for (const Entry& entry : entries) {
    if (ControlManager::Instance().IsStopping()) return false;
    ClientCpuBudget::Check();
    if (entry.url == actionSite.URL() || SiteList::FindByURL(UText(entry.url))) continue;
    LogLine("Initializing Site: " + entry.name);
    if (!entry.folder.Exists()) {
      ClientSettings::SetFullReportNeeded(true);
      Debug("Requesting full report as creating directory for site: " + entry.name);
    }
    const UText name(entry.name);
    if (TellPinnedSiteFolder(entry.name, "the agent goes on without the site " + entry.name)) {
      EmitFailedToLoadSite(name);
      continue;
    }
    try {
      PrepareSiteFolders(entry.name);
      Site* site = SiteLoader::LoadSite(name, &actionSite, UText(""));
      if (!site) {
        ClientSettings::SetFullReportNeeded(true);
        EmitFailedToLoadSite(name);
        continue;
      }
      if (IsFormerActionSite(*site)) {
        Site::Delete(site);
        ControlManager::Instance().SetInitialWakeReason(15);
        LogLine("Old action site url mismatch, starting client reset");
        MarkClientReset(true);
      }
    } catch (const GlobalOptionStoreError&) {
      throw;
    } catch (const NoAuthorizedSignature& refused) {
      ClientSettings::SetFullReportNeeded(true);
      EmitMastheadInvalidSignature(refused.GetMessage());
      EmitFailedToLoadSite(name);
    } catch (const InvalidMastheadError&) {
      ClientSettings::SetFullReportNeeded(true);
      EmitMastheadLoadFailure();
      EmitFailedToLoadSite(name);
    } catch (const InvalidCRC&) {
      LogLine("CRC mismatch while loading site '" + entry.name);
      ClientSettings::SetFullReportNeeded(true);
      EmitFailedToLoadSite(name);
    } catch (const MastheadNotRelevant&) {
      ClientSettings::SetFullReportNeeded(true);
      EmitMastheadNotRelevantText(name);
    } catch (const SiteDataDBMismatch&) {
      LogLine("SiteDataDB mismatch while loading site '" + entry.name);
      ClientSettings::SetFullReportNeeded(true);
      EmitFailedToLoadSite(name);
    } catch (...) {
      ClientSettings::SetFullReportNeeded(true);
      EmitFailedToLoadSite(name);
    }
  }
  return true;
}

// A missing copy reads as empty.
std::string ReadWhole(const FileLocation& location) { return ReadFileIfReadable(location).value_or(""); }

// 13. The action-site masthead file differs from the site's stored copy.
void CheckChangedMasthead(Site& actionSite, const FileLocation& mastheadFile) {
  const FileLocation copy = ClientDirectories::MastheadPathIn(actionSite.LocalFolder());
  // A copy lost with a scratch folder made anew is no change of masthead: nothing to compare the
  // keys with, and a reset would lose what the site's stored rows keep.
  FileStatus status;
  FileStatus::LStat(status, copy);
  if (!status.ShowsRegularFile()) {
    Debug("Action site masthead copy missing");
    CopyMastheadIntoSite(actionSite, mastheadFile);
    return;
  }
  if (ReadWhole(copy) == ReadWhole(mastheadFile)) return;
  Debug("Action site masthead changed");
  if (MastheadKeysCompatible(actionSite, mastheadFile)) {
    Debug("Action site masthead keys are compatible");
    CopyMastheadIntoSite(actionSite, mastheadFile);
  } else {
    LogLine("Action site masthead keys are not compatible, starting client reset");
    MarkClientReset(true);
  }
}

// 14. A mailbox site of another computer id.
void CheckMailboxSite() {
  Site* mailbox = SiteList::FindMailboxSite();
  if (!mailbox) return;
  const std::string& url = mailbox->URL();
  const std::string tag = url.substr(url.rfind('/') + 1);
  const std::int64_t id = ClientSettings::GetComputerId();
  if (tag == "mailboxsite" + std::to_string(id)) return;
  LogLine("Existing mailbox site (" + tag + ") does not match computer ID (" + std::to_string(id) +
      "), starting client reset");
  MarkClientReset(false);
}

// 15. - 16. The tunnel settings, for the HTTP client, relay selection and the control manager.
void ConfigureTunnels() {
  const std::uint32_t source = ClientSettings::GetCommTunnelRedirectionPort();
  const std::uint32_t destination = ClientSettings::GetCommTunnelRedirectionDestinationPort();
  if (source != 0 && destination != 0) {
    LogLine("TunnelRedirection settings active - source port " + std::to_string(source) + " to dest port " +
        std::to_string(destination));
    SetTunnelRedirectionPorts(source, destination);
    SetRouteTunnelRedirectionPorts(source, destination);
    ControlManager::Instance().SetTunnelRedirectionPorts(source, destination);
  }
  const FileLocation certificate = GetLocationClientOption(kTunnelCertificateOption);
  if (certificate.IsEmpty() || !certificate.Exists()) return;
  LogLine("TunnelCertificate setting active (" + certificate.NativePath() + ")");
  SetRequestTunnelCertificate(certificate);
  SetTunnelCertificateLocation(certificate);
}

// 18. The download folders. The download location is made 0755 before the download manager
// sees it, so that no other user plants files that actions of a root agent would run. Its
// upkeep asks the agent which actions are still loaded, and stops it on a stalled transfer.
void PrepareDownloadFolders() {
  const FileLocation storage = StorageLocations::RequireStorageLocation();
  const FileLocation downloads = StoredInventory::LocationOf(StoredRow::DownloadArea);
  if (!ShowsFolder(downloads) && StoredDoor::MakeFolder(StoredRow::DownloadArea, downloads, 0755)) {
    try {
      StoredDoor::SetMode(StoredRow::DownloadArea, downloads, 0755);
    } catch (const FileIOError&) {
      // The door has said why; the folder keeps the mode it was made with.
    }
  }
  static ClientDownloadManagerServices services;
  ClientDownloadManager& manager = ClientDownloadManager::Instance();
  manager.SetServices(&services);
  manager.SetUpFolders(storage, ClientSettingBool("_TVKClient_Download_DebugFailedDownloads", false));
}

// 20. The relevance engine leaves out the blacklisted inspectors; the log outlives every
// rebuild of its registry.
void ApplyInspectorBlacklist() {
  static ClientBlacklistLog log;
  EngineContext::Default().SetBlacklistText(UText(ClientSettings::GetInspectorBlacklist()), &log);
}

// 22. The table is written again once the disk has room or the database may be written: a
// refused write is not a damaged file, and the sets read from the file stand meanwhile.
struct AllowedSitesWrite {
  AllowedSiteSet sites;
  bool pending = false;
  std::chrono::steady_clock::time_point lastTry;
};
AllowedSitesWrite allowedSitesWrite;

constexpr std::uint64_t kRoomForAllowedSites = 64 * 1024;

// What the failure being handled says of the write to come: the cause, as far as it is known,
// and when the write is tried again.
std::string AllowedSitesWriteOutlook() {
  try {
    throw;
  } catch (const SQLite::Error& failure) {
    if (failure.IsDiskFailure())
      return "The disk may be full: the agent goes on with the allowed sites read and stores them once there is "
             "room.";
  } catch (...) {
  }
  return "The agent goes on with the allowed sites read and tries again to store them.";
}

// Why the database may not be written, as the system says it of its files or its folder.
int ReadOnlyCause(const FileLocation& database) {
  const int error = StoredDoor::DatabaseRefusal(database).error;
  return error != 0 ? error : EROFS;
}

// Tells the failure being handled: a database that takes no write by the door's one line,
// naming the file.
void TellAllowedSitesNotStored() {
  try {
    throw;
  } catch (const SQLite::Error& failure) {
    if (failure.IsReadOnly()) {
      const FileLocation database = StorageLocations::SiteDatabaseFile();
      StoredDoor::TellUnwritable(database, ReadOnlyCause(database),
                                 "the agent goes on with the allowed sites read and stores them once it may write it");
      return;
    }
  } catch (...) {
  }
  LogLine("The site database could not store the allowed sites: " + DescribeCurrentException() + ". " +
          AllowedSitesWriteOutlook());
}

bool StoreAllowedSites(const AllowedSiteSet& current, AllowedSiteSet& previous) {
  try {
    SiteDatabase::SaveAllowedSites(current, previous);
    if (allowedSitesWrite.pending) StoredDoor::Written(StorageLocations::SiteDatabaseFile());
    return true;
  } catch (...) {
    if (!allowedSitesWrite.pending) TellAllowedSitesNotStored();
    allowedSitesWrite.pending = true;
    allowedSitesWrite.sites = current;
    allowedSitesWrite.lastTry = std::chrono::steady_clock::now();
    return false;
  }
}

// Once a pass while a write is pending: tried again at most every ten seconds, and only with room.
void StoreAllowedSitesWhenRoom() {
  if (!allowedSitesWrite.pending) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - allowedSitesWrite.lastTry < std::chrono::seconds(10)) return;
  try {
    if (FreeDiskBytes(StorageLocations::SiteDatabaseFile()) < kRoomForAllowedSites) return;
  } catch (...) {
    // The write itself says whether there is room.
  }
  AllowedSiteSet previous;
  if (!StoreAllowedSites(allowedSitesWrite.sites, previous)) return;
  allowedSitesWrite.pending = false;
  allowedSitesWrite.sites.clear();
  LogLine("The site database stores the allowed sites again.");
}

void ReadAllowedSites() {
  AllowedSiteSet current;
  try {
    current = ReadAllowedSitesFile();
  } catch (...) {
    LogLine("Error parsing the Allowed Sites file: " + DescribeCurrentException() + ".");
    ControlManager::Instance().RequestStop(35);
    return;
  }
  // The former content is read before the table is written, so it is known when the write fails.
  AllowedSiteSet previous;
  if (!StoreAllowedSites(current, previous)) {
    static bool registered = false;
    if (!registered) PerPassCallbacks().push_back(&StoreAllowedSitesWhenRoom);
    registered = true;
  }
  ClientSettings::ReplaceSiteUrlSets(std::vector<std::string>(current.begin(), current.end()),
                                     std::vector<std::string>(previous.begin(), previous.end()));
}

}  // namespace

AllowedSiteSet ReadAllowedSitesFile() {
  AllowedSiteSet sites;
  const auto executable = StorageLocations::ExecutableLocation();
  if (!executable) return sites;
  const FileLocation file(executable->Parent(), UText("AllowedSites.json"));
  if (!file.Exists()) return sites;
  const JSONValue::Ptr root = ParseJSONToTree(file);
  const JSONObject& object = AsJSONObject(root);
  const auto member = object.FindMember(UText("AllowedSites"));
  if (member != object.AllMembers().end())
    for (const JSONValue::Ptr& element : AsJSONArray(member->second).Elements())
      sites.insert(JSONValue::AsJSONString(element).AsUText().ToStdString());
  if (sites.empty()) sites.insert("NONE");
  return sites;
}

bool InitializeSitesAndSettings() {
  InstallNewHandler();
  RecordClientVersion();
  if (!CheckAccessPrivileges()) return Stop(17);
  // The data folder the agent runs on: one put in its place later is not taken for it.
  NoteDataFolder();
  UpgradeSettingsOnce();
  StartupSleep();
  ExpressionMessageMaker::AddHostApplicationEntry();
  EmitRunning();
  ClientCpuBudget::Check();
  LoadRevocationList();
  ClientCpuBudget::Check();
  SiteDataList::LoadFromDb(true, nullptr, LogSiteDatabaseFailure);
  ClientCpuBudget::Check();

  // 8. - 9.
  Masthead masthead;
  const FileLocation mastheadFile(LocalText::Local8BitToUTF8(UText(GetActionMastheadPath())));
  try {
    if (!LoadMastheadWithStatus(masthead, mastheadFile, AgentEvaluationContext::Inspector())) {
      Debug("Failed to load action site masthead.");
      EmitFailedToLoadVuzazuVede();
      return Stop(21);
    }
  } catch (...) {
    Debug("Unexpected error loading action site masthead.");
    EmitFailedToLoadVuzazuVede();
    return Stop(22);
  }
  ApplyMastheadConnectionValues(masthead);
  Debug("Adding sites");

  // 10. - 12. Stored sites load as content files with their notations, which their check
  // values cover.
  ContentServices::Install();
  // A stored content file that changed is checked against its site's file list.
  NotationFile::SetChangedContentCheck(&CheckChangedContent);
  Site* actionSite = InitializeActionSite(masthead, mastheadFile);
  if (!actionSite) return false;
  try {
    ApplyVuzazuVedeMasthead(masthead);
    actionSite->Descriptor().Clear();
    ActionSiteOwner::Set(actionSite);
    Debug("Adding sites in map");
    if (!InitializeOtherSites(*actionSite)) return false;
  } catch (...) {
    Debug("Unexpected error loading sites.");
    return Stop(25);
  }

  // 13. - 21.
  CheckChangedMasthead(*actionSite, mastheadFile);
  ClientCpuBudget::Check();
  CheckMailboxSite();
  ConfigureTunnels();
  // From here on the service loop's relevance step walks the gathered content.
  BackgroundEvaluation::Instance();
  PrepareDownloadFolders();
  UpdateOperatorSitesFromMasthead(masthead, mastheadFile);
  try {
    CustomSites::CheckSubscriptions();
  } catch (...) {
    // The sites checked so far stand; the next change of a subscription checks them again.
    LogLine("The custom site check failed: " + DescribeCurrentException() + ".");
  }
  ApplyInspectorBlacklist();
  LogLine(std::string("Setting _TVKClient_Download_FastHashVerify enabled: ") +
      (ClientSettingBool("_TVKClient_Download_FastHashVerify", false) ? "On" : "Off"));
  ReadAllowedSites();
  return true;
}
