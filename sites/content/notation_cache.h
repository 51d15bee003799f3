// The notation cache: 166 NotationRecords in memory, taken with Acquire and given back with
// Release. A record nobody holds stays attached to its item on a free list and is reused, the
// one released longest ago first; a changed record is written to its notation file when it
// leaves the cache, and one that cannot be written (a full disk) stays, the cache growing past
// its size. AdviceItem is the part of a content item the notations use: its content file and
// ordinal, the copy of the flag word, range, parent distance and id.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "sites/content/free_list.h"
#include "sites/content/notation_record.h"

class FileLocation;
class MessageFile;
class NotationFile;
struct ItemCacheNode;

// What the item setters ask of the content-item list and tell the agent: whether an item is
// a group leader, and the relevance-change notification. The list installs its own; the
// built-in one knows no leaders and only marks the item noticed.
class NotationItemHooks {
 public:
  virtual ~NotationItemHooks() = default;
  virtual bool IsGroupLeader(std::uint32_t itemIndex);
  virtual void RelevanceChanged(AdviceItem& item, bool relevant);

  static NotationItemHooks& Instance();
  static void Install(NotationItemHooks* hooks);
};

class AdviceItem {
 public:
  AdviceItem(MessageFile& file, std::uint32_t ordinal, std::uint32_t rangeStart, std::uint32_t rangeEnd,
             std::uint32_t parentDistance, std::uint64_t itemId, const std::uint32_t relevanceStamp[4]);
  // Free cache entries still attached leave their caches with the item (a changed record is
  // written back).
  ~AdviceItem();
  AdviceItem(const AdviceItem&) = delete;
  AdviceItem& operator=(const AdviceItem&) = delete;

  void SetFlagWord(std::uint32_t word) { flags = word; }
  // Drops the item's parsed message and record from their caches; both must be free.
  void DetachCaches();

  void SetRead(bool value);
  void SetDeleted(bool value);
  void SetRelevant(bool value, std::uint32_t itemIndex, std::uint32_t kind);
  void SetNotationFlag(std::uint32_t bit, bool value);
  void SetItemId(std::uint64_t id);
  void SetNotationTimestamp(std::int64_t time);

  MessageFile* file;
  std::uint32_t ordinal;
  std::uint32_t flags = 0;
  std::uint32_t rangeStart;
  std::uint32_t rangeEnd;
  std::uint32_t parentDistance;
  std::uint64_t itemId;
  std::uint32_t relevanceStamp[4];
  // Bit 4: the item's relevant state reached the action manager (its listed mark, cleared when
  // it stops being relevant); bit 5: the offer manager took its offer.
  static constexpr std::uint8_t kListedMark = 0x10;
  static constexpr std::uint8_t kOfferTaken = 0x20;
  std::uint8_t flagsByte = 4;
  NotationRecord* notation = nullptr;
  ItemCacheNode* cacheNode = nullptr;

 private:
  // The shared pattern of the flag setters; `onChange` runs on the record before the bit.
  template <typename Change>
  void SetBit(std::uint32_t mask, bool value, Change onChange);
};

class NotationCache {
 public:
  static constexpr std::uint32_t kCapacity = 166;

  static NotationCache& Instance();

  NotationRecord& Acquire(AdviceItem& item);
  void Release(NotationRecord& record);
  void Drop(NotationRecord& record);
  void DropAll();
  void DropForMessageFile(const MessageFile& file);
  void DropForNotationFile(const NotationFile& notationFile);
  // Writes the changed records of the file that are held while its site is saved: the save
  // must store them. They stay changed, so that what their holders change after the save
  // reaches the next one.
  void WriteHeldFor(const NotationFile& notationFile);
  // Writes the item's changed notation now; false while it stays unwritten (the disk full).
  bool WriteItem(AdviceItem& item);

  std::uint32_t Count() const { return count_; }
  std::uint32_t FreeCount() const { return free_.Size(); }

  // Write access: dirty, the site changed, the change time stamped, a future timestamp
  // pulled back to a second before now.
  static void MarkChanged(NotationRecord& record);
  // Update access: dirty and the site changed only.
  static void MarkUpdated(NotationRecord& record);

 private:
  // Room a write needs before one is tried again after writes failed.
  static constexpr std::uint64_t kRoomForWrites = 64 * 1024;

  void InitialiseFor(NotationRecord& record, AdviceItem& item);
  // Writes a changed record to its notation file; false when that failed, the record still
  // changed. The first failure is logged, and so is the first write that works again.
  bool WriteBack(NotationRecord& record);
  static bool HasRoomFor(const FileLocation& file);
  // Detaches the record from its item after writing it back. A record that could not be
  // written stays attached when `keepUnwritten` is set (false returned), else it is lost.
  bool Finalise(NotationRecord& record, bool keepUnwritten);
  // Drops a free record, or, when it cannot be written, keeps it as the newest free one.
  void DropUnlessUnwritten(NotationRecord& record);
  template <typename Match>
  void DropMatching(Match match) {
    free_.DropMatching(match, [this](NotationRecord& record) { Drop(record); });
  }

  std::uint32_t count_ = 0;
  FreeList<NotationRecord> free_;
  std::unordered_set<NotationRecord*> held_;
  bool writesFailing_ = false;
};

// A held record, released when the handle goes (also when an exception passes).
class NotationHandle {
 public:
  explicit NotationHandle(AdviceItem& item) : record_(&NotationCache::Instance().Acquire(item)) {}
  ~NotationHandle() {
    if (watched_ && record_->ToStored().bytes != before_.bytes) NotationCache::MarkChanged(*record_);
    NotationCache::Instance().Release(*record_);
  }
  NotationHandle(const NotationHandle&) = delete;
  NotationHandle& operator=(const NotationHandle&) = delete;

  const NotationRecord& Get() const { return *record_; }
  NotationRecord& GetForChange() {
    NotationCache::MarkChanged(*record_);
    return *record_;
  }
  NotationRecord& GetForUpdate() {
    NotationCache::MarkUpdated(*record_);
    return *record_;
  }
  // Write access for a step that most passes leave as it was (an action waiting for its
  // files): the record counts as changed, its change time stamped, only if what it stores
  // differs when the handle goes.
  NotationRecord& GetForChangeIfAny() {
    if (!watched_) before_ = record_->ToStored();
    watched_ = true;
    return *record_;
  }

 private:
  NotationRecord* record_;
  bool watched_ = false;
  StoredNotation before_;
};
