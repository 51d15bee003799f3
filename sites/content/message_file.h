// MessageFile: one content file of a subscribed site, the record the site keeps in its chain.
// It is opened through a cache of at most 8 open content files, remembers its size and time
// to notice changes, owns the notation file of its items, and carries what the background
// evaluation keeps per file (side-lined, problematic, cost and delay). Every failure to use a
// content file reaches the callers as MessageFileError. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_paths.h"
#include "sites/content/open_file_set.h"
#include "sites/site_content.h"
#include "xml/mime/content_messages.h"

class NotationFile;
class MessageFile;

// The failure to use one content file, naming the file's record; callers catch it as the
// MessageFileError of the message readers.
class ContentFileError : public MessageFileError {
 public:
  explicit ContentFileError(MessageFile& file);
  MessageFile& File() const { return *file_; }
  // What this computer's files did, when a file operation failed rather than the content: its
  // file error's text, empty for a content that could not be read as content.
  const std::string& LocalCause() const { return localCause_; }
  void SetLocalCause(std::string cause) { localCause_ = std::move(cause); }
  // The file's failure was told where it arose: what stood at its name went aside by the
  // stored-things rule, whose line names it.
  bool Told() const { return told_; }
  void SetTold() { told_ = true; }

 private:
  MessageFile* file_;
  std::string localCause_;
  bool told_ = false;
};

// Inside a catch block: writes the verbose line "{routine} caught {kind} {text}" and the log
// line "MFE: Turning {kind} into MessageFileError in {routine} ({text})", then raises
// ContentFileError for `file`. A MessageFileError passes on unchanged.
// A full disk is told once for the file, until a write of it works again (NoteMessageFileWritten):
// the notation is written again at every pass, and each would say the same. A file error told
// where it arose (what stood at the file's name went aside) is not told again: the file is
// marked so, for the walk that finds it gone, and the error says it was told.
[[noreturn]] void TurnIntoMessageFileError(MessageFile& file, const char* routine);
void NoteMessageFileWritten(const MessageFile& file);

// A content file's size and modification time: what a reading of it was taken from.
struct ContentFileStamp {
  std::uint64_t size = 0;
  std::int64_t date = 0;
  bool operator==(const ContentFileStamp&) const = default;
};

class MessageFile : public ContentItem, public SiteContentFile {
 public:
  // Restored files are listed (their items come from the rows); new ones are not yet.
  MessageFile(Site& site, FileLocation location, std::string name, std::uint64_t size, std::int64_t time,
              bool restored);
  ~MessageFile() override;

  // A new file of the site, or null when a notation file object for its notation location is
  // registered already. The caller hands it to the site.
  static std::unique_ptr<MessageFile> Create(Site& site, const FileLocation& location);
  // The notation location of a content file at `location`: its name and ".dat".
  static FileLocation NotationLocationFor(const FileLocation& location);

  void Open();
  void ReleaseUse();
  void RealClose();
  void Reopen();
  bool IsOpen() const { return file_.IsOpen(); }
  UnixPlatform::FileReadingPath& Path() { return file_; }
  // The same use of the open-file cache for the message readers.
  UnixPlatform::FileReadingPath& OpenFile() override {
    Open();
    return file_;
  }
  void ReleaseOpenFile() override { ReleaseUse(); }
  std::string FileText() const override { return location.DisplayText(); }

  // The file's size and time on disk now; MessageFileError when the file is gone.
  ContentFileStamp StampOnDisk();
  // The same of the open file itself, whatever is at its name now (its name's when not open).
  ContentFileStamp StampOfOpenFile();
  // Whether size or modification time differ from those recorded; MessageFileError when the
  // file is gone.
  bool FileChanged() { return !(StampOnDisk() == Recorded()); }
  ContentFileStamp Recorded() const { return {size, date}; }
  // Records the size and time the file had when the reading that took its items began.
  void FileInSync(const ContentFileStamp& read) {
    size = read.size;
    date = read.date;
  }
  // Whether the items may be read where the list holds them: not while the file is damaged,
  // nor once the file on disk is no longer the one they were listed from (another writer put
  // other bytes there; the background pass, at the file's next visit, tells new content from
  // damage), nor while it is gone from its name or refused to the agent (the background pass
  // sets it aside and marks it damaged).
  bool ItemsReadable();

  FileLocation NotationFileLocation() const { return NotationLocationFor(location); }
  FileLocation HeldNotationLocation() const;
  NotationFile& GetNotationFile();
  NotationFile* ExistingNotationFile() const { return notationFile_.get(); }
  void DetachNotationFile(bool deleteFile);
  void DeleteNotationFile();
  // Takes the file out of its site and destroys it.
  void RemoveFromSite();

  void SetSideLined(bool value);
  void SetProblematic(bool value);
  // Damaged and left to its site's gather to fetch again, which is asked for now: its items keep
  // their notations meanwhile and are not evaluated.
  void AwaitRefetch();
  // The unlisted mark is the site's pending mark: the file's items are not in the list.
  void SetUnlisted(bool value) { pending = value; }
  bool Unlisted() const { return pending; }
  void RecordEvaluation(std::int64_t cost, std::int64_t time2, std::int64_t time3);
  void ClearEvaluation();

  std::uint32_t firstItemIndex = 0;
  std::int64_t lastEvaluationCost = 0;
  std::int64_t evaluationTime2 = 0;
  std::int64_t evaluationTime3 = 0;
  std::int64_t evaluationDelay = 0;
  std::int32_t delayFactor = -1;
  std::uint16_t flagsWord = 1;
  bool problematic = false;
  std::uint32_t problematicVisits = 0;
  // The file on disk is not what its site's gather stored: its items keep the notations of
  // their rows, it is not evaluated, and the site's next gather fetches it again.
  bool damaged = false;
  // What stood at its name went aside with the rule's line as it was read.
  bool toldGone = false;

 private:
  UnixPlatform::FileReadingPath file_;
  OpenFileSet::Member member_;
  std::unique_ptr<NotationFile> notationFile_;
};

// One use of a content file for a scope: opened on entry, given back on every way out.
class MessageFileUse {
 public:
  explicit MessageFileUse(MessageFile& file) : file_(file) { file_.Open(); }
  ~MessageFileUse() { file_.ReleaseUse(); }
  MessageFileUse(const MessageFileUse&) = delete;
  MessageFileUse& operator=(const MessageFileUse&) = delete;

 private:
  MessageFile& file_;
};

namespace MessageFiles {
// The content files open now (at most the limit unless all of them are in use).
std::uint32_t OpenCount();
// Problematic files of one site, and of the sites marked for evaluation.
std::uint32_t ProblematicCount(const Site& site);
std::uint32_t ProblematicCount();
// Whether a problematic file of a site marked for evaluation has its items out of the list: the
// walk's next visit reads them in again (a damaged one waits for its gather instead).
bool AwaitingReadIn();
// The delay factors' sequence starts over (a fresh process).
void RestartDelayFactors();
// Every content file of the site is evaluated afresh: its force-evaluation byte is set and its
// side-lined fingerprints are dropped.
void ForceEvaluation(Site& site);
}  // namespace MessageFiles
