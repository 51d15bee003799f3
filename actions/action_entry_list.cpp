// The pending-download list of the action manager.
#include "actions/action_entry_list.h"

#include <algorithm>
#include <string>

#include "actions/downloads/download_item.h"
#include "actions/setting_notices.h"
#include "agent/core/event_message_log.h"
#include "data/codecs/checksum_receiver.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::uint32_t DownloadHashChecksum(UText hexText) {
  const std::string_view text = hexText.View();
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  ChecksumReceiver crc;
  crc.Begin();
  crc.Receive(UText(bytes));
  crc.End();
  return ~crc.crc;
}

CheckedDownloads CountCheckedDownloads(const DownloadList& downloads) {
  CheckedDownloads checked;
  for (std::uint32_t i = 0; i < downloads.Count(); ++i) {
    if (!downloads.At(i).active) {
      checked.endedAtStopMark = true;
      break;
    }
    ++checked.count;
  }
  return checked;
}

ActionEntryList& ActionEntryList::Instance() {
  static ActionEntryList list;
  return list;
}

void ActionEntryList::RemoveById(std::uint64_t id) {
  std::erase_if(entries_, [id](const PendingDownloadEntry& e) { return e.actionId == id; });
}

void ActionEntryList::RemoveUnmarked() {
  std::erase_if(entries_, [](const PendingDownloadEntry& e) { return !e.available; });
}

void ActionEntryList::RemoveStatusZero() {
  std::erase_if(entries_, [](const PendingDownloadEntry& e) { return e.status == 0; });
}

void ActionEntryList::MarkById(std::uint64_t id, std::int64_t now) {
  for (PendingDownloadEntry& entry : entries_) {
    if (entry.actionId != id) continue;
    entry.available = true;
    entry.added = now;
    entry.interval = 6 * kAvailabilityBaseInterval;
    return;
  }
}

void ActionEntryList::MarkByChecksum(std::uint32_t checksum, std::int64_t now) {
  for (PendingDownloadEntry& entry : entries_) {
    if (entry.hashChecksum != checksum) continue;
    entry.available = true;
    entry.added = now;
    entry.interval = 6 * kAvailabilityBaseInterval;
  }
}

bool ActionEntryList::AnyFlagged() const {
  return std::any_of(entries_.begin(), entries_.end(), [](const PendingDownloadEntry& e) { return e.available; });
}

void ActionEntryList::FlagAll() {
  for (PendingDownloadEntry& entry : entries_) entry.recheck = true;
  TheClientEvaluationContext().SetConnectionChanged(true);
}

std::uint32_t ActionEntryList::StatusOf(std::uint64_t id) const {
  for (const PendingDownloadEntry& entry : entries_)
    if (entry.actionId == id) return entry.status;
  return kNoDownloadStatus;
}

bool ActionEntryList::HasEntryFor(std::uint64_t id) const {
  return std::any_of(entries_.begin(), entries_.end(), [id](const PendingDownloadEntry& e) { return e.actionId == id; });
}

const PendingDownloadEntry* ActionEntryList::Find(std::uint64_t id) const {
  const PendingDownloadEntry* found = nullptr;
  for (const PendingDownloadEntry& entry : entries_) {
    if (entry.actionId != id) continue;
    found = &entry;
    if (entry.wholeAction || !entry.available) break;
  }
  return found;
}

bool ActionEntryList::HoldsBack(std::uint64_t id, std::int64_t now) const {
  const PendingDownloadEntry* entry = Find(id);
  return entry && !entry->recheck && !entry->available && entry->WindowHolds(now);
}

void ActionEntryList::AddAction(std::uint64_t id, std::int64_t interval, const DownloadList& downloads,
                                std::uint32_t status, std::int64_t now) {
  if (HasEntryFor(id)) return;
  EmitActionDebugMessage(static_cast<std::int64_t>(id), UText("Adding to pending list."));
  Enter(id, now, interval, downloads, status);
}

void ActionEntryList::Enter(std::uint64_t id, std::int64_t added, std::int64_t interval,
                            const DownloadList& downloads, std::uint32_t status) {
  const CheckedDownloads checked = CountCheckedDownloads(downloads);
  std::vector<PendingDownloadEntry> front;
  PendingDownloadEntry entry;
  entry.actionId = id;
  entry.added = added;
  entry.interval = interval;
  entry.status = status;
  for (std::uint32_t i = 0; i < checked.count; ++i) {
    entry.hashChecksum = DownloadHashChecksum(downloads.At(i).hashValue.AsUText());
    front.push_back(entry);
  }
  if (checked.endedAtStopMark) {
    entry.wholeAction = true;
    entry.hashChecksum = 0;
    front.push_back(entry);
  }
  // Each entry went in front of the one before it.
  std::reverse(front.begin(), front.end());
  entries_.insert(entries_.begin(), front.begin(), front.end());
}
