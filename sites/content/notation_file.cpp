#include "sites/content/notation_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "agent/core/client_log.h"
#include "platform/exceptions/describe_exception.h"
#include "data/codecs/checksum_receiver.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/stored_inventory.h"
#include "platform/files/process_umask.h"
#include "platform/files/stored_door.h"
#include "settings/sqlite_access.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_buffer.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_holder.h"
#include "sites/site.h"
#include "sites/site_database.h"

namespace {

OpenFileSet& OpenNotationFiles() {
  static OpenFileSet files("OpenReadWriteFileCache::", 8);
  return files;
}

std::vector<NotationFile*>& Registered() {
  static std::vector<NotationFile*> files;
  return files;
}

NotationRestoreTarget builtInTarget;
NotationRestoreTarget* installedTarget = &builtInTarget;

// A file the disk refused is tried again at most this often.
constexpr std::int64_t kMemoryRetrySeconds = 60;

std::int64_t MonotonicSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Records are read and stored in runs of this many.
constexpr std::uint32_t kRun = 39;

UText SiteName(const MessageFile& file) { return file.site ? UText(file.site->Name()) : UText(); }

// Binds the site name and the file id, the parameters every row statement starts with.
void BindFile(sqlite3_stmt* statement, const MessageFile& file, std::uint32_t fileId) {
  SiteDatabase::BindText(statement, 1, SiteName(file));
  SiteDatabase::BindUInt32(statement, 2, fileId);
}

std::uint32_t CountRows(const MessageFile& file, std::uint32_t fileId) {
  SQLiteStatement& count = SiteDatabase::CountNotationBuffersForFileStatement();
  BindFile(count.Handle(), file, fileId);
  SQLiteRun run(count.Handle());
  return SQLiteStatement::Step(run) == SQLiteStatement::Row ? SiteDatabase::ColumnUInt32(run.statement, 0) : 0;
}

// A row's record: exactly 104 bytes of blob, anything else reads as zeros.
StoredNotation ColumnRecord(sqlite3_stmt* statement, int column) {
  if (SQLiteStatement::ColumnType(statement, column) != 4) return StoredNotation{};
  return StoredNotation::FromBytes(SQLiteStatement::ColumnBlob(statement, column));
}

// Runs `each` on every row's record, in sequence order.
template <typename Each>
void ForEachRow(const MessageFile& file, std::uint32_t fileId, Each each) {
  SiteDatabase::JoinReadBatch();
  SQLiteStatement& select = SiteDatabase::SelectNotationBuffersStatement();
  BindFile(select.Handle(), file, fileId);
  SQLiteRun run(select.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) each(ColumnRecord(run.statement, 0));
}

// The rows of files read whole within a read batch, by file; they go when the batch ends.
struct BatchImage {
  std::uint32_t fileId = 0;
  std::vector<StoredNotation> rows;
  std::vector<bool> present;
};
// A sequence number beyond this is no ordinal of a loaded file: such a row is looked up alone.
constexpr std::uint32_t kLargestImagedSequence = 1u << 22;

std::map<const NotationFile*, BatchImage>& BatchImages() {
  static std::map<const NotationFile*, BatchImage> images;
  return images;
}

BatchImage LoadImage(const MessageFile& file, std::uint32_t fileId, std::uint32_t count) {
  BatchImage image;
  image.fileId = fileId;
  image.rows.reserve(std::min(count, kLargestImagedSequence));
  image.present.reserve(std::min(count, kLargestImagedSequence));
  SiteDatabase::JoinReadBatch();
  SQLiteStatement& select = SiteDatabase::SelectNotationBuffersWithSequenceStatement();
  BindFile(select.Handle(), file, fileId);
  SQLiteRun run(select.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
    const std::int64_t sequence = SQLiteStatement::ColumnInt64(run.statement, 1);
    if (sequence < 0 || sequence >= kLargestImagedSequence) continue;
    const auto at = static_cast<std::size_t>(sequence);
    if (at >= image.rows.size()) {
      image.rows.resize(at + 1);
      image.present.resize(at + 1);
    }
    image.rows[at] = ColumnRecord(run.statement, 0);
    image.present[at] = true;
  }
  return image;
}

void CheckRecord(const StoredNotation& stored, std::uint32_t count) {
  StoredRecordIndications ignored;
  CheckStoredNotation(stored.bytes.data(), kStoredNotationSize, count, ignored);
}

}  // namespace

void NotationRestoreTarget::ReadContentFile(MessageFile&, NotationHolder&) {}
void NotationRestoreTarget::AppendRestoredItem(MessageFile&, const RestoredItem&) {}
NotationRestoreTarget& NotationRestoreTarget::Instance() { return *installedTarget; }
void NotationRestoreTarget::Install(NotationRestoreTarget* target) {
  installedTarget = target ? target : &builtInTarget;
}

NotationFile::NotationFile(MessageFile& file, const FileLocation& location) : location_(location), contentFile_(file) {
  if (FindByLocation(location)) throw NotationFileExists();
  member_.path = &file_;
  Registered().push_back(this);
}

NotationFile::~NotationFile() {
  try {
    NotationFileBuffer::FlushFile(*this);
  } catch (...) {
    NotationFileBuffer::Discard(*this);
    LogMessage(UText("NotationFile lost buffered notations of " + location_.DisplayText() + ": " +
                     DescribeCurrentException()));
  }
  if (file_.IsOpen()) OpenNotationFiles().Close(member_, "~OpenReadWriteFileCache - Close() failed");
  BatchImages().erase(this);
  auto& files = Registered();
  files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

NotationFile* NotationFile::FindByLocation(const FileLocation& location) {
  for (NotationFile* file : Registered())
    if (file->location_ == location) return file;
  return nullptr;
}

void NotationFile::Open() {
  if (memory_) {
    LeaveMemoryIfDiskTakesWrites();
    return;
  }
  try {
    AcquireOnDisk();
  } catch (...) {
    if (!HoldInMemory(std::current_exception())) throw;
  }
}

void NotationFile::AcquireOnDisk() {
  OpenNotationFiles().Acquire(member_, [&] {
    // A notation file made read-only is made writable again; what is of another kind goes
    // aside as the file is opened.
    FileStatus status;
    FileStatus::LStat(status, location_);
    if (status.kind == FileStatus::Plain && S_ISREG(status.target.st_mode) && location_.IsWriteProtected())
      StoredDoor::SetMode(StoredRow::SiteNotationFile, location_,
                          (status.target.st_mode | 0222) & ~ProcessUmask::Get() & 07777);
    StoredDoor::OpenWriting(StoredRow::SiteNotationFile, location_, file_, StoredOpen::OrCreate);
  });
}

bool NotationFile::HoldInMemory(const std::exception_ptr& refusal) {
  try {
    std::rethrow_exception(refusal);
  } catch (const FileIOError& e) {
    // The file's own refusal (pinned, or its mode) lasts. A full disk or a file system made
    // read only is the whole store's: the caches keep what they could not write, for when it
    // passes.
    if (e.Code() != EPERM && e.Code() != EACCES) return false;
    // Only a file that stands there refusing: a folder that takes no new file is the site's
    // obstacle, which its own rule answers.
    if (!ExistsWithoutFollowing(location_)) return false;
  } catch (...) {
    return false;
  }
  auto bytes = std::make_unique<std::vector<unsigned char>>();
  bool readWhole = true;
  if (!inDatabase) {
    // What the file holds is read once while it may still be read.
    try {
      UnixPlatform::FileReadingPath reader;
      StoredDoor::OpenExisting(StoredRow::SiteNotationFile, location_, reader);
      bytes->resize(static_cast<std::size_t>(recordCount) * kStoredNotationSize);
      std::size_t done = 0;
      while (done < bytes->size()) {
        const ssize_t got = pread64(reader.descriptor, bytes->data() + done, bytes->size() - done, done);
        if (got < 0 && errno == EINTR) continue;
        // A short file holds no more records; the rest read as none written yet.
        if (got <= 0) {
          readWhole = got == 0;
          break;
        }
        done += static_cast<std::size_t>(got);
      }
    } catch (const FileNotFoundError&) {
    } catch (...) {
      readWhole = false;
    }
  }
  memory_ = std::move(bytes);
  unsaved_ = false;
  retryAt_ = MonotonicSeconds() + kMemoryRetrySeconds;
  // The refusal itself was told by the row's rule as the open met it.
  if (!readWhole)
    LogMessage(UText("NotationFile: " + location_.DisplayText() + " could not be read: the notations of " +
                     contentFile_.location.DisplayText() + " start anew in memory"));
  return true;
}

void NotationFile::LeaveMemoryIfDiskTakesWrites() {
  const std::int64_t now = MonotonicSeconds();
  if (now < retryAt_) return;
  retryAt_ = now + kMemoryRetrySeconds;
  // A descriptor left from before the refusal would hide it: the disk is asked afresh.
  RealClose();
  try {
    AcquireOnDisk();
  } catch (...) {
    return;  // still refused, and told already
  }
  std::unique_ptr<std::vector<unsigned char>> held = std::move(memory_);
  try {
    leavingMemory_ = true;
    WriteAt(0, held->data(), held->size());
    leavingMemory_ = false;
  } catch (...) {
    leavingMemory_ = false;
    memory_ = std::move(held);
    ReleaseUse();
    RealClose();
    return;
  }
  LogMessage(UText("NotationFile: " + location_.DisplayText() + " takes writes again"));
}

void NotationFile::ReleaseUse() { OpenNotationFiles().Release(member_); }

void NotationFile::RealClose() { OpenNotationFiles().Close(member_, "RealClose - Close() failed"); }

void NotationFile::ReadAt(std::uint64_t offset, unsigned char* bytes, std::size_t length) {
  if (memory_) {
    // Past the end as the file's own end would be.
    if (offset + length > memory_->size()) RaiseReaderError(location_, kEndOfFileCode);
    std::memcpy(bytes, memory_->data() + offset, length);
    return;
  }
  ReadExactlyAt(file_, offset, bytes, length);
}

void NotationFile::ReadExactlyAt(UnixPlatform::FileReadingPath& file, std::uint64_t offset, unsigned char* bytes,
                                 std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = pread64(file.descriptor, bytes + done, length - done, static_cast<off64_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseReadingError(file.location, errno);
    if (got == 0) RaiseReaderError(file.location, kEndOfFileCode);
    done += static_cast<std::size_t>(got);
  }
}

StoredNotation NotationFile::ReadRow(std::uint32_t ordinal) {
  // Within a batch the file's rows are read in one pass rather than one statement each.
  if (SiteDatabase::InReadBatch() && ordinal < kLargestImagedSequence) {
    auto& images = BatchImages();
    auto found = images.find(this);
    if (found == images.end() || found->second.fileId != contentFile_.fileId) {
      if (images.empty()) SiteDatabase::AtReadBatchEnd([] { BatchImages().clear(); });
      found = images.insert_or_assign(this, LoadImage(contentFile_, contentFile_.fileId, recordCount)).first;
    }
    const BatchImage& image = found->second;
    return ordinal < image.rows.size() && image.present[ordinal] ? image.rows[ordinal] : StoredNotation{};
  }
  SiteDatabase::JoinReadBatch();
  SQLiteStatement& select = SiteDatabase::SelectNotationBufferBySequenceStatement();
  BindFile(select.Handle(), contentFile_, contentFile_.fileId);
  SiteDatabase::BindUInt32(select.Handle(), 3, ordinal);
  SQLiteRun run(select.Handle());
  return SQLiteStatement::Step(run) == SQLiteStatement::Row ? ColumnRecord(run.statement, 0) : StoredNotation{};
}

void NotationFile::WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t length) {
  if (memory_) {
    if (offset + length > memory_->size()) memory_->resize(offset + length);
    std::memcpy(memory_->data() + offset, bytes, length);
    unsaved_ = true;
    return;
  }
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = pwrite64(file_.descriptor, bytes + done, length - done, static_cast<off64_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      // Pinned or made unwritable while it was open: the file refuses as it would refuse an open,
      // and its notations are held in memory from now on, told once.
      if (!leavingMemory_ && (error == EPERM || error == EACCES) &&
          HoldInMemory(std::make_exception_ptr(FilePermissionError(location_, error)))) {
        StoredDoor::TellUnwritable(StoredRow::SiteNotationFile, location_, error);
        WriteAt(offset, bytes, length);
        return;
      }
      RaisePositionedWritingError(location_, error);
    }
    done += static_cast<std::size_t>(put);
  }
}

void NotationFile::Read(NotationRecord& record, std::uint32_t ordinal) {
  try {
    StoredNotation stored;
    if (inDatabase) {
      stored = ReadRow(ordinal);
    } else if (const StoredNotation* buffered = NotationFileBuffer::Peek(*this, ordinal)) {
      // Written while buffering and not yet on disk.
      stored = *buffered;
    } else {
      Open();
      try {
        ReadAt(static_cast<std::uint64_t>(ordinal) * kStoredNotationSize, stored.bytes.data(), kStoredNotationSize);
      } catch (...) {
        ReleaseUse();
        throw;
      }
      ReleaseUse();
    }
    record.FromStored(stored);
  } catch (...) {
    TurnIntoMessageFileError(contentFile_, "NotationFile::Read");
  }
}

void NotationFile::Write(const NotationRecord& record, std::uint32_t ordinal) {
  try {
    if (inDatabase) WriteFileFromDatabase();
    const StoredNotation stored = record.ToStored();
    if (NotationFileBuffer::IsEnabled()) {
      NotationFileBuffer::Put(*this, ordinal, stored);
    } else {
      // Records a failed flush left held go first, or they would later overwrite this one.
      NotationFileBuffer::FlushFile(*this);
      Open();
      try {
        WriteAt(static_cast<std::uint64_t>(ordinal) * kStoredNotationSize, stored.bytes.data(), kStoredNotationSize);
      } catch (...) {
        ReleaseUse();
        throw;
      }
      ReleaseUse();
      NoteMessageFileWritten(contentFile_);
    }
    inDatabase = false;
    RaiseRecordCount(ordinal);
  } catch (...) {
    TurnIntoMessageFileError(contentFile_, "NotationFile::Write");
  }
}

void NotationFile::RaiseRecordCount(std::uint32_t ordinal) {
  if (ordinal >= recordCount) recordCount = ordinal + 1;
}

void NotationFile::ReadAllFromDatabase(DataReceiver& receiver, std::uint32_t fileId) {
  recordCount = CountRows(contentFile_, fileId);
  ForEachRow(contentFile_, fileId, [&](const StoredNotation& stored) {
    CheckRecord(stored, recordCount);
    receiver.Receive(stored.Bytes());
  });
}

void NotationFile::WriteFileFromDatabase() {
  Open();
  try {
    // The rows go to the file in runs, not a write each.
    constexpr std::size_t kRunBytes = 2496 * kStoredNotationSize;
    std::vector<unsigned char> run;
    run.reserve(kRunBytes);
    std::uint64_t offset = 0;
    ForEachRow(contentFile_, contentFile_.fileId, [&](const StoredNotation& stored) {
      CheckRecord(stored, recordCount);
      run.insert(run.end(), stored.bytes.begin(), stored.bytes.end());
      if (run.size() < kRunBytes) return;
      WriteAt(offset, run.data(), run.size());
      offset += run.size();
      run.clear();
    });
    if (!run.empty()) WriteAt(offset, run.data(), run.size());
  } catch (...) {
    ReleaseUse();
    throw;
  }
  ReleaseUse();
}

void NotationFile::StoreFileInDatabase(std::uint32_t fileId, bool stored) {
  BatchImages().erase(this);
  NotationCache::Instance().DropForNotationFile(*this);
  NotationCache::Instance().WriteHeldFor(*this);
  NotationFileBuffer::FlushFile(*this);
  if (!inDatabase) {
    {
      SQLiteStatement& remove = SiteDatabase::DeleteNotationFileStatement();
      BindFile(remove.Handle(), contentFile_, fileId);
      SQLiteRun run(remove.Handle());
      SQLiteStatement::Step(run);
    }
    Open();
    try {
      // The check value follows the rows just written, also when there are none: a value kept
      // from earlier rows would fail the site's check at the next load.
      ChecksumReceiver crc;
      crc.Begin();
      if (recordCount > 0) {
        std::vector<unsigned char> run(static_cast<std::size_t>(kRun) * kStoredNotationSize);
        for (std::uint32_t first = 0; first < recordCount; first += kRun) {
          const std::uint32_t count = std::min(kRun, recordCount - first);
          ReadAt(static_cast<std::uint64_t>(first) * kStoredNotationSize, run.data(),
                 static_cast<std::size_t>(count) * kStoredNotationSize);
          for (std::uint32_t i = 0; i < count; ++i) {
            const UText bytes(reinterpret_cast<const char*>(run.data()) + i * kStoredNotationSize, kStoredNotationSize);
            SQLiteStatement& insert = SiteDatabase::InsertNotationFileStatement();
            BindFile(insert.Handle(), contentFile_, fileId);
            SiteDatabase::BindUInt32(insert.Handle(), 3, first + i);
            SQLiteStatement::BindBytes(insert.Handle(), 4, bytes, SQLiteStatement::Transient());
            SQLiteRun step(insert.Handle());
            SQLiteStatement::Step(step);
            crc.Receive(bytes);
          }
        }
      }
      contentFile_.notationCheckValue = ~crc.crc;
    } catch (...) {
      ReleaseUse();
      throw;
    }
    ReleaseUse();
  }
  storedFlag = stored;
  unsaved_ = false;
}

namespace {

ChangedContentCheck changedContentCheck = nullptr;

// A damaged file keeps the items of its rows until its real content is back.
bool IsDamaged(MessageFile& file) {
  if (!changedContentCheck || changedContentCheck(file) != ChangedContent::Damaged) return false;
  NotationFile::MarkDamaged(file, "NotationFile::RestoreNotations");
  return true;
}

}  // namespace

void NotationFile::SetChangedContentCheck(ChangedContentCheck check) { changedContentCheck = check; }

void NotationFile::MarkDamaged(MessageFile& file, const char* routine, const char* state) {
  file.damaged = true;
  LogMessage(UText(std::string(routine) + " " + state + " file " + file.location.DisplayText() +
                   ": its items keep their notations until the site's gather has fetched it again"));
}

bool NotationFile::MarkIfDamaged(MessageFile& file, const char* routine) {
  if (!changedContentCheck) return false;
  try {
    if (changedContentCheck(file) != ChangedContent::Damaged) return false;
  } catch (...) {
    // The check logged why.
  }
  MarkDamaged(file, routine);
  return true;
}

void NotationFile::RestoreNotations(MessageFile& file, DataReceiver& checksum, std::uint32_t fileId,
                                    NotationRestoreTarget& target) {
  NotationCache::Instance().DropForMessageFile(file);
  // A folder or a dangling link where the content file belongs is set aside, and the file
  // counts as damaged: its items keep their rows until the site's gather puts it there again.
  FileLocation aside;
  StoredInventory::Prepare(StoredRow::SiteContentFile, file.location, 0777, &aside);
  NotationFile& notations = file.GetNotationFile();
  file.SetUnlisted(false);
  try {
    notations.ReadAllFromDatabase(checksum, fileId);
  } catch (const NotationBufferError&) {
    LogMessage(UText("NotationFile::RestoreNotations bad notation database file " + file.location.DisplayText()));
    NotationHolder holder;
    target.ReadContentFile(file, holder);
    holder.MarkCommit();
    return;
  }
  notations.inDatabase = true;
  if (!aside.IsEmpty()) {
    // The rule's line named the path: a second line would tell the same thing.
    file.damaged = true;
  } else if (!ExistsWithoutFollowing(file.location)) {
    MarkDamaged(file, "NotationFile::RestoreNotations", "missing");
  } else if (file.FileChanged() && !IsDamaged(file)) {
    NotationHolder holder;
    holder.Open(file);
    LogMessage(UText("NotationFile::RestoreNotations file changed " + file.location.DisplayText()));
    target.ReadContentFile(file, holder);
    holder.MarkCommit();
    return;
  }
  SQLiteStatement& select = SiteDatabase::SelectNotationBuffersWithSequenceStatement();
  BindFile(select.Handle(), file, fileId);
  SQLiteRun run(select.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
    NotationRecord full;
    full.CopyStored(ColumnRecord(run.statement, 0));
    RestoredItem item;
    item.ordinal = SiteDatabase::ColumnUInt32(run.statement, 1);
    item.rangeStart = full.rangeStart;
    item.rangeEnd = full.rangeEnd;
    item.parentDistance = full.parentDistance;
    item.flags = full.flags;
    item.itemId = full.itemId;
    const std::uint16_t s = full.actionState;
    item.pendingAction = (s & 0xF8) != 0 && !(s & 0x10);
    item.openOffer = (s & 0x10) && (full.flags & NotationFlags::Offer) && !(s & 0x100);
    target.AppendRestoredItem(file, item);
  }
}

namespace NotationFiles {
std::uint32_t OpenCount() { return OpenNotationFiles().OpenCount(); }
}  // namespace NotationFiles
