// OmbrelFileEntry: one file this agent wants through peer sharing: the actions that need it,
// how far its peer download has come, whether it fits the Ombrel cache, and the peers known to
// hold it (OmbrelPeerCandidate, unique by address), with the weighted random choice among
// them. The caller holds the Ombrel lock while it uses an entry of the file table.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/net/ip_address.h"
#include "platform/text_range.h"

struct OmbrelPeerCandidate {
  std::uint64_t clientId = 0;
  IPAddress address;
  std::uint32_t priority = 0;
};

// By address alone: IPv4 before IPv6, then the 16 bytes, then the zone texts.
struct OmbrelCandidateOrder {
  bool operator()(const OmbrelPeerCandidate& a, const OmbrelPeerCandidate& b) const;
};

// Whether a file of `size` bytes fits a cache limit and a free-space floor (bytes): no limits
// at all, or at most the limit and leaving more than the floor free. Without a free-space
// figure only the limit counts.
bool OmbrelFitsCache(std::uint64_t size, std::uint64_t limit, std::uint64_t minimumFree,
                     std::optional<std::uint64_t> freeBytes);

class OmbrelFileEntry {
 public:
  // State 1, stamped now; cacheable from "_TVKClient_Ombrel_DownloadsCacheLimitMB",
  // "_TVKClient_Ombrel_MinimumDiskFreeMB" and the free space of the storage folder.
  OmbrelFileEntry(UText hash, std::uint64_t size, std::uint64_t actionId);

  void AddActionId(std::uint64_t id) { actionIds.insert(id); }
  void RemoveActionId(std::uint64_t id) { actionIds.erase(id); }
  bool HasActionIds() const { return !actionIds.empty(); }

  // False only for a text that is no IP address; a known address keeps its first id and priority.
  bool AddCandidate(std::uint64_t clientId, UText address, std::uint32_t priority);
  std::optional<OmbrelPeerCandidate> FindCandidate(UText address) const;
  // Never removes the last candidate.
  void RemoveCandidate(UText address);
  // Among the 15 lowest addresses, each with the chance of its priority in their sum.
  std::optional<OmbrelPeerCandidate> PickCandidate() const;

  std::string hash;
  std::uint64_t size = 0;
  std::int64_t stateTime = 0;  // local date-time, microseconds
  std::set<std::uint64_t> actionIds;
  std::uint32_t state = 1;
  std::set<OmbrelPeerCandidate, OmbrelCandidateOrder> candidates;
  bool cacheable = false;
  bool availableOnRelay = false;
};
