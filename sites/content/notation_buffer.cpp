/*
 * Joins consecutive notation writes into one run and lends the buffered slots to handles. Put
 * grows the run at either end, and Flush writes it and clears the file pointer, whose null means
 * empty. NotationBufferHandle::Open looks for the record in the run first and falls back to the
 * notation cache. Changes to a buffered record go to a private copy and reach the slot when its
 * last handle closes. The run and the private records are globals without a lock, and handles on
 * buffered records must be closed before the next Put.
 */
#include "sites/content/notation_buffer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "agent/core/client_log.h"
#include "platform/exceptions/describe_exception.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"

namespace {

constexpr std::uint32_t kSlots = NotationFileBuffer::kStorageBytes / kStoredNotationSize;  // 39

struct Buffer {
  bool enabled = false;
  // Not owned. Null means no run is held, and then first, last and start are leftovers of the
  // previous one.
  NotationFile* file = nullptr;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t start = 0;  // slot of `first`
  // Finds not yet matched by a ReleaseRecord. While it is not zero, slots must not move, because
  // callers hold pointers into them.
  std::uint32_t outstanding = 0;
  StoredNotation slots[kSlots];

  // last is inclusive: ordinals 10 to 12 count as 3.
  std::uint32_t Count() const { return file ? last - first + 1 : 0; }
  void MoveRun(std::uint32_t to) {
    std::copy(slots + start, slots + start + Count(), slots + to);
    start = to;
  }
};

Buffer buffer;

// The private records of buffered ones, each with its handles.
struct PrivateEntry {
  // The slot's address is the key by which later handles find this entry.
  StoredNotation* buffered;
  // Held by pointer so that the record's address survives growth of the vector; handles keep it
  // raw.
  std::unique_ptr<NotationRecord> record;
  std::uint32_t handles;
  bool dirty;
};
std::vector<PrivateEntry> privateRecords;

// Big-endian in bytes 4 to 7: 00 00 01 2C gives 300. Each byte is widened before its shift, so the
// top one cannot run into the sign bit of an int.
std::uint32_t RangeStart(const StoredNotation& s) {
  return (std::uint32_t{s.bytes[4]} << 24) | (std::uint32_t{s.bytes[5]} << 16) | (std::uint32_t{s.bytes[6]} << 8) |
         s.bytes[7];
}
std::uint32_t RangeEnd(const StoredNotation& s) {
  return (std::uint32_t{s.bytes[8]} << 24) | (std::uint32_t{s.bytes[9]} << 16) | (std::uint32_t{s.bytes[10]} << 8) |
         s.bytes[11];
}

}  // namespace

namespace NotationFileBuffer {

void SetEnabled(bool enabled) {
  // Off even when the flush fails: what it could not write stays held for the next one.
  buffer.enabled = enabled;
  if (!enabled) Flush();
}

bool IsEnabled() { return buffer.enabled; }

void FlushIfEnabled() {
  if (buffer.enabled) Flush();
}

void Flush() {
  if (!buffer.file) return;
  NotationFile& file = *buffer.file;
  // The run stays held until it is on disk: a failed write loses nothing, the next flush
  // tries again.
  file.Open();
  try {
    // Widened before multiplying, so the offset of a high ordinal does not wrap at 32 bits.
    file.WriteAt(static_cast<std::uint64_t>(buffer.first) * kStoredNotationSize, buffer.slots[buffer.start].bytes.data(),
                 static_cast<std::size_t>(buffer.Count()) * kStoredNotationSize);
  } catch (...) {
    file.ReleaseUse();
    throw;
  }
  // Only reached once the write has succeeded, so a failed one leaves the run held.
  buffer.file = nullptr;
  file.ReleaseUse();
}

void Put(NotationFile& file, std::uint32_t ordinal, const StoredNotation& stored) {
  // Adding a record may shift the run or flush it and reuse its slots, which would pull them from
  // under the pointers Find gave out.
  if (buffer.outstanding != 0) throw AddNotationWhileOutstandingReference();
  if (buffer.file) {
    // The test for first > 0 keeps first - 1 from wrapping round at ordinal 0. An ordinal already
    // in the run is not adjacent either: putting it again flushes and starts a new run.
    const bool adjacent = ordinal == buffer.last + 1 || (buffer.first > 0 && ordinal == buffer.first - 1);
    // Asks whether one record more still fits: a run of 38 may grow to 39, a run of 39 is flushed
    // first.
    const bool fits = (buffer.last - buffer.first) * kStoredNotationSize + 2 * kStoredNotationSize < kStorageBytes;
    if (buffer.file != &file || !adjacent || !fits) Flush();
  }
  if (!buffer.file) {
    buffer.file = &file;
    buffer.first = buffer.last = ordinal;
    buffer.start = 0;
    buffer.slots[0] = stored;
  } else if (ordinal == buffer.last + 1) {
    // A run that has grown downwards can end at the last slot while lower ones are free. With 3
    // records in slots 36 to 38 it moves to 0 to 2, and the new one goes to slot 3.
    if (buffer.start + buffer.Count() >= kSlots) buffer.MoveRun(0);
    buffer.slots[buffer.start + buffer.Count()] = stored;
    ++buffer.last;
  } else if (buffer.first > 0 && ordinal == buffer.first - 1) {
    if (buffer.start == 0) buffer.MoveRun(kSlots - buffer.Count());
    buffer.slots[--buffer.start] = stored;
    --buffer.first;
  } else {
    throw NotationFileBufferError();
  }
}

// Each non-null result must be given back through ReleaseRecord, or Put keeps throwing. With first
// 10 and start 5, ordinal 12 is in slot 7.
StoredNotation* Find(const NotationFile& file, std::uint32_t ordinal) {
  if (buffer.file != &file || ordinal < buffer.first || ordinal > buffer.last) return nullptr;
  ++buffer.outstanding;
  return &buffer.slots[buffer.start + (ordinal - buffer.first)];
}

// The result is not counted, so it holds only until the next Put, which may move or overwrite the
// slot.
const StoredNotation* Peek(const NotationFile& file, std::uint32_t ordinal) {
  if (buffer.file != &file || ordinal < buffer.first || ordinal > buffer.last) return nullptr;
  return &buffer.slots[buffer.start + (ordinal - buffer.first)];
}

void FlushFile(const NotationFile& file) {
  if (buffer.file == &file) Flush();
}

void Discard(const NotationFile& file) {
  if (buffer.file == &file) buffer.file = nullptr;
}

void ReleaseRecord(StoredNotation& stored) {
  const StoredNotation* begin = buffer.slots + buffer.start;
  // Accepts only a slot inside the current run whose range is not empty; a pointer into an unused
  // slot throws too.
  if (!buffer.file || &stored < begin || &stored >= begin + buffer.Count() || RangeStart(stored) >= RangeEnd(stored))
    throw InvalidNotationBufferRelease();
  --buffer.outstanding;
}

const NotationFile* HeldFile() { return buffer.file; }
std::uint32_t First() { return buffer.first; }
std::uint32_t Last() { return buffer.last; }
std::uint32_t OutstandingHandles() { return buffer.outstanding; }

}  // namespace NotationFileBuffer

// Passing false is not neutral: it flushes a held run at once, and a failed write leaves the
// constructor as an exception.
NotationBufferScope::NotationBufferScope(bool enabled) { NotationFileBuffer::SetEnabled(enabled); }

NotationBufferScope::~NotationBufferScope() {
  if (ended_) return;
  try {
    NotationFileBuffer::SetEnabled(false);
  } catch (...) {
    // Left by a failure already on its way: this one is logged, and the records stay held.
    const NotationFile* held = NotationFileBuffer::HeldFile();
    LogMessage(UText("NotationFileBuffer kept unwritten notations of " +
                     (held ? held->Location().DisplayText() : std::string("no file")) + ": " +
                     DescribeCurrentException()));
  }
}

void NotationBufferScope::End() {
  // Set before the flush: if that throws, the destructor returns early instead of trying the same
  // write again.
  ended_ = true;
  NotationFileBuffer::SetEnabled(false);
}

NotationBufferHandle::~NotationBufferHandle() {
  try {
    Close();
  } catch (...) {
    // A handle that cannot give its record back leaves the buffer as it is.
  }
}

void NotationBufferHandle::Open(AdviceItem& item) {
  item_ = &item;
  dirty_ = false;
  if (NotationFileBuffer::IsEnabled()) {
    if (StoredNotation* stored = NotationFileBuffer::Find(item.file->GetNotationFile(), item.ordinal)) {
      buffered_ = stored;
      // A second handle on the same slot shares the first one's record, so both see each other's
      // changes.
      const auto entry = std::find_if(privateRecords.begin(), privateRecords.end(),
                                      [&](const PrivateEntry& e) { return e.buffered == stored; });
      if (entry != privateRecords.end()) {
        ++entry->handles;
        private_ = entry->record.get();
        return;
      }
      auto record = std::make_unique<NotationRecord>();
      record->Reset();
      try {
        record->FromStored(*stored);
      } catch (...) {
        // Gives back the count Find took; otherwise a record that cannot be parsed would block
        // every later Put.
        NotationFileBuffer::ReleaseRecord(*stored);
        buffered_ = nullptr;
        throw;
      }
      // MarkUpdated reaches the site through this pointer.
      record->item = &item;
      private_ = record.get();
      privateRecords.push_back(PrivateEntry{stored, std::move(record), 1, false});
      return;
    }
  }
  cached_ = &NotationCache::Instance().Acquire(item);
}

NotationRecord* NotationBufferHandle::Held() const {
  NotationRecord* record = cached_ ? cached_ : private_;
  if (!record) throw InvalidNotationBufferNotation();
  return record;
}

const NotationRecord& NotationBufferHandle::Get() const { return *Held(); }

NotationRecord& NotationBufferHandle::GetForChange() {
  NotationRecord& record = *Held();
  // For a buffered record this flag, not the record's own dirty mark, decides whether Close copies
  // it into the slot.
  dirty_ = true;
  NotationCache::MarkChanged(record);
  return record;
}

NotationRecord& NotationBufferHandle::GetForUpdate() {
  NotationRecord& record = *Held();
  dirty_ = true;
  NotationCache::MarkUpdated(record);
  return record;
}

void NotationBufferHandle::Close() {
  if (cached_) {
    NotationRecord* record = cached_;
    // Cleared first, so a second Close, such as the destructor's, does not release twice.
    cached_ = nullptr;
    NotationCache::Instance().Release(*record);
    return;
  }
  if (!buffered_) return;
  StoredNotation& stored = *buffered_;
  if (RangeStart(stored) >= RangeEnd(stored)) throw InvalidNotationBufferRelease();
  const auto entry = std::find_if(privateRecords.begin(), privateRecords.end(),
                                  [&](const PrivateEntry& e) { return e.buffered == &stored; });
  if (entry != privateRecords.end()) {
    if (entry->handles == 0) throw InvalidRelease();
    // A change through any of the handles reaches the buffer, whichever closes last.
    entry->dirty = entry->dirty || dirty_;
    if (--entry->handles == 0) {
      // Without a change the slot keeps its original bytes.
      if (entry->dirty) stored = entry->record->ToStored();
      privateRecords.erase(entry);
    }
  }
  buffered_ = nullptr;
  private_ = nullptr;
  NotationFileBuffer::ReleaseRecord(stored);
}
