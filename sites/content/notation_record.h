// An item's notation: its per-computer state (relevant, read, deleted, when each changed, the
// state of its action, the flags the evaluation, action and report code set). In memory it is
// a NotationRecord owned by the notation cache; on disk and in the site database it is the
// 104-byte big-endian StoredNotation at the item's ordinal. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

class AdviceItem;
class NotationCache;

// A stored notation whose range start is not below its range end reached a record.
struct InvalidNotation : DebuggableException {};
// A stored record failed the stored-record check (parent distance, range).
struct NotationBufferError : DebuggableException {};

namespace NotationFlags {
inline constexpr std::uint32_t Read = 0x1;
inline constexpr std::uint32_t Deleted = 0x2;
inline constexpr std::uint32_t Analysis = 0x4;
inline constexpr std::uint32_t Relevant = 0x8;
inline constexpr std::uint32_t Leaf = 0x10;
inline constexpr std::uint32_t StateLoaded = 0x20;
inline constexpr std::uint32_t RelevanceNoticed = 0x40;
inline constexpr std::uint32_t HasBeenRelevant = 0x100;
inline constexpr std::uint32_t Group = 0x200;
inline constexpr std::uint32_t Offer = 0x2000;
}  // namespace NotationFlags

// The codes an action's end leaves in its notation (constrained, action byte 1) that outlast its
// relevance: its downloads failed (213) or were misconfigured (215), it was badly formed (226),
// or its group ended without retries (228).
constexpr bool IsLastingFailureCode(std::uint8_t code) {
  return code == 213 || code == 215 || code == 226 || code == 228;
}

inline constexpr std::size_t kStoredNotationSize = 104;
// The form older agents stored: the same layout without action words 2 and 3.
inline constexpr std::size_t kOlderStoredNotationSize = 96;

struct StoredNotation {
  std::array<unsigned char, kStoredNotationSize> bytes{};
  UText Bytes() const { return UText(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }
  // Exactly 104 bytes are taken; any other length gives a record of zeros.
  static StoredNotation FromBytes(UText bytes);
};

struct NotationRecord {
  std::uint64_t itemId = 0;
  std::int64_t relevantSince = 0;
  std::int64_t hiddenSince = 0;
  std::int64_t changeTime = 0;
  std::int64_t timestamp = 0;
  std::uint32_t reportMark = 0;
  std::uint16_t actionState = 0;
  std::uint8_t actionByte1 = 0;
  std::uint8_t actionByte2 = 0;
  std::uint16_t actionCounters[4] = {0, 0, 0, 0};
  std::uint32_t actionWord = 0;
  std::int64_t actionTimes[4] = {0, 0, 0, 0};
  std::uint32_t actionWords2[2] = {0, 0};
  std::uint32_t flags = 0;
  std::uint32_t rangeStart = 0;
  std::uint32_t rangeEnd = 0;
  std::uint32_t parentDistance = 0;

  // Cache bookkeeping.
  bool dirty = false;
  NotationCache* cache = nullptr;
  AdviceItem* item = nullptr;
  std::int32_t references = 0;
  NotationRecord* newer = nullptr;
  NotationRecord* older = nullptr;

  void Init(std::uint64_t id, std::uint32_t flagWord, std::uint32_t start, std::uint32_t end, std::uint32_t parent);
  void Reset() { Init(0, 0, 0, 0, 0); }
  StoredNotation ToStored() const;
  // InvalidNotation when the stored range start is not below its end.
  void FromStored(const StoredNotation& stored);
  // Every stored field, unchecked.
  void CopyStored(const StoredNotation& stored);
  // Every stored field but the id, the range and the parent distance; no range check.
  void MergeStored(const StoredNotation& stored);
  void SetRelevantState(bool relevant);
  void SetDeletedState(bool deleted);
};

// What the stored-record check reports besides its verdict; each is OR-ed in.
struct StoredRecordIndications {
  bool earlyTime = false;
  bool actionDataWithoutState = false;
  bool longId = false;
};

// The check of a record read from rows or converted from an older form (`length` 104 or 96):
// NotationBufferError unless the parent distance is below `recordCount` and the range start
// does not exceed the range end.
void CheckStoredNotation(const unsigned char* bytes, std::size_t length, std::uint32_t recordCount,
                         StoredRecordIndications& indications);

// The current time as the notations stamp it.
std::int64_t NotationNow();
