#include "uichannel/session/ui_client_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "actions/action_manager_state.h"
#include "agent/core/client_log.h"
#include "data/system/user_lookup.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_operations.h"
#include "platform/files/storage_locations.h"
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

// The regular UI files of one folder missing in the other.
void CopyFolderFiles(const fs::path& source, const FileLocation& destination) {
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    const std::string name = UIFileTextName(entry.path().c_str());
    if (name.empty() || !entry.is_regular_file() || !IsUIFileName(UText(name))) continue;
    const FileLocation target = Child(destination, name);
    if (fs::exists(fs::symlink_status(target.NativePath()))) continue;
    ForceCopyFile(FileLocation::FromNativePath(entry.path().c_str()), target, DefaultFileRetryLog());
  }
}

void RemoveFolderInStorage(const FileLocation& folder) { StorageLocations::RemoveIfInClientData(folder); }

FileLocation PerRunClientFolder() {
  const FileLocation option = GetLocationClientOption(kUISessionDirectoryOption);
  if (option.IsEmpty()) return FileLocation();
  const FileLocation folder = Child(option, "ClientUI");
  try {
    std::error_code failed;
    if (fs::exists(fs::symlink_status(folder.NativePath()))) {
      fs::remove_all(folder.NativePath(), failed);
    } else {
      fs::create_directories(option.NativePath(), failed);
    }
    fs::create_directory(folder.NativePath(), failed);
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
    if (!fs::is_directory(source.NativePath())) return;
    for (const fs::directory_entry& entry : fs::directory_iterator(source.NativePath())) {
      const std::string name = UIFileTextName(entry.path().c_str());
      if (name.empty()) continue;
      if (entry.is_symlink() || !entry.is_directory()) {
        if (!entry.is_regular_file() || !IsUIFileName(UText(name))) continue;
        const FileLocation target = Child(destination, name);
        if (fs::exists(fs::symlink_status(target.NativePath()))) continue;
        ForceCopyFile(FileLocation::FromNativePath(entry.path().c_str()), target, DefaultFileRetryLog());
        continue;
      }
      const FileLocation folder = Child(destination, name);
      fs::create_directory(folder.NativePath());
      CopyFolderFiles(entry.path(), folder);
    }
  } catch (const std::exception&) {
    // What was copied stays; the rest of this source is left out.
  }
}

FileLocation PrepareClientFolder(const FileLocation& sessionFolder, const FileLocation& uiCacheFolder, UText name,
                                 UText userName) {
  const FileLocation parent =
      sessionFolder.IsEmpty() ? StoredInventory::ChildOf(uiCacheFolder.Parent(), StoredRow::UISessionFolder) : sessionFolder;
  fs::create_directories(parent.NativePath());
  const FileLocation folder = FileLocation::ChildNamed(parent, name);
  const std::string path = folder.NativePath();
  struct stat status;
  PasswdEntryCopy user;
  const bool known = FindUserByName(userName, user) == 0 && user;
  // Whatever lies there that is not this user's own folder is replaced, links included.
  if (::lstat(path.c_str(), &status) == 0 &&
      (!S_ISDIR(status.st_mode) || (known && ::geteuid() == 0 && status.st_uid != user->pw_uid))) {
    fs::remove_all(path);
  }
  fs::create_directory(path);
  if (::chmod(path.c_str(), 0700) != 0) throw fs::filesystem_error("chmod", path, std::error_code(errno, std::system_category()));
  if (known && ::geteuid() == 0 && ::lchown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
    throw fs::filesystem_error("chown", path, std::error_code(errno, std::system_category()));
  }
  return folder;
}

namespace ClientUIFiles {

void Prepare(const FileLocation& iconFolder, bool historyEnabled, ServiceRunState* activeAction,
             UISessionEnvironment environment) {
  const FileLocation sessionFolder = PerRunClientFolder();
  const FileLocation cache = StorageLocations::UICacheFolder();
  bool clientsOff = false;
  try {
    RemoveFolderInStorage(cache);
    fs::create_directories(cache.Parent().NativePath());
    ForceDirectoryExistence(cache, DefaultFileRetryLog());
  } catch (const std::exception& failure) {
    // The clients are optional: without their files the agent runs on without them, and the
    // session still listens for the relay.
    clientsOff = true;
    LogMessage(UText("The UI cache " + cache.NativePath() + " cannot be prepared (" + DescribeCurrentException() +
                     "): no UI client is started until the agent restarts."));
  }
  RemoveFolderInStorage(StorageLocations::UISessionFolder());

  if (!clientsOff) {
    CopyUIFiles(StorageLocations::UISupportFolder(), cache);
    CopyUIFiles(StorageLocations::ReferenceFolder(), cache);

    SetEvaluationTimeLimit(DashboardEvaluationLimit());
    for (const fs::directory_entry& entry : fs::directory_iterator(cache.NativePath())) {
      if (!entry.is_directory() || entry.is_symlink()) continue;
      const FileLocation folder = FileLocation::FromNativePath(entry.path().c_str());
      const FileLocation source = Child(folder, "_dashboard.html");
      if (fs::exists(fs::symlink_status(source.NativePath()))) {
        PreprocessDashboardToFile(source, Child(folder, "_currentDashboard.html"));
      }
    }
    PreprocessDashboardToFile(Child(cache, "_dashboard.html"), Child(cache, "_currentDashboard.html"));
    PreprocessDashboardToFile(Child(cache, "_technician.html"), Child(cache, "_currentTechnician.html"));
    ClearEvaluationTimeLimit();
  }

  if (!iconFolder.IsEmpty() && !clientsOff) {
    const FileLocation icon = Child(iconFolder, "_clientui.ico");
    if (fs::exists(icon.NativePath())) {
      try {
        ForceCopyFile(icon, Child(cache, "_clientui.ico"), DefaultFileRetryLog());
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
