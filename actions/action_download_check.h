// Whether an action's downloads may be fetched now, or whether it waits on the pending-download
// list until the relay has them (its window ends, the relay pings, the network changes or peer
// sharing has news). The questions to the download queue and to peer sharing, and the direct
// download decision, go through DownloadAvailabilitySources. Main thread only.
#pragma once

#include <cstdint>

class DownloadList;

class DownloadAvailabilitySources {
 public:
  virtual ~DownloadAvailabilitySources() = default;
  virtual bool PeerSharingEnabled() = 0;
  virtual bool PeerCheckActionDownloads(std::uint64_t actionId) = 0;
  virtual bool PeerIsActionDownloadPending(std::uint64_t actionId) = 0;
  virtual bool PeerIsActionDownloadNotState1(std::uint64_t actionId) = 0;
  virtual bool PeerPrepareActionDownload(std::uint64_t actionId, const DownloadList& downloads) = 0;
  virtual std::uint32_t PeerActionDownloadState(std::uint64_t actionId) = 0;
  // By the downloads' own URLs (`byUrl`: the list is empty or starts with an inactive record)
  // or by their hashes through the relay; may set `status`.
  virtual bool DecideDirect(std::uint64_t actionId, const DownloadList& downloads, bool byUrl,
                            std::uint32_t& status) = 0;
};

namespace ActionManager {

// `interval` is the availability interval in microseconds for a new entering.
bool CheckActionDownloads(std::uint64_t actionId, const DownloadList& downloads, DownloadAvailabilitySources& sources,
                          std::int64_t now, std::int64_t interval);
// The same with the local time and the configured interval.
bool CheckActionDownloads(std::uint64_t actionId, const DownloadList& downloads, DownloadAvailabilitySources& sources);

// The availability decision alone (peer sharing first, then the direct decision).
bool DecideDownloadAvailability(std::uint64_t actionId, const DownloadList& downloads,
                                DownloadAvailabilitySources& sources, std::uint32_t& status);

}  // namespace ActionManager
