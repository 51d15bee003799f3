// The availability check of an action's downloads over the pending-download list.
#include "actions/action_download_check.h"

#include "actions/action_entry_list.h"
#include "actions/downloads/download_item.h"
#include "agent/core/client_options.h"
#include "relevance/datetime/date_time.h"

namespace ActionManager {

bool DecideDownloadAvailability(std::uint64_t actionId, const DownloadList& downloads,
                                DownloadAvailabilitySources& sources, std::uint32_t& status) {
  if (sources.PeerCheckActionDownloads(actionId) || sources.PeerIsActionDownloadPending(actionId)) {
    if (!sources.PeerSharingEnabled()) return false;
    const bool prepared = sources.PeerPrepareActionDownload(actionId, downloads);
    if (!prepared) return false;
    if (sources.PeerActionDownloadState(actionId) != 2) return prepared;
    ActionEntryList::Instance().RemoveById(actionId);
  }
  const bool byUrl = downloads.Count() == 0 || !downloads.At(0).active;
  return sources.DecideDirect(actionId, downloads, byUrl, status);
}

bool CheckActionDownloads(std::uint64_t actionId, const DownloadList& downloads, DownloadAvailabilitySources& sources,
                          std::int64_t now, std::int64_t interval) {
  ActionEntryList& list = ActionEntryList::Instance();
  const PendingDownloadEntry* found = list.Find(actionId);
  if (!found) {
    if (downloads.Count() == 0) return true;
    std::uint32_t status = kNoDownloadStatus;
    if (DecideDownloadAvailability(actionId, downloads, sources, status)) return true;
    list.Enter(actionId, now, interval, downloads, status);
    return false;
  }
  if (downloads.Count() == 0) {
    list.RemoveById(actionId);
    return true;
  }
  // The entry may go with the deletions below.
  const PendingDownloadEntry old = *found;
  const bool inside = old.WindowHolds(now);
  // The relay's ping marks the entry for an immediate retry, whatever the download queue holds.
  const bool marked = old.available;
  if (!old.recheck && inside && !marked && !sources.PeerCheckActionDownloads(actionId)) return false;
  if (sources.PeerIsActionDownloadNotState1(actionId)) list.RemoveById(actionId);

  std::uint32_t status = kNoDownloadStatus;
  if (DecideDownloadAvailability(actionId, downloads, sources, status)) return true;
  if (old.recheck) {
    list.Enter(actionId, old.added, old.interval, downloads, status);
    return false;
  }
  if (!inside || marked) list.Enter(actionId, now, interval, downloads, status);
  return false;
}

bool CheckActionDownloads(std::uint64_t actionId, const DownloadList& downloads, DownloadAvailabilitySources& sources) {
  const std::int64_t interval =
      static_cast<std::int64_t>(ClientSettings::GetDownloadCheckAvailabilitySeconds()) * 1000000;
  return CheckActionDownloads(actionId, downloads, sources, CurrentTimeValue(), interval);
}

}  // namespace ActionManager
