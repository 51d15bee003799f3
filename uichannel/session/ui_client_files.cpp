#include "uichannel/session/ui_client_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "actions/action_manager_state.h"
#include "agent/core/client_log.h"
#include "data/system/user_lookup.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/action_paths.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/files/undecodable_names.h"
#include "settings/client_option_table.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "uichannel/session/dashboard_pages.h"
#include "uichannel/session/ui_settings_source.h"

namespace {

namespace fs = std::filesystem;

namespace StringOption {
constexpr std::uint32_t kUIArg = 0;
constexpr std::uint32_t kUIEnableMode = 29;
constexpr std::uint32_t kSelfServiceApp = 31;
}  // namespace StringOption
constexpr std::uint32_t kUISessionDirectoryOption = 2;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

FileLocation Child(const FileLocation& folder, const std::string& name) {
  return FileLocation::ChildNamed(folder, UText(name));
}

// The folders the UI files come from: the support folder the agent keeps, walked through its
// row, or the installed reference folder, only read.
void StartSourceListing(const FileLocation& folder, UnixPlatform::FileLoop& loop) {
  if (StoredDoor::Names(StoredRow::UISupportFolder, folder))
    StoredDoor::StartListing(StoredRow::UISupportFolder, folder, loop);
  else
    ComputerFiles::StartListing(folder, loop, UText("*"), UnixPlatform::FileLoop::Undecodable::PassOver);
}

// Only a regular file at its own name is a UI file: a symbolic link, whatever it names, is
// passed over, never copied as its target's content.
bool IsPlainRegularFile(const FileEntry& entry) {
  return entry.status.kind == FileStatus::Plain && S_ISREG(entry.status.target.st_mode);
}
bool IsPlainFolder(const FileEntry& entry) {
  return entry.status.kind == FileStatus::Plain && S_ISDIR(entry.status.target.st_mode);
}

// Copies the listed file into the cache unless something is at its name there already; the file
// opened is the one listed (a link put at its name since is refused).
void CopyListedFile(const FileEntry& entry, const FileLocation& target) {
  if (ExistsWithoutFollowing(target)) return;
  UnixPlatform::FileReadingPath input;
  ComputerFiles::OpenSelected(entry.location, entry.status.target, input);
  StoredDoor::CopyOpened(input, std::numeric_limits<std::uint64_t>::max(), StoredRow::UICacheFolder, target);
}

// The regular UI files of one folder missing in the other.
void CopyFolderFiles(const FileLocation& source, const FileLocation& destination) {
  UnixPlatform::FileLoop loop;
  StartSourceListing(source, loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    const std::string name = entry.location.Name().text;
    if (name.empty() || !IsPlainRegularFile(entry) || !IsUIFileName(UText(name))) continue;
    CopyListedFile(entry, Child(destination, name));
  }
}

// Nothing left in the place of a folder an administrator named: a file or link removed as such,
// a folder with everything below it.
void ClearNamedPlace(const FileLocation& place) {
  FileRetryLog quiet;
  FileStatus status;
  FileStatus::LStat(status, place);
  if (status.kind == FileStatus::Absent) return;
  if (status.kind == FileStatus::Plain && S_ISDIR(status.target.st_mode))
    ActionPaths::DeleteRecursive(place, quiet);
  else
    ActionPaths::DeleteFile(place, quiet);
}

FileLocation PerRunClientFolder() {
  const FileLocation option = GetLocationClientOption(kUISessionDirectoryOption);
  if (option.IsEmpty()) return FileLocation();
  const FileLocation folder = Child(option, "ClientUI");
  try {
    if (ExistsWithoutFollowing(folder))
      ClearNamedPlace(folder);
    else
      ActionPaths::CreateDirectoryRecursive(option);
    FileRetryLog quiet;
    ActionPaths::CreateDirectory(folder, 0777, quiet);
  } catch (const std::exception&) {
    // The clients then make do without it.
  }
  return folder;
}

}  // namespace

std::string UIFileTextName(const char* nativePath) {
  const FileLocation location = FileLocation::FromNativePath(nativePath);
  if (!location.IsBinary()) return location.Name().text;
  const fs::path path(nativePath);
  UndecodableNames::TellPassedOver(FileLocation::FromNativePath(path.parent_path().c_str()),
                                   UText(path.filename().string()));
  return std::string();
}

bool IsUIFileName(UText text) {
  const std::string name = text.ToStdString();
  if (!StartsWith(name, "_")) return true;
  if (name == "_clientui.ico" || name == "_noselection.html" || name == "_dashboard.html" ||
      name == "_technician.html") {
    return true;
  }
  return StartsWith(name, "_brand") && EndsWith(name, ".xlat");
}

bool IsSupportFileName(UText text) {
  const std::string name = text.ToStdString();
  if (!StartsWith(name, "_") || !EndsWith(name, ".html")) return true;
  return name == "_noselection.html" || name == "_currentDashboard.html" || name == "_currentTechnician.html";
}

void CopyUIFiles(const FileLocation& source, const FileLocation& destination) {
  try {
    if (!ShowsFolder(source)) return;
    UnixPlatform::FileLoop loop;
    StartSourceListing(source, loop);
    for (; loop.HasCurrent(); loop.Advance()) {
      const FileEntry& entry = loop.Current();
      const std::string name = entry.location.Name().text;
      if (name.empty()) continue;
      if (!IsPlainFolder(entry)) {
        if (!IsPlainRegularFile(entry) || !IsUIFileName(UText(name))) continue;
        CopyListedFile(entry, Child(destination, name));
        continue;
      }
      const FileLocation folder = Child(destination, name);
      if (!StoredDoor::MakeFolder(StoredRow::UICacheFolder, folder)) continue;
      CopyFolderFiles(entry.location, folder);
    }
  } catch (const std::exception&) {
    // What was copied stays; the rest of this source is left out.
  }
}

FileLocation PrepareClientFolder(const FileLocation& sessionFolder, const FileLocation& uiCacheFolder, UText name,
                                 UText userName) {
  // The session folder an administrator named, or the one the agent keeps beside its cache.
  const bool stored = sessionFolder.IsEmpty();
  const FileLocation parent =
      stored ? StoredInventory::ChildOf(uiCacheFolder.Parent(), StoredRow::UISessionFolder) : sessionFolder;
  if (stored)
    StoredDoor::MakeFolders(StoredRow::UISessionFolder, parent);
  else
    ActionPaths::CreateDirectoryRecursive(parent);
  const FileLocation folder = FileLocation::ChildNamed(parent, name);
  FileStatus status;
  FileStatus::LStat(status, folder);
  PasswdEntryCopy user;
  const bool known = FindUserByName(userName, user) == 0 && user;
  // Whatever lies there that is not this user's own folder is replaced, links included.
  const bool folderThere = status.kind == FileStatus::Plain && S_ISDIR(status.target.st_mode);
  const bool replaced = status.kind != FileStatus::Absent &&
                        (!folderThere || (known && ::geteuid() == 0 && status.target.st_uid != user->pw_uid));
  if (stored) {
    if (replaced) StoredDoor::Delete(StoredRow::UISessionFolder, folder);
    StoredDoor::MakeFolders(StoredRow::UISessionFolder, folder, 0700);
    StoredDoor::SetMode(StoredRow::UISessionFolder, folder, 0700);
    if (known && ::geteuid() == 0) StoredDoor::SetOwner(StoredRow::UISessionFolder, folder, user->pw_uid, user->pw_gid);
    return folder;
  }
  if (replaced) ClearNamedPlace(folder);
  if (!ExistsWithoutFollowing(folder)) {
    FileRetryLog quiet;
    ActionPaths::CreateDirectory(folder, 0700, quiet);
  }
  ActionPaths::SetMode(folder, 0700);
  if (known && ::geteuid() == 0) ActionPaths::SetOwner(folder, user->pw_uid, user->pw_gid);
  return folder;
}

namespace ClientUIFiles {

void Prepare(const FileLocation& iconFolder, bool historyEnabled, ServiceRunState* activeAction,
             UISessionEnvironment environment) {
  const FileLocation sessionFolder = PerRunClientFolder();
  const FileLocation cache = StorageLocations::UICacheFolder();
  bool clientsOff = false;
  try {
    StoredDoor::Delete(StoredRow::UICacheFolder, cache);
    StoredDoor::MakeFolders(StoredRow::UICacheFolder, cache);
  } catch (const std::exception& failure) {
    // The clients are optional: without their files the agent runs on without them, and the
    // session still listens for the relay.
    clientsOff = true;
    LogMessage(UText("The UI cache " + cache.NativePath() + " cannot be prepared (" + DescribeCurrentException() +
                     "): no UI client is started until the agent restarts."));
  }
  try {
    StoredDoor::Delete(StoredRow::UISessionFolder, StorageLocations::UISessionFolder());
  } catch (const FileIOError&) {
    // What is left of an earlier run's client folders stays; each client's own is made anew.
  }

  if (!clientsOff) {
    CopyUIFiles(StorageLocations::UISupportFolder(), cache);
    CopyUIFiles(StorageLocations::ReferenceFolder(), cache);

    SetEvaluationTimeLimit(DashboardEvaluationLimit());
    StoredDoor::Walk(StoredRow::UICacheFolder, cache, [](const FileEntry& entry, const std::string&) {
      if (!IsPlainFolder(entry)) return;
      const FileLocation source = Child(entry.location, "_dashboard.html");
      if (ExistsWithoutFollowing(source)) PreprocessDashboardToFile(source, Child(entry.location, "_currentDashboard.html"));
    });
    PreprocessDashboardToFile(Child(cache, "_dashboard.html"), Child(cache, "_currentDashboard.html"));
    PreprocessDashboardToFile(Child(cache, "_technician.html"), Child(cache, "_currentTechnician.html"));
    ClearEvaluationTimeLimit();
  }

  if (!iconFolder.IsEmpty() && !clientsOff) {
    const FileLocation icon = Child(iconFolder, "_clientui.ico");
    if (ExistsWithoutFollowing(icon)) {
      try {
        StoredDoor::Copy(StoredRow::SiteContentFile, icon, StoredRow::UICacheFolder, Child(cache, "_clientui.ico"));
      } catch (const std::exception&) {
        // The clients show their own icon.
      }
    }
  }

  UISessionConfig config;
  config.uiSettings = ReadUISettings();
  ActionManager::SetMainDialogEnabledFlag(!GetStringClientOption(StringOption::kSelfServiceApp).empty());
  config.clientArgument = UText(GetStringClientOption(StringOption::kUIArg));
  const std::string enableMode = GetStringClientOption(StringOption::kUIEnableMode);
  TellStringOptionNotTaken(StringOption::kUIEnableMode, UText(enableMode), ParseUILaunchMode);
  config.enableModeText = UText(enableMode);
  config.holdModeText = UText(ClientSettingString("_TVKClient_ActionManager_UIMissingHoldMode", "failed"));
  config.bypassOfferTranscoding = ClientSettingBool("_TVKClient_Bypass_OfferHTML_Transcoding", false);
  config.clientProgram = ClientUIProgramLocation();
  config.uiCacheFolder = cache;
  config.clientsOff = clientsOff;
  config.sessionFolder = sessionFolder;
  config.actionHistoryLocation = ActionHistoryDatabaseLocation();
  config.userSettingsLocation = UserSettingsDatabaseLocation();
  config.historyEnabled = historyEnabled;
  config.activeAction = activeAction;
  InstallDashboardHooks();
  UISession::Open(config, std::move(environment));
}

}  // namespace ClientUIFiles
