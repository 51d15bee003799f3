// STDFileList: a site's file list in memory: the entries the file-list readers accept, in the
// order they came, with the list's header values. Gathering keeps one with each site, the
// archive manager builds one of local files for an upload, the action manager reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/url/url_info.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"
#include "platform/files/file_status.h"
#include "xml/content/file_list_records.h"

// An entry index at or past the end of the list.
struct IndexError : DebuggableException {};

// An entry whose modification time is no date: the list that holds it is refused whole.
struct UnreadableFileListTime : ExceptionPL {
  UnreadableFileListTime(const std::string& name, const std::string& time);
};

// Told after every entry the list takes.
class FileListObserver {
 public:
  virtual ~FileListObserver() = default;
  virtual void EntryAdded() {}
};

class STDFileList : public FileListReceiver {
 public:
  // With `clientFilesOnly` only "FILE" entries are kept; otherwise also "NONCLIENTFILE" and
  // "NONCLIENTFILEPATH". The observer (may be null) is not owned.
  explicit STDFileList(bool clientFilesOnly = true, FileListObserver* observer = nullptr);

  // Keeps a copy of an entry of an accepted type (compared byte for byte); drops the others.
  // UnreadableFileListTime, whatever the type, when the entry's time is no date.
  void AddEntry(const FileListEntry& entry) override;
  // An entry for a local file: type "FILE", its "file" URL, name, size and modification time.
  // FileItemError for a file that is not there.
  void AddFile(const FileLocation& location, const FileStatus& status);

  // Empties the list and resets its header values.
  void Clear();
  // Drops the entries only.
  void ClearEntries() { entries_.clear(); }
  void SetSourceText(std::string text);
  void SetSecondSourceText(std::string text);

  std::size_t Count() const { return entries_.size(); }
  // std::out_of_range past the end.
  const FileListEntry& At(std::size_t index) const { return entries_.at(index); }
  // IndexError past the end.
  const FileListEntry& EntryAt(std::size_t index) const;
  // Halves the range, taking the list to be in ascending name order with ASCII letters folded
  // (as the lists are written); null when the name is not found.
  const FileListEntry* Find(std::string_view name) const;
  // The first entry whose URL is equivalent; null when none is.
  const FileListEntry* FindByURL(const URLInfo& url) const;

  const FileListHeader& Header() const { return header_; }
  const std::string& SourceText() const { return sourceText_; }
  const std::string& SecondSourceText() const { return secondSourceText_; }
  bool Changed() const { return changed_; }
  void SetChanged(bool changed) { changed_ = changed; }
  bool AcceptsNonClientFiles() const { return acceptsNonClientFiles_; }

  // The file-list readers' side: a list read in replaces the entries.
  void HeaderSet(const FileListHeader& header) override;
  void EndOfList() override {}

 private:
  void Append(FileListEntry entry);

  std::vector<FileListEntry> entries_;
  FileListHeader header_;
  std::string sourceText_;
  std::string secondSourceText_;
  bool changed_ = false;
  bool acceptsNonClientFiles_;
  FileListObserver* observer_;
};

// Walks a list by index: Start, then Valid and Next.
class STDFileListIterator {
 public:
  explicit STDFileListIterator(const STDFileList& list) : list_(&list) {}
  void Start() { index_ = 0; }
  bool Valid() const { return index_ < list_->Count(); }
  void Next() { ++index_; }
  const FileListEntry& Entry() const { return list_->At(index_); }

 private:
  const STDFileList* list_;
  std::size_t index_ = 0;
};
