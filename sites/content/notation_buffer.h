// Bulk work over the notations of one content file: while enabled, notation writes collect
// in one process-wide write-behind buffer holding a run of consecutive ordinals of one
// notation file (at most 39 records) that is written with one positioned write; a handle lets
// bulk readers use a buffered record directly, through a private record shared by every
// handle on it, instead of the notation cache. Main thread only.
#pragma once

#include <cstdint>

#include "sites/content/notation_record.h"

class AdviceItem;
class NotationFile;

struct NotationFileBufferError : DebuggableException {};
struct AddNotationWhileOutstandingReference : DebuggableException {};
struct InvalidNotationBufferNotation : DebuggableException {};
struct InvalidNotationBufferRelease : DebuggableException {};
struct InvalidRelease : DebuggableException {};

namespace NotationFileBuffer {

inline constexpr std::uint32_t kStorageBytes = 4096;

// Disabling flushes.
void SetEnabled(bool enabled);
bool IsEnabled();
void FlushIfEnabled();
// Writes the held run to its file in one write and empties the buffer; the file's write
// error reaches the caller and the run stays held, for the next flush to write.
void Flush();
// Holds the record, flushing first when it cannot join the held run.
void Put(NotationFile& file, std::uint32_t ordinal, const StoredNotation& stored);
// The held record of that ordinal with one outstanding handle more, or null.
StoredNotation* Find(const NotationFile& file, std::uint32_t ordinal);
// The held record of that ordinal without counting a handle, or null.
const StoredNotation* Peek(const NotationFile& file, std::uint32_t ordinal);
// Flushes when the buffer holds records of `file` (before they are read from disk).
void FlushFile(const NotationFile& file);
// Forgets the held records of `file` unwritten: the file object goes.
void Discard(const NotationFile& file);
// One outstanding handle less on a held record.
void ReleaseRecord(StoredNotation& stored);

// What it holds: the file (null when empty) and the first and last ordinal.
const NotationFile* HeldFile();
std::uint32_t First();
std::uint32_t Last();
std::uint32_t OutstandingHandles();

}  // namespace NotationFileBuffer

// Buffering as `enabled` says for a run of bulk work. End disables it, a failed flush raised
// to the caller; a scope left without End (by a failure) disables it without raising, logs a
// failed flush, and the records stay held until a later flush writes them.
class NotationBufferScope {
 public:
  explicit NotationBufferScope(bool enabled);
  ~NotationBufferScope();
  NotationBufferScope(const NotationBufferScope&) = delete;
  NotationBufferScope& operator=(const NotationBufferScope&) = delete;
  void End();

 private:
  bool ended_ = false;
};

class NotationBufferHandle {
 public:
  NotationBufferHandle() = default;
  ~NotationBufferHandle();
  NotationBufferHandle(const NotationBufferHandle&) = delete;
  NotationBufferHandle& operator=(const NotationBufferHandle&) = delete;

  void Open(AdviceItem& item);
  // InvalidNotationBufferNotation while the handle holds none.
  const NotationRecord& Get() const;
  NotationRecord& GetForChange();
  NotationRecord& GetForUpdate();
  void Close();

 private:
  NotationRecord* Held() const;

  NotationRecord* cached_ = nullptr;
  NotationRecord* private_ = nullptr;
  StoredNotation* buffered_ = nullptr;
  AdviceItem* item_ = nullptr;
  bool dirty_ = false;
};
