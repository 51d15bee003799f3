// The pending-download list: the actions that wait until the relay has their downloads, one
// entry per checked download (keyed by the CRC of its hash bytes, so that a relay's checksum
// ping finds it) and one for the action as a whole. Newest entries first; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/text_range.h"

class DownloadList;

// The download decision when the availability check gave none.
inline constexpr std::uint32_t kNoDownloadStatus = 5;
// A marked entry is not asked again for six of these on either side of the mark.
inline constexpr std::int64_t kAvailabilityBaseInterval = 600000000;

struct PendingDownloadEntry {
  std::uint64_t actionId = 0;
  std::int64_t added = 0;
  bool wholeAction = false;
  std::uint32_t hashChecksum = 0;
  std::int64_t interval = 0;
  bool recheck = false;
  bool available = false;
  std::uint32_t status = kNoDownloadStatus;

  // Both ends included, in signed 64-bit arithmetic.
  bool WindowHolds(std::int64_t now) const { return now >= added - interval && now <= added + interval; }
};

// The system's CRC-32 (0x04C11DB7, most significant bit first, preset to ones, complemented)
// of the bytes the hexadecimal text spells; a bad digit ends the bytes before it.
std::uint32_t DownloadHashChecksum(UText hexText);

// How many records of the list are checked (those before the first inactive record, the
// mark of a download the action does not fetch itself), and whether that run ended at one.
struct CheckedDownloads {
  std::uint32_t count = 0;
  bool endedAtStopMark = false;
};
CheckedDownloads CountCheckedDownloads(const DownloadList& downloads);

class ActionEntryList {
 public:
  static ActionEntryList& Instance();

  void RemoveById(std::uint64_t id);
  // After a download job was reaped: the entries no ping marked available go, so that their
  // actions are checked again at once rather than when their windows end.
  void RemoveUnmarked();
  // Start-up: drops the entries whose status is 0.
  void RemoveStatusZero();
  // The relay's "DownloadPing": the first entry of the action becomes available for an hour
  // either side of now, and the action is asked about at once. Nothing without an entry.
  void MarkById(std::uint64_t id, std::int64_t now);
  // "DownloadCRCPing": the same for every entry of that checksum.
  void MarkByChecksum(std::uint32_t checksum, std::int64_t now);
  bool AnyFlagged() const;
  // After a network change every entry is asked again, and the evaluation context hears of it.
  void FlagAll();
  std::uint32_t StatusOf(std::uint64_t id) const;
  bool HasEntryFor(std::uint64_t id) const;
  // The entry the availability check goes by, newest first: the action's first whole-action
  // entry or first entry not marked available; a marked per-download entry is passed over and
  // counts when the list ends after it. Null without an entry.
  const PendingDownloadEntry* Find(std::uint64_t id) const;
  // The action waits on the list without being looked at: its entry is inside its window, and
  // neither the relay's ping nor a network change asked for it again.
  bool HoldsBack(std::uint64_t id, std::int64_t now) const;
  // Nothing when the action has an entry already.
  void AddAction(std::uint64_t id, std::int64_t interval, const DownloadList& downloads, std::uint32_t status,
                 std::int64_t now);
  // The entering step: entries in front for the checked downloads, and a whole-action entry
  // when the run ended at a stop mark. Earlier entries stay behind.
  void Enter(std::uint64_t id, std::int64_t added, std::int64_t interval, const DownloadList& downloads,
             std::uint32_t status);

  // Newest first.
  const std::vector<PendingDownloadEntry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }

 private:
  std::vector<PendingDownloadEntry> entries_;
};
