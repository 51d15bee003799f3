// The relevant-action list and the look-ups from an action id to its content item.
#include "actions/action_list.h"

#include "actions/action_notation.h"
#include "agent/core/control_manager.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/site.h"

namespace {

namespace Bits = ActionNotation::ItemBits;

bool Stopping() { return ControlManager::Instance().IsStopping(); }

bool IsAction(const AdviceItem& item) {
  return (item.flags & (Bits::Leaf | Bits::Action)) == (Bits::Leaf | Bits::Action);
}

}  // namespace

bool SiteAllowsActions(const AdviceItem& item) {
  const Site* site = item.file ? item.file->site : nullptr;
  return site && site->Descriptor().IsActionSite();
}

bool IsUsableActionItem(std::uint32_t index) {
  AdviceList* list = AdviceList::Existing();
  if (!list || index >= list->Count()) return false;
  AdviceItem& item = list->At(index);
  return (item.flags & Bits::Action) && SiteAllowsActions(item) && list->IsItemEnabled(item, index);
}

ActionList& ActionList::Instance() {
  static ActionList list;
  return list;
}

ActionEntry& ActionList::Add(std::uint32_t itemIndex, std::uint64_t actionId, bool* added) {
  auto at = entries_.begin();
  for (; at != entries_.end(); ++at) {
    if (Stopping()) {
      at = entries_.end();
      break;
    }
    if (at->actionId < actionId || (at->actionId == actionId && at->itemIndex < itemIndex)) continue;
    if (at->actionId == actionId && at->itemIndex == itemIndex) {
      if (added) *added = false;
      return *at;
    }
    break;
  }
  if (added) *added = true;
  ActionEntry& entry = *entries_.emplace(at);
  entry.itemIndex = itemIndex;
  entry.actionId = actionId;
  return entry;
}


void ActionList::Clear() {
  entries_.clear();
  cursor_ = savedCursor_ = entries_.end();
  firstScanPending_ = true;
}

void ActionList::ResetIterator() {
  cursor_ = savedCursor_ = entries_.begin();
  firstScanPending_ = true;
}

void ActionList::ClearStateWordAll() {
  for (ActionEntry& entry : entries_) entry.stateByte = 0;
}

bool ActionList::AnyFlaggedActionPending() {
  AdviceList* list = AdviceList::Existing();
  for (ActionEntry& entry : entries_) {
    if (Stopping()) return false;
    if (!entry.flagged || !list || entry.itemIndex >= list->Count()) continue;
    NotationHandle handle(list->At(entry.itemIndex));
    if (!(ActionNotation::Flags(handle.Get()) & ActionNotation::StateBits::Constrained)) return true;
  }
  return false;
}

void ActionList::ResetStepRecordOf(std::uint32_t itemIndex) {
  for (ActionEntry& entry : entries_) {
    if (Stopping()) return;
    if (entry.itemIndex == itemIndex) {
      entry.stepRecord.Reset();
      return;
    }
  }
}

ActionEntry& ActionList::FindActionEntry(std::uint64_t id) {
  for (ActionEntry& entry : entries_) {
    if (Stopping()) break;
    if (entry.actionId == id && IsUsableActionItem(entry.itemIndex)) return entry;
  }
  throw RelevantActionNotFound();
}

ActionEntry& ActionList::FindActionEntryAt(std::uint32_t itemIndex, std::uint64_t id) {
  for (ActionEntry& entry : entries_) {
    if (Stopping()) break;
    if (entry.itemIndex == itemIndex && entry.actionId == id && IsUsableActionItem(entry.itemIndex)) return entry;
  }
  throw RelevantActionNotFound();
}

bool ActionList::GetRelevantActionItem(std::uint64_t id, bool clearSkip, std::uint8_t stepValue, bool mayScan,
                                       AdviceItem*& item, std::uint32_t& index) {
  try {
    ActionEntry& entry = FindActionEntry(id);
    AdviceItem& found = AdviceList::Instance().At(entry.itemIndex);
    item = &found;
    index = entry.itemIndex;
    entry.flagged = stepValue;
    if (clearSkip && (found.flags & 0x8)) entry.skip = false;
    return true;
  } catch (const RelevantActionNotFound&) {
    if (!mayScan) return false;
  }
  try {
    const std::uint32_t at = FindActionItemById(id);
    item = &AdviceList::Instance().At(at);
    index = at;
    return true;
  } catch (const NoSuchAction&) {
    return false;
  }
}

bool ActionList::IsActionOrGroupInList(std::uint64_t id) {
  for (const ActionEntry& entry : entries_)
    if (entry.actionId == id) return true;
  AdviceList* list = AdviceList::Existing();
  if (!list) return false;
  for (std::uint32_t i = 0; i < list->Count(); ++i) {
    const AdviceItem& item = list->At(i);
    if ((item.flags & (Bits::Leaf | Bits::Action | Bits::Group)) != (Bits::Leaf | Bits::Action | Bits::Group) ||
        item.itemId != id || !SiteAllowsActions(item))
      continue;
    std::uint32_t leader = 0;
    try {
      leader = list->GroupLeader(i);
    } catch (const NoGroupLeader&) {
      return false;
    }
    const std::uint64_t leaderId = list->At(leader).itemId;
    for (const ActionEntry& entry : entries_)
      if (entry.actionId == leaderId) return true;
    return false;
  }
  return false;
}

bool ActionList::IsRelevantActionOrSubAction(std::uint64_t id) {
  for (const ActionEntry& entry : entries_) {
    if (Stopping()) return false;
    if ((entry.actionId == id || IsSubActionOf(entry.itemIndex, id)) && IsUsableActionItem(entry.itemIndex))
      return true;
  }
  return false;
}

std::uint32_t FindActionItemById(std::uint64_t id) {
  AdviceList* list = AdviceList::Existing();
  const std::uint32_t count = list ? list->Count() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Stopping()) break;
    if (list->At(i).itemId == id && IsUsableActionItem(i)) return i;
  }
  throw NoSuchAction();
}

std::uint32_t FindActionItemByIdOr(std::uint64_t id, std::uint32_t otherwise) {
  try {
    return FindActionItemById(id);
  } catch (const NoSuchAction&) {
    return otherwise;
  }
}

bool IsActionPresent(std::uint64_t id) {
  try {
    FindActionItemById(id);
    return true;
  } catch (const NoSuchAction&) {
    return false;
  }
}

bool IsSubActionOf(std::uint32_t index, std::uint64_t id) {
  AdviceList* list = AdviceList::Existing();
  if (!list || index >= list->Count() || !list->IsGroupLeader(index)) return false;
  const AdviceItem& leader = list->At(index);
  for (std::uint32_t i = index + 1; i < list->Count(); ++i) {
    if (Stopping()) return false;
    const AdviceItem& item = list->At(i);
    if (item.rangeStart < leader.rangeStart || item.rangeEnd > leader.rangeEnd) return false;
    if (IsAction(item) && item.itemId == id) return true;
  }
  return false;
}

ActionKey ActionIdAndGroupLeader(std::uint32_t index) {
  AdviceList& list = AdviceList::Instance();
  ActionKey key;
  key.actionId = list.At(index).itemId;
  if (list.IsGroupMember(index)) key.groupLeaderId = list.At(list.GroupLeader(index)).itemId;
  return key;
}

void ResetCompanionGuards(std::uint32_t index, std::uint64_t id) {
  AdviceList* list = AdviceList::Existing();
  if (!list || index >= list->Count() || (list->At(index).flags & Bits::Bit14)) return;
  const std::uint64_t companion = id | 0x80000000u;
  const std::uint32_t end = std::min(list->Count(), index + 5);
  for (std::uint32_t i = index; i < end; ++i) {
    const AdviceItem& item = list->At(i);
    if ((item.flags & Bits::Leaf) && item.itemId == companion) {
      list->ResetItemGuards(i);
      return;
    }
  }
}
