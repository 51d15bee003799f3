#include "sites/content/notation_record.h"

#include <cstring>

#include "platform/files/byte_cursor.h"
#include "relevance/datetime/date_time.h"
#include "sites/site.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

std::uint32_t ToSeconds(std::int64_t time) { return static_cast<std::uint32_t>(time / kSecond); }
std::int64_t FromSeconds(std::uint32_t seconds) { return static_cast<std::int64_t>(seconds) * kSecond; }

struct Reader {
  const unsigned char* bytes;
  std::uint64_t At(std::size_t offset, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
    return value;
  }
  std::uint32_t U32(std::size_t offset) const { return static_cast<std::uint32_t>(At(offset, 4)); }
  std::uint16_t U16(std::size_t offset) const { return static_cast<std::uint16_t>(At(offset, 2)); }
  std::int64_t I64(std::size_t offset) const { return static_cast<std::int64_t>(At(offset, 8)); }
};

void Put(unsigned char* bytes, std::size_t offset, std::size_t width, std::uint64_t value) {
  for (std::size_t i = width; i-- > 0;) {
    bytes[offset + i] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
}

// The fields that a carried-over notation takes from its old record.
void ReadState(NotationRecord& record, const Reader& in) {
  record.flags = in.U32(0);
  record.relevantSince = FromSeconds(in.U32(24));
  record.hiddenSince = FromSeconds(in.U32(28));
  record.changeTime = FromSeconds(in.U32(32));
  record.timestamp = FromSeconds(in.U32(36));
  record.reportMark = in.U32(40);
  record.actionState = in.U16(48);
  record.actionByte1 = in.bytes[50];
  record.actionByte2 = in.bytes[51];
  for (int i = 0; i < 4; ++i) record.actionCounters[i] = in.U16(52 + 2 * i);
  record.actionWord = in.U32(60);
  for (int i = 0; i < 4; ++i) record.actionTimes[i] = in.I64(64 + 8 * i);
  record.actionWords2[0] = in.U32(96);
  record.actionWords2[1] = in.U32(100);
}

}  // namespace

StoredNotation StoredNotation::FromBytes(UText bytes) {
  StoredNotation stored;
  if (bytes.Length() == kStoredNotationSize) std::memcpy(stored.bytes.data(), bytes.begin, kStoredNotationSize);
  return stored;
}

std::int64_t NotationNow() { return CurrentTimeValue(); }

void NotationRecord::Init(std::uint64_t id, std::uint32_t flagWord, std::uint32_t start, std::uint32_t end,
                          std::uint32_t parent) {
  itemId = id;
  relevantSince = hiddenSince = timestamp = 0;
  changeTime = NotationNow();
  reportMark = 0;
  actionState = 1;
  actionByte1 = actionByte2 = 0;
  for (std::uint16_t& counter : actionCounters) counter = 0;
  actionWord = 0;
  for (std::int64_t& time : actionTimes) time = 0;
  actionWords2[0] = actionWords2[1] = 0;
  flags = flagWord;
  rangeStart = start;
  rangeEnd = end;
  parentDistance = parent;
}

StoredNotation NotationRecord::ToStored() const {
  StoredNotation stored;
  unsigned char* b = stored.bytes.data();
  Put(b, 0, 4, flags);
  Put(b, 4, 4, rangeStart);
  Put(b, 8, 4, rangeEnd);
  Put(b, 12, 4, parentDistance);
  Put(b, 16, 8, itemId);
  Put(b, 24, 4, ToSeconds(relevantSince));
  Put(b, 28, 4, ToSeconds(hiddenSince));
  Put(b, 32, 4, ToSeconds(changeTime));
  Put(b, 36, 4, ToSeconds(timestamp));
  Put(b, 40, 4, reportMark);
  Put(b, 48, 2, actionState);
  b[50] = actionByte1;
  b[51] = actionByte2;
  for (int i = 0; i < 4; ++i) Put(b, 52 + 2 * i, 2, actionCounters[i]);
  Put(b, 60, 4, actionWord);
  for (int i = 0; i < 4; ++i) Put(b, 64 + 8 * i, 8, static_cast<std::uint64_t>(actionTimes[i]));
  Put(b, 96, 4, actionWords2[0]);
  Put(b, 100, 4, actionWords2[1]);
  return stored;
}

void NotationRecord::FromStored(const StoredNotation& stored) {
  const Reader in{stored.bytes.data()};
  if (in.U32(4) >= in.U32(8)) throw InvalidNotation();
  CopyStored(stored);
}

void NotationRecord::CopyStored(const StoredNotation& stored) {
  const Reader in{stored.bytes.data()};
  ReadState(*this, in);
  rangeStart = in.U32(4);
  rangeEnd = in.U32(8);
  parentDistance = in.U32(12);
  itemId = in.At(16, 8);
}

void NotationRecord::MergeStored(const StoredNotation& stored) { ReadState(*this, Reader{stored.bytes.data()}); }

void NotationRecord::SetRelevantState(bool relevant) {
  if (relevant) {
    actionState = static_cast<std::uint16_t>((actionState & 0x74FF) | 1);
    if (actionByte1 != 8) actionByte1 = 0;
    flags |= NotationFlags::Relevant | NotationFlags::HasBeenRelevant;
    flags &= ~NotationFlags::Read;
    actionCounters[1] = 0;
    actionTimes[2] = actionTimes[3] = 0;
    relevantSince = NotationNow();
  } else {
    flags &= ~NotationFlags::Relevant;
    hiddenSince = NotationNow();
  }
}

void NotationRecord::SetDeletedState(bool deleted) {
  if (deleted) {
    flags |= NotationFlags::Deleted;
    hiddenSince = NotationNow();
  } else {
    flags &= ~NotationFlags::Deleted;
    hiddenSince = 0;
  }
}

void CheckStoredNotation(const unsigned char* bytes, std::size_t length, std::uint32_t recordCount,
                         StoredRecordIndications& indications) {
  const Reader in{bytes};
  if (in.U32(12) >= recordCount || in.U32(4) > in.U32(8)) throw NotationBufferError();
  for (std::size_t offset = 24; offset <= 36; offset += 4)
    if (IsEarlySiteTimeValue(in.U32(offset))) indications.earlyTime = true;
  for (std::size_t offset = 64; offset < 96; offset += 8) {
    const std::int64_t seconds = in.I64(offset) / kSecond;
    if (seconds > 0 && IsEarlySiteTimeValue(static_cast<std::uint64_t>(seconds))) indications.earlyTime = true;
  }
  bool actionData = in.U32(60) != 0 || bytes[50] != 0 || bytes[51] != 0;
  for (std::size_t offset = 52; offset < 60; offset += 2) actionData = actionData || in.U16(offset) != 0;
  if (length >= kStoredNotationSize) actionData = actionData || in.U32(96) != 0 || in.U32(100) != 0;
  if (actionData && !(in.U16(48) & 0x10)) indications.actionDataWithoutState = true;
  if (in.At(16, 4) != 0) indications.longId = true;
}
