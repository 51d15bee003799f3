/*
 * Keeps one content file's record in step with the disk, the shared cache of open files, its
 * notation file and its site's counters. Open and ReleaseUse bracket a use of the cached
 * descriptor; stamps of size and time, compared with the recorded ones, decide whether listed
 * items still match the bytes. Failures routed through TurnIntoMessageFileError share a set of
 * already reported full-disk paths with NoteMessageFileWritten. Evaluation costs become per-file
 * delays through a factor sequence shared by the whole process.
 */
#include "sites/content/message_file.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/files/file_status.h"
#include "sites/content/notation_file.h"
#include "sites/site.h"

namespace {

OpenFileSet& OpenContentFiles() {
  static OpenFileSet files("OpenFileCache:: ", 8);
  return files;
}

// Each value from 0 to 32 appears once, the even ones first, so files drawing one after another
// mostly get widely spread factors.
constexpr std::int32_t kFactorSequence[] = {0,  32, 16, 8,  24, 4,  20, 12, 28, 2,  26, 6,  10, 22, 18, 14, 30,
                                            1,  17, 31, 7,  21, 3,  27, 13, 19, 5,  29, 15, 9,  25, 11, 23};
std::size_t factorPosition = 0;

std::int32_t NextDelayFactor() {
  static std::mt19937 random{std::random_device{}()};
  const std::int32_t value = kFactorSequence[factorPosition];
  factorPosition = (factorPosition + 1) % std::size(kFactorSequence);
  // The result is 0 to 324, in thousandths of the cost: the second draw, 32, gives 320 to 324.
  return value * 10 + static_cast<std::int32_t>(static_cast<std::uint32_t>(random()) % 5);
}

void LogBoth(const char* routine, const std::string& kind, const std::string& text, bool withText) {
  EmitVerboseMessage(UText(std::string(routine) + " caught " + kind + (withText ? " " + text : "")));
  LogMessage(UText("MFE: Turning " + (withText ? kind : std::string("...")) + " into MessageFileError in " + routine +
                   (withText ? " (" + text + ")" : "")));
}

// The content files whose write a full disk refused, told once each until one works again.
std::mutex toldFullLock;
std::set<std::string> toldFull;

bool IsDiskFull(const FileIOError& error) {
  return dynamic_cast<const FileDiskFullError*>(&error) != nullptr || dynamic_cast<const DiskFullError*>(&error) != nullptr;
}

// The location beside `location` whose name is its name and `suffix`.
FileLocation WithSuffix(const FileLocation& location, const char* suffix) {
  const FileName name = location.Name();
  if (name.binary.empty()) return FileLocation(location.Parent(), UText(name.text + suffix));
  return FileLocation::JoinBytes(location.Parent(), UText(name.binary + suffix));
}

}  // namespace

ContentFileError::ContentFileError(MessageFile& file)
    : MessageFileError(file.location.DisplayText()), file_(&file) {}

void TurnIntoMessageFileError(MessageFile& file, const char* routine) {
  try {
    // Rethrows the exception in flight to sort it by type; with none in flight this would end the
    // process through std::terminate.
    throw;
  } catch (const MessageFileError&) {
    throw;
  } catch (const FileIOError& e) {
    // What stood at its name went aside with the rule's line: readers that find the name empty
    // after it, and the walk that has the file fetched again, say no more.
    if (e.Told()) file.toldGone = true;
    // ENOENT can also come from a dangling link, so the name itself is checked without following
    // it.
    const bool gone = e.Code() == ENOENT && !ExistsWithoutFollowing(file.location);
    if (e.Told() || (gone && (file.toldGone || StoredInventory::WasSetAside(file.location)))) {
      ContentFileError failure(file);
      failure.SetLocalCause(e.GetMessage().ToStdString());
      failure.SetTold();
      throw failure;
    }
    bool tell = true;
    if (IsDiskFull(e)) {
      const std::lock_guard<std::mutex> lock(toldFullLock);
      // The insertion succeeds for the path's first refusal only; later ones skip the log but
      // still throw.
      tell = toldFull.insert(file.location.NativePath()).second;
    }
    if (tell) LogBoth(routine, "FileIOError", e.GetMessage().ToStdString(), true);
    ContentFileError failure(file);
    failure.SetLocalCause(e.GetMessage().ToStdString());
    throw failure;
  } catch (const DebuggableException& e) {
    LogBoth(routine, "DebuggableException", e.GetMessage().ToStdString(), true);
  } catch (const std::exception& e) {
    LogBoth(routine, "std::exception", e.what(), true);
  } catch (...) {
    LogBoth(routine, "exception", "", false);
  }
  // Reached from the three general branches, whose error carries no local cause because no file
  // operation is known to have failed.
  throw ContentFileError(file);
}

void NoteMessageFileWritten(const MessageFile& file) {
  const std::lock_guard<std::mutex> lock(toldFullLock);
  if (!toldFull.empty()) toldFull.erase(file.location.NativePath());
}

MessageFile::MessageFile(Site& owner, FileLocation fileLocation, std::string name, std::uint64_t recordedSize,
                         std::int64_t recordedTime, bool restored)
    : ContentItem(owner, std::move(fileLocation), std::move(name), recordedSize, recordedTime) {
  pending = !restored;
  // The cache member points into this object, so the record must stay at one address while it
  // lives.
  member_.path = &file_;
}

MessageFile::~MessageFile() {
  if (file_.IsOpen()) OpenContentFiles().Close(member_, "~OpenFileCache - Close() failed");
  if (problematic) SetProblematic(false);
  notationFile_.reset();
}

FileLocation MessageFile::NotationLocationFor(const FileLocation& location) {
  return WithSuffix(location, ".dat");
}

FileLocation MessageFile::HeldNotationLocation() const {
  return WithSuffix(location, ".tmp");
}

std::unique_ptr<MessageFile> MessageFile::Create(Site& site, const FileLocation& location) {
  if (NotationFile::FindByLocation(NotationLocationFor(location))) return nullptr;
  const FileName name = location.Name();
  // Size and time start at zero, so a real file compares as changed until FileInSync records what
  // was read.
  return std::make_unique<MessageFile>(site, location, name.binary.empty() ? name.text : name.binary, 0, 0, false);
}

void MessageFile::Open() {
  try {
    OpenContentFiles().Acquire(member_, [&] { StoredDoor::OpenExisting(StoredRow::SiteContentFile, location, file_); });
  } catch (const FileIOError& e) {
    if (e.Told()) toldGone = true;
    throw;
  }
}

void MessageFile::ReleaseUse() { OpenContentFiles().Release(member_); }

void MessageFile::RealClose() { OpenContentFiles().Close(member_, "RealClose - Close() failed"); }

void MessageFile::Reopen() {
  RealClose();
  Open();
}

namespace {

ContentFileStamp StampOf(const FileStatus& status) {
  return {static_cast<std::uint64_t>(status.target.st_size), status.ModificationTime()};
}

}  // namespace

ContentFileStamp MessageFile::StampOnDisk() {
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) {
    LogMessage(UText("MFE: Can't find file in FileChanged"));
    throw ContentFileError(*this);
  }
  return StampOf(status);
}

ContentFileStamp MessageFile::StampOfOpenFile() {
  struct stat64 status {};
  // Without a usable descriptor this falls back to the name, and so can throw when the file is
  // gone.
  if (!file_.IsOpen() || ::fstat64(file_.descriptor, &status) != 0) return StampOnDisk();
  // Whole seconds become microseconds: 5 s is stored as 5,000,000.
  return {static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtime) * 1000000};
}

bool MessageFile::ItemsReadable() {
  if (damaged) return false;
  FileStatus status;
  // A file gone from its name is the background pass's to mark damaged and have fetched again.
  if (FileStatus::LStat(status, location) != 0 || status.kind == FileStatus::Absent) return false;
  // One the agent may no longer read goes aside at that visit, which tells it.
  return StampOf(status) == Recorded() && !RefusedAccess(location, R_OK);
}

NotationFile& MessageFile::GetNotationFile() {
  if (!notationFile_) notationFile_ = std::make_unique<NotationFile>(*this, NotationFileLocation());
  return *notationFile_;
}

void MessageFile::DetachNotationFile(bool deleteFile) {
  if (!notationFile_) return;
  if (deleteFile) {
    // Closed before its name is deleted; the object is dropped below even if the delete fails.
    notationFile_->RealClose();
    try {
      StoredDoor::Delete(StoredRow::SiteNotationFile, NotationFileLocation());
    } catch (...) {
      // The next notation file of this name starts by overwriting its records.
    }
  }
  notationFile_.reset();
}

void MessageFile::DeleteNotationFile() {
  if (!notationFile_) return;
  // Unlike in DetachNotationFile the object stays and just its file goes; inDatabase takes the
  // value of storedFlag before the close.
  notationFile_->inDatabase = notationFile_->storedFlag;
  notationFile_->RealClose();
  try {
    StoredDoor::Delete(StoredRow::SiteNotationFile, NotationFileLocation());
  } catch (...) {
    // The rows hold the records; a file left behind is rewritten from them on first change.
  }
}

void MessageFile::RemoveFromSite() {
  // DropItem destroys this object, so it has to come last. Clearing the mark first corrects the
  // site's count and leaves the destructor nothing to count.
  if (problematic) SetProblematic(false);
  DetachNotationFile(true);
  site->DropItem(this);
}

void MessageFile::SetSideLined(bool value) {
  // A repeated value stops here, so the site is marked changed and the notation state reset on a
  // real transition only.
  if (sideLined == value) return;
  sideLined = value;
  site->MarkChanged();
  if (value) {
    if (notationFile_) {
      notationFile_->recordCount = 0;
      notationFile_->inDatabase = false;
      notationFile_->storedFlag = false;
    }
  } else {
    sideLinedState.Clear();
  }
}

void MessageFile::AwaitRefetch() {
  damaged = true;
  // A problematic mark would hold the walk in problematic mode for a file it no longer visits.
  SetProblematic(false);
  if (site) site->StampSchedule();
  ControlManager::Instance().gatherRequests[GatherRequest::kForcedPass].store(true);
}

void MessageFile::SetProblematic(bool value) {
  // The guard keeps the site's counter balanced: setting true twice would otherwise count the file
  // twice, while one clearing takes it off once.
  if (problematic == value) return;
  problematic = value;
  site->CountProblematicFile(value);
  problematicVisits = 0;
}

void MessageFile::RecordEvaluation(std::int64_t cost, std::int64_t time2, std::int64_t time3) {
  // A negative factor means none is set yet. A first cost below 1,000,000 fixes it at 0, so later
  // costs recorded here give no delay either; a larger first cost draws from the sequence.
  if (delayFactor < 0) {
    if (cost < 1000000) {
      evaluationDelay = 0;
      delayFactor = 0;
      lastEvaluationCost = cost;
      evaluationTime2 = time2;
      evaluationTime3 = time3;
      return;
    }
    delayFactor = NextDelayFactor();
  }
  // A cost of 2,000,000 with factor 322 gives 644,000; the largest factor, 324, keeps the delay
  // under a third of the cost.
  const std::int64_t delay = cost * delayFactor / 1000;
  evaluationDelay = delay < 0 ? 0 : delay;
  lastEvaluationCost = cost;
  evaluationTime2 = time2;
  evaluationTime3 = time3;
}

void MessageFile::ClearEvaluation() {
  // delayFactor is left alone, so a file that has one keeps it for its next cost.
  lastEvaluationCost = evaluationTime2 = evaluationTime3 = evaluationDelay = 0;
}

namespace MessageFiles {

std::uint32_t OpenCount() { return OpenContentFiles().OpenCount(); }

std::uint32_t ProblematicCount(const Site& site) { return site.ProblematicFiles(); }

std::uint32_t ProblematicCount() { return Site::MarkedProblematicFiles(); }

bool AwaitingReadIn() {
  // The counters are checked first, so that chains are walked just for marked sites that hold a
  // problematic file.
  if (ProblematicCount() == 0) return false;
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (!site->EvaluationMarked() || site->ProblematicFiles() == 0) continue;
    for (ContentItem* item = site->FirstItem(); item; item = item->next)
      if (auto* file = dynamic_cast<MessageFile*>(item); file && file->problematic && file->Unlisted() && !file->damaged)
        return true;
  }
  return false;
}

// The position alone returns to the start; the random part runs on, so the next factor drawn is 0
// to 4.
void RestartDelayFactors() { factorPosition = 0; }

void ForceEvaluation(Site& site) {
  for (ContentItem* item = site.FirstItem(); item; item = item->next)
    if (auto* file = dynamic_cast<MessageFile*>(item)) {
      // Replaces the low byte with 1 and keeps the high byte: 0x0302 becomes 0x0301.
      file->flagsWord = static_cast<std::uint16_t>((file->flagsWord & 0xFF00u) | 1u);
      file->sideLinedState.Clear();
    }
}

}  // namespace MessageFiles
