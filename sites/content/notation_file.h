// NotationFile: the notations of one content file's items, one StoredNotation per item at its
// ordinal (byte offset ordinal × 104, no header), in the file beside the content file named
// after it with ".dat". When a site is saved the records are copied into the site database's
// NOTATION_FILE rows and the file may go; at start-up the items are rebuilt from the rows and
// the file is written again from them on the first change. At most 8 notation files are open.
// Main thread only; every object is in one process-wide list, one per location.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/streams/data_receiver.h"
#include "sites/content/notation_record.h"
#include "sites/content/open_file_set.h"

class MessageFile;
class NotationHolder;

struct NotationFileExists : DebuggableException {};

// An item rebuilt from its row without reading the content file.
struct RestoredItem {
  std::uint32_t ordinal = 0;
  std::uint32_t rangeStart = 0;
  std::uint32_t rangeEnd = 0;
  std::uint32_t parentDistance = 0;
  std::uint32_t flags = 0;
  std::uint64_t itemId = 0;
  std::uint32_t relevanceStamp[4] = {0, 1, 1, 1};
  // Action work under way that the action manager must look at, and an offer still open.
  bool pendingAction = false;
  bool openOffer = false;
};

// What restoring a content file's notations needs of the content-item list: reading the file
// again through the merging receiver (carrying notations over through `holder`), and taking
// an item rebuilt from its row. The list installs its own; the built-in one does nothing.
class NotationRestoreTarget {
 public:
  virtual ~NotationRestoreTarget() = default;
  virtual void ReadContentFile(MessageFile& file, NotationHolder& holder);
  virtual void AppendRestoredItem(MessageFile& file, const RestoredItem& item);

  static NotationRestoreTarget& Instance();
  // Null restores the built-in one.
  static void Install(NotationRestoreTarget* target);
};

// What a content file that changed since its rows were stored is: new content (read again,
// its notations carried over), content the disk damaged (its items come from the rows and it
// is fetched again), or neither knowable (the check raises, which fails the site's load).
enum class ChangedContent { New, Damaged };
using ChangedContentCheck = ChangedContent (*)(MessageFile& file);

class NotationFile {
 public:
  // Null (the default) takes every changed file for new content.
  static void SetChangedContentCheck(ChangedContentCheck check);
  // For a content file found changed by `routine` (the log's prefix): true, with the file
  // marked damaged and a log line, when the check finds it damaged. A check that raises also
  // counts as damaged: what cannot be checked is not taken for new content.
  static bool MarkIfDamaged(MessageFile& file, const char* routine);
  // Marks the file damaged with its line: "{routine} {state} file {path}: its items keep ...".
  static void MarkDamaged(MessageFile& file, const char* routine, const char* state = "damaged");

  // NotationFileExists when an object for an equal location is registered.
  NotationFile(MessageFile& file, const FileLocation& location);
  ~NotationFile();
  NotationFile(const NotationFile&) = delete;
  NotationFile& operator=(const NotationFile&) = delete;

  static NotationFile* FindByLocation(const FileLocation& location);

  // Both turn every failure into MessageFileError for the content file.
  void Read(NotationRecord& record, std::uint32_t ordinal);
  void Write(const NotationRecord& record, std::uint32_t ordinal);
  void RaiseRecordCount(std::uint32_t ordinal);

  // The row count becomes the record count; every row's record, checked, goes to `receiver`.
  void ReadAllFromDatabase(DataReceiver& receiver, std::uint32_t fileId);
  // Every row's record, checked, into the file from offset 0 (not truncated).
  void WriteFileFromDatabase();
  // Replaces the file's rows by its records and stores their check value in the content file.
  void StoreFileInDatabase(std::uint32_t fileId, bool stored);
  // Rebuilds a content file's items at start-up, feeding the rows' bytes to `checksum`.
  static void RestoreNotations(MessageFile& file, DataReceiver& checksum, std::uint32_t fileId,
                               NotationRestoreTarget& target);

  void Open();
  void ReleaseUse();
  void RealClose();
  bool IsOpen() const { return file_.IsOpen(); }

  // Positioned transfers on the open file (the caller holds a use).
  void ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t length);
  // Exactly `length` bytes at `offset` of any open file; EndOfFileError when it ends first.
  static void ReadExactlyAt(UnixPlatform::FileReadingPath& file, std::uint64_t offset, unsigned char* bytes,
                            std::size_t length);
  // The row of `ordinal` while the records are in the database; zeros when there is none.
  StoredNotation ReadRow(std::uint32_t ordinal);
  void WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t length);

  const FileLocation& Location() const { return location_; }
  MessageFile& ContentFile() const { return contentFile_; }
  // Whether the disk refused the file and its records are held in memory only, with changes
  // that no site save has stored yet: such a change would not outlive the agent.
  bool HoldsUnsaved() const { return memory_ && unsaved_; }

  bool inDatabase = false;
  bool storedFlag = false;
  std::uint32_t recordCount = 0;

 private:
  void AcquireOnDisk();
  // Takes the file into memory when its open was refused; false for any other failure.
  bool HoldInMemory(const std::exception_ptr& refusal);
  void LeaveMemoryIfDiskTakesWrites();

  FileLocation location_;
  MessageFile& contentFile_;
  UnixPlatform::FileWritingPath file_;
  OpenFileSet::Member member_;
  // The file's bytes while the disk refuses it (an immutable file, or one it may not write): the
  // agent goes on with them, and writes them back once the disk takes the file again.
  std::unique_ptr<std::vector<unsigned char>> memory_;
  bool unsaved_ = false;
  std::int64_t retryAt_ = 0;
  // While the held records go back to the disk: a refusal then keeps them held as they are.
  bool leavingMemory_ = false;
};

namespace NotationFiles {
std::uint32_t OpenCount();
}  // namespace NotationFiles
