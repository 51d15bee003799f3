// UI notices of actions and sites, the relevant-action list's ordered entries, and the
// clean-up of the download area.
#include "actions/action_housekeeping.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "actions/action_lifecycle.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_state_records.h"
#include "actions/downloads/download_manager.h"
#include "actions/setting_notices.h"
#include "agent/core/control_manager.h"
#include "data/url/url_encoding.h"
#include "platform/files/file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/undecodable_names.h"
#include "settings/client_option_table.h"
#include "sites/content/advice_list.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_file.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

std::string Quoted(UText user) { return "'" + user.ToStdString() + "'"; }

bool ParseDecimalId(const std::string& name, std::uint64_t& id) {
  if (name.empty() || name.size() > 20) return false;
  std::uint64_t value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  id = value;
  return true;
}

std::vector<std::string> EntryNames(const FileLocation& folder) {
  std::vector<std::string> names;
  // Every name as its bytes: one the locale cannot convert is cleaned up too.
  StoredDoor::Walk(
      StoredRow::DownloadArea, folder, [&names](const FileEntry&, const std::string& name) { names.push_back(name); },
      true);
  std::sort(names.begin(), names.end());
  return names;
}

bool ExistsWithoutFollowing(const FileLocation& location, struct stat& status) {
  return ::lstat(location.NativePath().c_str(), &status) == 0;
}

// A file, or a folder with all it holds, of the download area (a link is removed, never
// followed).
void RemoveWithContent(const FileLocation& location) { StoredDoor::Delete(StoredRow::DownloadArea, location); }

// Only what lies inside the storage folder is ever deleted.
void RemoveInsideStorage(const FileLocation& location) {
  const FileLocation storage = StorageLocations::RequireStorageLocation();
  if (storage.ContainsStrictly(location)) RemoveWithContent(location);
}

void Post(UIDataHolder message) { PostUIMessage(message); }

}  // namespace

namespace ActionManager {

std::string FormatUILaunchStatus(const UILaunchStatus& launch, UText userName, bool launched) {
  const std::string user = Quoted(userName);
  switch (launch.status) {
    case 0:
      return launched ? "User interface process started for user " + user
                      : "User interface session ended for user " + user;
    case 21: return "User interface process disabled for user " + user;
    case 37: return "User interface version does not match the agent version";
    case 38: return "User interface process for user " + user + " was not launched because this OS has no UI.";
    default: break;
  }
  const std::string numbers = "(" + std::to_string(launch.code) + "." + std::to_string(launch.detail) + ")";
  const std::string suffix = launch.finalAttempt ? ".  Final attempt failed.  Retry in 24 hours."
                             : launch.retrying   ? ".  Retrying every 30 seconds."
                                                 : ".  Retry in 5 minutes.";
  if (!launched) return "User interface process ended " + numbers + " for user " + user + suffix;
  if (launch.retrying) return "User interface process unable to launch " + numbers + " for user " + user + suffix;
  return "User interface process failed after launch " + numbers + " for user " + user + suffix;
}

void SetActionMessageTexts(std::uint64_t actionId, UText title, UText message, const IANANamedTextEncoding& encoding) {
  try {
    ActionEntry& entry = ActionList::Instance().FindActionEntry(actionId);
    const AutoUString<UTF8> decodedTitle = UrlDecodeToText(title, encoding, InvalidCharacterAction::Stop);
    const AutoUString<UTF8> decodedMessage = UrlDecodeToText(message, encoding, InvalidCharacterAction::Stop);
    entry.title = decodedTitle.AsUText().ToStdString();
    entry.message = decodedMessage.AsUText().ToStdString();
  } catch (const std::exception&) {
    // Without its entry, or with texts that do not decode, the texts stay as they were.
  }
}

void NotifyUIMessage(std::uint64_t actionId) {
  if (State().uiDisabled) return;
  try {
    ActionEntry& entry = ActionList::Instance().FindActionEntry(actionId);
    const ClientEvaluationContextHolder& settings = TheClientEvaluationContext();
    // A suppressed completion dialog is withdrawn like a message without its texts.
    if (!entry.title.empty() && !entry.message.empty() && settings.SuppressCompletionDialog() == 0) {
      const std::string result = ReadActionResultText(actionId);
      auto message = std::make_unique<UIMessageData>();
      message->id = actionId;
      message->title = UText(entry.title);
      message->message = UText(entry.message);
      message->actionState = UText(result);
      message->timeoutSeconds = settings.CompletionDialogTimeout();
      message->isCompletionMessage = true;
      message->allChildKinds = true;
      Post(std::move(message));
      return;
    }
  } catch (const std::exception&) {
    // Without its entry the message goes.
  }
  Post(std::make_unique<UIRemoveMessageData>(actionId));
}

void QueueActionDownloads(AdviceItem& item, std::uint32_t itemIndex, bool reset) {
  bool added = false;
  ActionEntry& entry = ActionList::Instance().Add(itemIndex, item.itemId, &added);
  if (!added && reset) entry.stepRecord.Reset();
  item.flagsByte |= AdviceItem::kListedMark;
}

void CleanDownloadFolder() {
  CleanDownloadFolder(DownloadAreaOf(StorageLocations::RequireStorageLocation()),
                      GetBoolClientOption(kPreCacheStageEnabledOption));
}

void CleanDownloadFolder(const FileLocation& downloadArea, bool preCacheStage) {
  // Every entry is taken by its bytes: one whose name is no text goes too.
  for (const std::string& siteName : EntryNames(downloadArea)) {
    const FileLocation siteFolder = UndecodableNames::ChildOf(downloadArea, UText(siteName));
    struct stat status {};
    if (!ExistsWithoutFollowing(siteFolder, status)) throw FileIOError(siteFolder, errno);
    if (!S_ISDIR(status.st_mode)) continue;
    for (const std::string& name : EntryNames(siteFolder)) {
      std::uint64_t id = 0;
      if (preCacheStage && ParseDecimalId(name, id) && ActionList::Instance().IsActionOrGroupInList(id)) continue;
      RemoveInsideStorage(UndecodableNames::ChildOf(siteFolder, UText(name)));
    }
  }
}

void RemovePreCachedFiles(std::uint32_t groupIndex, UText siteDownloadFolderName) {
  RemovePreCachedFiles(groupIndex, siteDownloadFolderName, DownloadAreaOf(StorageLocations::RequireStorageLocation()));
}

void RemovePreCachedFiles(std::uint32_t groupIndex, UText siteDownloadFolderName, const FileLocation& downloadArea) {
  AdviceList* list = AdviceList::Existing();
  if (!list || groupIndex >= list->Count()) return;
  const FileLocation base =
      siteDownloadFolderName.Length() != 0 ? FileLocation(downloadArea, siteDownloadFolderName) : downloadArea;
  for (std::uint32_t n = 0;; ++n) {
    const std::uint32_t i = MessageItemTable::NextValid(groupIndex, n);
    if (i >= list->Count()) break;
    const AdviceItem& member = list->At(i);
    const FileLocation removed(FileLocation(base, UText(std::to_string(member.itemId))), UText("removed"));
    struct stat status {};
    if (!ExistsWithoutFollowing(removed, status)) continue;
    ActionLogMessage(ActionIdAndGroupLeader(i), UText("Removed pre-cached files due to setting."));
    RemoveWithContent(removed);
  }
}

}  // namespace ActionManager

bool NotifyUISiteTarnelTags(const FileLocation& siteFolder) {
  static std::string lastDigest;
  const FileLocation file(siteFolder, UText("__metadata"));
  struct stat status {};
  if (!ExistsWithoutFollowing(file, status)) return false;
  const std::string bytes = ReadFileAsStdString(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return false;
  const std::string now(reinterpret_cast<const char*>(digest), length);
  if (now == lastDigest) return false;
  lastDigest = now;
  auto message = std::make_unique<UISiteTarnelTagsData>();
  message->tags = ReadTextFileAsUTF8(file, EncodingName::UTF8());
  UIDataHolder holder = std::move(message);
  PostUIMessage(holder);
  return true;
}
