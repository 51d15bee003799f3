/*
 * Lends out one shared, reference-counted record per item and writes changed ones back before they
 * are reused or dropped. Acquire returns the record attached to the item, or makes or reuses one
 * and reads it from the notation file; Release puts it on the free list when its last holder goes.
 * A record is in held_ while it has references and on free_ otherwise, and count_ covers both. The
 * AdviceItem setters work through a NotationHandle and keep the item's own copy of the flags in
 * step with the record.
 */
#include "sites/content/notation_cache.h"

#include <sys/statvfs.h>

#include <string>

#include "agent/core/client_log.h"
#include "platform/exceptions/describe_exception.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_file.h"
#include "sites/content/site_status_lines.h"
#include "sites/site.h"

namespace {

NotationItemHooks builtInHooks;
// Not owned: installed hooks must outlive their use, or be replaced with Install(nullptr), which
// brings back the built-in ones.
NotationItemHooks* installedHooks = &builtInHooks;

// Times are in microseconds.
constexpr std::int64_t kSecond = 1000000;

}  // namespace

bool NotationItemHooks::IsGroupLeader(std::uint32_t) { return false; }

void NotationItemHooks::RelevanceChanged(AdviceItem& item, bool) {
  // SetRelevant calls this while holding the record; the setter's own handle just raises the
  // reference count for a moment. An item already marked is left alone, so its record is not
  // changed again.
  if (!(item.flags & NotationFlags::RelevanceNoticed)) item.SetNotationFlag(6, true);
}

NotationItemHooks& NotationItemHooks::Instance() { return *installedHooks; }
void NotationItemHooks::Install(NotationItemHooks* hooks) { installedHooks = hooks ? hooks : &builtInHooks; }

AdviceItem::AdviceItem(MessageFile& contentFile, std::uint32_t itemOrdinal, std::uint32_t start, std::uint32_t end,
                       std::uint32_t parent, std::uint64_t id, const std::uint32_t stamp[4])
    : file(&contentFile), ordinal(itemOrdinal), rangeStart(start), rangeEnd(end), parentDistance(parent), itemId(id) {
  for (int i = 0; i < 4; ++i) relevanceStamp[i] = stamp[i];
}

AdviceItem::~AdviceItem() {
  if (cacheNode && cacheNode->references == 0) ContentItemCache::Instance().Drop(*cacheNode);
  if (notation && notation->references == 0) NotationCache::Instance().Drop(*notation);
}

void AdviceItem::DetachCaches() {
  if (cacheNode) ContentItemCache::Instance().Drop(*cacheNode);
  if (notation) NotationCache::Instance().Drop(*notation);
}

template <typename Change>
void AdviceItem::SetBit(std::uint32_t mask, bool value, Change onChange) {
  NotationHandle handle(*this);
  // The record decides whether there is a change, not the item's copy. Setting a bit to the value
  // it has leaves the record clean, its change time untouched, and logs nothing.
  if (((handle.Get().flags & mask) != 0) != value) {
    NotationRecord& record = handle.GetForChange();
    onChange(record);
    record.flags = value ? (record.flags | mask) : (record.flags & ~mask);
  }
  // Done even without a change, so a copy that had drifted from the record agrees on this bit
  // again.
  flags = value ? (flags | mask) : (flags & ~mask);
}

void AdviceItem::SetRead(bool value) {
  SetBit(NotationFlags::Read, value, [&](NotationRecord&) { SiteStatusLines::LogReadStatus(*this, value); });
}

void AdviceItem::SetDeleted(bool value) {
  SetBit(NotationFlags::Deleted, value, [&](NotationRecord& record) {
    SiteStatusLines::LogDeletedStatus(*this, value);
    record.SetDeletedState(value);
  });
}

void AdviceItem::SetNotationFlag(std::uint32_t bit, bool value) {
  // The bit is an index, not a mask: 6 gives 0x40. It must be below 32.
  SetBit(1u << bit, value, [](NotationRecord&) {});
}

void AdviceItem::SetRelevant(bool value, std::uint32_t itemIndex, std::uint32_t kind) {
  NotationHandle handle(*this);
  // Kept from before the change, since afterwards the record equals the value either way.
  const bool changed = ((handle.Get().flags & NotationFlags::Relevant) != 0) != value;
  if (changed) handle.GetForChange().SetRelevantState(value);
  // Becoming relevant also makes the item unread. HasBeenRelevant is not cleared when it stops
  // being relevant.
  if (value)
    flags = (flags & ~NotationFlags::Read) | NotationFlags::Relevant | NotationFlags::HasBeenRelevant;
  else
    flags &= ~NotationFlags::Relevant;

  NotationItemHooks& hooks = NotationItemHooks::Instance();
  const bool leader = hooks.IsGroupLeader(itemIndex);
  if (!changed || !(leader || (flags & NotationFlags::Leaf))) return;
  hooks.RelevanceChanged(*this, value);
  // Read after the hook, which may itself have changed the record.
  const std::uint16_t state = handle.Get().actionState;
  // Never true for a leader. Otherwise state 0x08 gives false, while 0x28 (0x20 is set) and 0x07
  // (nothing within 0xF8) give true.
  const bool fixed = !leader && !((state & 0xF8) != 0 && (state & 0x20) == 0);
  // Only a kind of 0 is replaced; one the caller chose stays.
  if (kind == 0 && (state & 0x8)) kind = 3;
  SiteStatusLines::LogMonitoringChange(*this, value, fixed, kind);
}

void AdviceItem::SetItemId(std::uint64_t id) {
  itemId = id;
  NotationHandle handle(*this);
  if (handle.Get().itemId != id) handle.GetForChange().itemId = id;
}

void AdviceItem::SetNotationTimestamp(std::int64_t time) {
  NotationHandle handle(*this);
  // Update access, because write access would also stamp the change time.
  handle.GetForUpdate().timestamp = time;
}

NotationCache& NotationCache::Instance() {
  static NotationCache cache;
  return cache;
}

void NotationCache::InitialiseFor(NotationRecord& record, AdviceItem& item) {
  // A reused record still carries its previous item's values, so all the bookkeeping is reset
  // before the read.
  record.Init(0, item.flags, item.rangeStart, item.rangeEnd, item.parentDistance);
  record.dirty = false;
  record.cache = this;
  record.item = &item;
  record.references = 0;
  record.newer = record.older = nullptr;
  item.notation = &record;
  try {
    item.file->GetNotationFile().Read(record, item.ordinal);
  } catch (...) {
    // Both links are undone, so the item does not point at a record that Acquire is about to free.
    item.notation = nullptr;
    record.item = nullptr;
    throw;
  }
}

bool NotationCache::WriteBack(NotationRecord& record) {
  AdviceItem* item = record.item;
  // True means the caller may let the record go, which includes a changed record of a sidelined
  // file: it is not written.
  if (!item || !record.dirty || item->file->sideLined) return true;
  // While writes fail for want of room, a write is tried again only once there is room: each
  // try that fails logs its failure.
  if (writesFailing_ && !HasRoomFor(item->file->NotationFileLocation())) return false;
  try {
    item->file->GetNotationFile().Write(record, item->ordinal);
    // Only after Write has returned, so a failed record stays changed and is tried again.
    record.dirty = false;
  } catch (...) {
    if (!writesFailing_) {
      writesFailing_ = true;
      LogMessage(UText("NotationCache could not write the notation of item " + std::to_string(record.itemId) +
                       " of " + item->file->location.DisplayText() + ": " + DescribeCurrentException() +
                       ". The disk may be full: changed notations stay in memory and are written once there is room."));
    }
    return false;
  }
  if (writesFailing_) {
    writesFailing_ = false;
    LogMessage(UText("NotationCache writes notations again."));
  }
  return true;
}

bool NotationCache::HasRoomFor(const FileLocation& file) {
  struct statvfs status {};
  // "/a/b/c" gives "/a/b/". Without a slash, npos + 1 wraps to 0 and the folder is empty, hence
  // "." below.
  const std::string folder = file.NativePath().substr(0, file.NativePath().rfind('/') + 1);
  // When the room cannot be determined the write is tried anyway and its own result decides.
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &status) != 0) return true;
  // With blocks of 4096 bytes, 16 available ones are just enough and 15 are not.
  return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize >= kRoomForWrites;
}

// Only undoes the links between item and record; the lists, count_ and the memory are left to the
// caller.
bool NotationCache::Finalise(NotationRecord& record, bool keepUnwritten) {
  AdviceItem* item = record.item;
  if (!item) return true;
  if (!WriteBack(record)) {
    if (keepUnwritten) return false;
    // The item goes away: its state since its last write is lost; say so before the record goes.
    LogMessage(UText("NotationCache lost the notation of item " + std::to_string(record.itemId) + " of " +
                     item->file->location.DisplayText()));
  }
  item->notation = nullptr;
  record.item = nullptr;
  return true;
}

NotationRecord& NotationCache::Acquire(AdviceItem& item) {
  if (NotationRecord* record = item.notation) {
    if (record->references != 0) {
      ++record->references;
    } else {
      // Must leave the free list before it is lent, or another Acquire could reuse it for a
      // different item.
      free_.Unlink(*record);
      record->references = 1;
      held_.insert(record);
    }
    return *record;
  }
  NotationRecord* record = nullptr;
  if (count_ < kCapacity || !free_.Oldest()) {
    // With every record held the cache grows past its capacity; releases trim it back.
    auto made = std::make_unique<NotationRecord>();
    // If reading throws, the unique_ptr frees the record, and count_ has not been raised yet.
    InitialiseFor(*made, item);
    record = made.release();
    ++count_;
  } else {
    record = free_.Oldest();
    free_.Unlink(*record);
    // Only the oldest record is tried; a failed write does not move on to the next one.
    if (!Finalise(*record, true)) {
      // Not written: it stays with its item, and the cache grows past its capacity instead.
      free_.PushNewest(*record);
      auto made = std::make_unique<NotationRecord>();
      InitialiseFor(*made, item);
      made->references = 1;
      ++count_;
      held_.insert(made.get());
      return *made.release();
    }
    try {
      InitialiseFor(*record, item);
    } catch (...) {
      // Finalise has already detached it from its old item and it is on no list, so nothing else
      // would free it.
      delete record;
      --count_;
      throw;
    }
  }
  record->references = 1;
  held_.insert(record);
  return *record;
}

void NotationCache::Release(NotationRecord& record) {
  if (--record.references == 0) {
    held_.erase(&record);
    // Changed while a save of its site passed: that save left the site unchanged.
    if (record.dirty) MarkUpdated(record);
    free_.PushNewest(record);
  }
  // Drops at most one record per call: a cache of 168 needs two releases to return to 166. That
  // may be the record just released, so the caller must not touch it afterwards.
  if (count_ > kCapacity && free_.Oldest()) DropUnlessUnwritten(*free_.Oldest());
}

void NotationCache::DropUnlessUnwritten(NotationRecord& record) {
  free_.Unlink(record);
  if (Finalise(record, true)) {
    delete &record;
    --count_;
  } else {
    // Goes to the newest end, so the next attempt starts with another record instead of the same
    // failing one.
    free_.PushNewest(record);
  }
}

// Destroys the record even when its write fails. No reference to it may be used afterwards.
void NotationCache::Drop(NotationRecord& record) {
  held_.erase(&record);
  free_.Unlink(record);
  Finalise(record, false);
  delete &record;
  --count_;
}

// Walks the free list only; records still held stay.
void NotationCache::DropAll() {
  DropMatching([](const NotationRecord&) { return true; });
}

void NotationCache::DropForMessageFile(const MessageFile& file) {
  DropMatching([&](const NotationRecord& record) { return record.item && record.item->file == &file; });
}

void NotationCache::DropForNotationFile(const NotationFile& notationFile) {
  // The items stay: a record that cannot be written stays with its item, to be written later.
  free_.DropMatching(
      [&](const NotationRecord& record) {
        return record.item && &record.item->file->GetNotationFile() == &notationFile;
      },
      [this](NotationRecord& record) { DropUnlessUnwritten(record); });
}

bool NotationCache::WriteItem(AdviceItem& item) {
  NotationRecord* record = item.notation;
  return !record || WriteBack(*record);
}

void NotationCache::WriteHeldFor(const NotationFile& notationFile) {
  for (NotationRecord* record : held_) {
    if (!record->dirty || !record->item || &record->item->file->GetNotationFile() != &notationFile) continue;
    // WriteBack has cleared the mark. It is set again because a holder may go on changing the
    // record through a reference it already has.
    if (WriteBack(*record)) record->dirty = true;
  }
}

void NotationCache::MarkChanged(NotationRecord& record) {
  MarkUpdated(record);
  const std::int64_t now = NotationNow();
  record.changeTime = now;
  // With now at 5000000, a timestamp of 9000000 becomes 4000000; one equal to now stays.
  if (record.timestamp > now) record.timestamp = now - kSecond;
}

void NotationCache::MarkUpdated(NotationRecord& record) {
  record.dirty = true;
  if (record.item && record.item->file->site) record.item->file->site->MarkChanged();
}
