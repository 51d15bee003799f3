/*
 * Keeps the notations of a content file's items while that file is read again. Each item pushed
 * writes out pending changes, indexes the old records by item id and moves the notation file
 * aside, so that new records start in a fresh one. TransferNotation then merges an old record into
 * the new one with the same id, and TransferRemaining reports and lists what found no successor.
 * The destructor settles the outcome: after a commit the files set aside are deleted, otherwise
 * they are moved back with their record counts. Failures are logged here rather than passed on,
 * except those of writing a new record.
 */
#include "sites/content/notation_holder.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_door.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_buffer.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_file.h"
#include "sites/content/notation_record.h"
#include "sites/site.h"

namespace {

// The verbose line of a failure caught in `routine`; `detail` goes before the error text.
void LogCaught(const std::string& routine, const std::string& detail) {
  // The bare rethrow needs an exception being handled, so this may be called only from inside a
  // catch block; elsewhere it would terminate the process.
  std::string line = routine + " caught ";
  try {
    throw;
  } catch (const FileIOError& e) {
    line += "FileIOError " + detail + e.GetMessage().ToStdString();
  } catch (const DebuggableException& e) {
    line += "DebuggableException " + detail + e.GetMessage().ToStdString();
  } catch (...) {
    line += "exception " + detail;
  }
  EmitVerboseMessage(UText(line));
}

}  // namespace

// A failure leaves a usable object with an empty index: nothing is carried over from this file,
// yet the destructor can still put back what was set aside. `far` counts the steps passed and goes
// into the log line, so "caught FileIOError 2" points at reading or indexing the records.
NotationHolderItem::NotationHolderItem(MessageFile& contentFile, bool isRemoved)
    : file(&contentFile), removed(isRemoved) {
  int far = 0;
  NotationFile* notations = nullptr;
  bool inUse = false;
  try {
    // Changes still in the caches are written first, so the records set aside are current:
    // those a handle still holds too (an action that has just ended holds its own).
    NotationCache::Instance().DropForMessageFile(*file);
    notations = &file->GetNotationFile();
    NotationCache::Instance().WriteHeldFor(*notations);
    // The flush comes last because NotationFile::Write may leave records in the buffer, and the
    // ReadAt below looks only at the file.
    NotationFileBuffer::FlushFile(*notations);
    far = 1;
    oldRecordCount = savedRecordCount = notations->recordCount;
    if (file->sideLined) {
      notations->inDatabase = false;
      return;
    }
    notations->Open();
    inUse = true;
    far = 2;
    std::uint32_t groupStart = 0;
    std::uint32_t groupEnd = 0;
    for (std::uint32_t i = 0; i < oldRecordCount; ++i) {
      StoredNotation stored;
      const bool fromRows = notations->inDatabase;
      if (fromRows)
        stored = notations->ReadRow(i);
      else
        notations->ReadAt(static_cast<std::uint64_t>(i) * kStoredNotationSize, stored.bytes.data(),
                          kStoredNotationSize);
      NotationRecord record;
      record.FromStored(stored);
      // The first Write copies all rows into the file and clears inDatabase. With three rows,
      // ordinal 0 comes from ReadRow, 1 and 2 from ReadAt.
      if (fromRows) notations->Write(record, i);
      bool indexed = false;
      // Only a group reaching outside the last indexed one counts. After 0-100, a group 10-40 is
      // passed over, while 100-180 is indexed and becomes the new range.
      if ((record.flags & NotationFlags::Group) && (record.rangeStart < groupStart || record.rangeEnd > groupEnd)) {
        groupStart = record.rangeStart;
        groupEnd = record.rangeEnd;
        indexed = true;
      } else {
        indexed = (record.flags & NotationFlags::Leaf) != 0;
      }
      if (!indexed) continue;
      std::uint8_t marks = 0;
      if (record.flags & NotationFlags::RelevanceNoticed) marks |= kNoticed;
      if (((record.flags & NotationFlags::Relevant) || record.hiddenSince != 0) && !(record.actionState & 0x18))
        marks |= kShown;
      index.push_back(Entry{record.itemId, i, marks, stored});
    }
    far = 3;
    // Cleared before the release, so that the handler below cannot release the same use twice.
    inUse = false;
    notations->ReleaseUse();
    file->DetachNotationFile(false);
    far = 4;
    const FileLocation old = file->NotationFileLocation();
    // Nothing to set aside when the records never reached a file.
    if (old.Exists()) {
      StoredDoor::Move(StoredRow::SiteNotationFile, old, StoredRow::SiteHeldNotationFile, file->HeldNotationLocation());
      // Set only once the move has succeeded: the destructor takes a non-empty location to mean
      // that a file is there to delete or move back.
      heldLocation = file->HeldNotationLocation();
    }
    far = 5;
    newNotationFile = &file->GetNotationFile();
  } catch (...) {
    LogCaught("NotationHolderItem::NotationHolderItem", std::to_string(far) + " ");
    // Once detached, `notations` may no longer be used, so it is compared with the content file's
    // present object before the call.
    if (inUse && file->ExistingNotationFile() == notations) notations->ReleaseUse();
    index.clear();
    index.shrink_to_fit();
  }
}

const NotationHolderItem::Entry* NotationHolderItem::FindOld(std::uint64_t id) {
  for (Entry& entry : index) {
    if (entry.itemId != id) continue;
    // Assigned, not added: the shown and noticed marks go, which keeps a carried-over entry out of
    // the deleted list.
    entry.marks = kCarriedOver;
    return &entry;
  }
  return nullptr;
}

void NotationHolder::PushItem(MessageFile& file) {
  // Inserted at the front, so TransferNotation searches the file pushed last first, and its record
  // wins when several hold the same id.
  items_.insert(items_.begin(), std::make_unique<NotationHolderItem>(file, false));
}

void NotationHolder::PushItemRemoved(MessageFile& file) {
  items_.insert(items_.begin(), std::make_unique<NotationHolderItem>(file, true));
}

std::uint32_t NotationHolder::TransferNotation(MessageFile& file, std::uint64_t itemId, std::uint32_t ordinal,
                                               std::uint32_t flags, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                                               std::uint32_t parentDistance, bool force) {
  NotationFile& notations = file.GetNotationFile();
  NotationRecord record;
  record.Init(itemId, flags, rangeStart, rangeEnd, parentDistance);
  if (force || (flags & NotationFlags::Leaf)) {
    try {
      for (const auto& item : items_) {
        const NotationHolderItem::Entry* old = item->FindOld(itemId);
        if (!old) continue;
        record.MergeStored(old->stored);
        break;
      }
    } catch (...) {
      // A failed merge does not stop the transfer; the record is still written below.
      LogCaught("NotationHolder::TransferNotation", "");
    }
  } else {
    // Without `force`, a record that is no leaf takes nothing from the old ones.
    record.SetRelevantState(true);
  }
  notations.Write(record, ordinal);
  // The flags may differ from those passed in, since merging or the relevant state can change
  // them.
  return record.flags;
}

void NotationHolder::TransferRemaining(const FileLocation& deletedList, const RemainingCallback& callback) {
  UnixPlatform::FileWritingPath list;
  try {
    for (const auto& item : items_) {
      for (const NotationHolderItem::Entry& entry : item->index) {
        // The callback also gets entries that were never shown; the list below takes only shown
        // ones.
        if (callback && !(entry.marks & NotationHolderItem::kCarriedOver) && item->file->site)
          callback(entry.itemId, *item->file->site);
        if ((entry.marks & 5) != NotationHolderItem::kShown) continue;
        // Opened at the first line to write, so no list is created when there is nothing to put in
        // it; the seek keeps the lines already there.
        if (!list.IsOpen()) {
          StoredDoor::OpenWriting(StoredRow::SiteDeletedList, deletedList, list, StoredOpen::OrCreate);
          if (lseek64(list.descriptor, 0, SEEK_END) < 0) RaiseFileError(deletedList, errno);
        }
        // Item 57 gives "-57" when it was noticed and "!57" when it was not.
        const std::string line =
            ((entry.marks & NotationHolderItem::kNoticed) ? "-" : "!") + std::to_string(entry.itemId) + "\r\n";
        if (!WriteAllRetryingEintr(list.descriptor, line.data(), line.size()))
          RaiseWritingError(deletedList, errno);
      }
    }
  } catch (...) {
    // Caught outside both loops: one failure ends the whole pass, and later entries are neither
    // reported nor listed.
    LogCaught("NotationHolder::TransferRemaining", "");
  }
  if (list.IsOpen()) {
    try {
      list.Close();
    } catch (...) {
      LogCaught("NotationHolder::TransferRemaining", "");
    }
  }
}

NotationHolder::~NotationHolder() {
  if (committed_) {
    for (const auto& item : items_) {
      if (!item->removed || !item->file || !item->file->site) continue;
      try {
        item->file->RemoveFromSite();
        // The null pointer is never followed, as the loop below leaves committed items before it
        // uses `file`.
        item->file = nullptr;
      } catch (...) {
        LogCaught("NotationHolder::~NotationHolder", "");
        break;
      }
    }
  }
  for (const auto& item : items_) {
    if (committed_) {
      if (!item->heldLocation.IsEmpty()) {
        try {
          StoredDoor::Delete(StoredRow::SiteHeldNotationFile, item->heldLocation);
        } catch (...) {
          // A stale ".tmp" is replaced by the next carry-over of the file.
        }
      }
      continue;
    }
    MessageFile& file = *item->file;
    try {
      // Detached before the move, so that the object serving the new records is not in use for the
      // path the old file returns to.
      file.DetachNotationFile(false);
      if (!item->heldLocation.IsEmpty())
        StoredDoor::Move(StoredRow::SiteHeldNotationFile, item->heldLocation, StoredRow::SiteNotationFile,
                         file.NotationFileLocation());
      // A newly made object counts no records, so the saved count must be set for the old ones to
      // be reachable again.
      file.GetNotationFile().recordCount = item->savedRecordCount;
    } catch (...) {
      try {
        file.GetNotationFile().recordCount = 0;
      } catch (...) {
        // The object exists again whenever the content file next needs it.
      }
      LogMessage(UText("NotationHolder destructor failed to restore notation after no-commit '" +
                       file.NotationFileLocation().DisplayText() + "'"));
    }
  }
}
