// Carrying notations over when content files are replaced: the holder sets each covered
// file's old notation file aside (".tmp" beside it), indexes its records by item id, lets the
// content readers write a notation for every item of the new file (TransferNotation), lists
// the old shown items that found no successor (TransferRemaining), and when it goes either
// discards the old files (committed) or puts them back (not committed), so an interrupted
// gather leaves the previous notations in place. Main thread only, on its caller's stack.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/files/file_location.h"
#include "sites/content/notation_record.h"

class MessageFile;
class NotationFile;
class Site;

class NotationHolderItem {
 public:
  // Marks of an index entry.
  static constexpr std::uint8_t kCarriedOver = 1;
  static constexpr std::uint8_t kNoticed = 2;
  static constexpr std::uint8_t kShown = 4;

  // An indexed item keeps the record it was read with: the file it came from may be replaced
  // by the time its successor takes it.
  struct Entry {
    std::uint64_t itemId;
    std::uint32_t ordinal;
    std::uint8_t marks;
    StoredNotation stored;
  };

  NotationHolderItem(MessageFile& file, bool removed);

  // The old entry of `id`, marked carried over; null when none.
  const Entry* FindOld(std::uint64_t id);

  MessageFile* file;
  bool removed;
  FileLocation heldLocation;
  std::vector<Entry> index;
  std::uint32_t oldRecordCount = 0;
  std::uint32_t savedRecordCount = 0;
  NotationFile* newNotationFile = nullptr;
};

class NotationHolder {
 public:
  using RemainingCallback = std::function<void(std::uint64_t itemId, Site& site)>;

  NotationHolder() = default;
  ~NotationHolder();
  NotationHolder(const NotationHolder&) = delete;
  NotationHolder& operator=(const NotationHolder&) = delete;

  // One item for a content file that is read again (not removed).
  void Open(MessageFile& file) { PushItem(file); }
  void PushItem(MessageFile& file);
  void PushItemRemoved(MessageFile& file);

  // Writes the new item's notation at `ordinal` and answers its flag word.
  std::uint32_t TransferNotation(MessageFile& file, std::uint64_t itemId, std::uint32_t ordinal, std::uint32_t flags,
                                 std::uint32_t rangeStart, std::uint32_t rangeEnd, std::uint32_t parentDistance,
                                 bool force);
  // Appends "-{id}" or "!{id}" lines for the old shown items without successor.
  void TransferRemaining(const FileLocation& deletedList, const RemainingCallback& callback = nullptr);
  void MarkCommit() { committed_ = true; }

  const std::vector<std::unique_ptr<NotationHolderItem>>& Items() const { return items_; }

 private:
  // Newest first.
  std::vector<std::unique_ptr<NotationHolderItem>> items_;
  bool committed_ = false;
};
