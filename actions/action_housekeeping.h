// Small services of the action manager: the notices that keep the user-interface client's view
// of an action's message and of a site's content tags current, the log texts of a user's
// interface process, queueing an action item's entry in the relevant-action list, and the
// clean-up of downloaded files (a group's pre-cached files on request, stale download folders
// at start-up). Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

class AdviceItem;
class IANANamedTextEncoding;

// What the session knows of one attempt to start a user's interface process.
struct UILaunchStatus {
  std::int32_t status = 0;
  std::int32_t code = 0;
  std::int32_t detail = 0;
  bool finalAttempt = false;
  bool retrying = false;
};

namespace ActionManager {

std::string FormatUILaunchStatus(const UILaunchStatus& launch, UText userName, bool launched);

// The action's title and message for the user, percent-encoded in `encoding`; failures leave
// them as they were.
void SetActionMessageTexts(std::uint64_t actionId, UText title, UText message, const IANANamedTextEncoding& encoding);
// Its message with the result text the report side reads, or its removal when it has no title
// and message (or anything fails).
void NotifyUIMessage(std::uint64_t actionId);

// The item gets its entry, in the order of action id, then item index; an existing entry is
// kept (its step record reset when `reset`).
void QueueActionDownloads(AdviceItem& item, std::uint32_t itemIndex, bool reset);

// The client options of the pre-cache stage (a group's members' files fetched before it starts).
inline constexpr std::uint32_t kPreCacheStageEnabledOption = 18;
inline constexpr std::uint32_t kPreCacheContinueWhenDiskLimitedOption = 19;

// Start-up: the download area keeps, with the pre-cache stage on, only the folders of listed
// actions (or of actions whose group is listed); with it off every site folder is emptied.
void CleanDownloadFolder();
void CleanDownloadFolder(const FileLocation& downloadArea, bool preCacheStage);
// Deletes each sub-action's "removed" folder below the site's download folder.
void RemovePreCachedFiles(std::uint32_t groupIndex, UText siteDownloadFolderName);
void RemovePreCachedFiles(std::uint32_t groupIndex, UText siteDownloadFolderName, const FileLocation& downloadArea);

}  // namespace ActionManager

// Posts the site's "__metadata" text when its digest differs from the last one posted (one
// digest for all sites); answers whether it posted.
bool NotifyUISiteTarnelTags(const FileLocation& siteFolder);
