// FileListMerger: merges the parts of a site's file list (a base list and newer lists, each
// with its own source versions) into one header and one entry list sorted by name, choosing
// per file name, by version vectors, which part's entry survives.
#pragma once

#include <vector>

#include "xml/content/file_list_records.h"

class FileListMerger : public FileListReceiver {
 public:
  void Reset();
  void HeaderSet(const FileListHeader& header) override;
  void AddEntry(const FileListEntry& entry) override;
  void EndOfList() override;
  // HeaderSet with the merged header, every merged entry in order, EndOfList.
  void Deliver(FileListReceiver& receiver) const;

  const FileListHeader& Header() const { return header_; }
  const std::vector<FileListEntry>& Entries() const { return merged_; }

  // The order of entries: names compared ignoring case, a shorter name first on a tie, then
  // directories byte for byte (entries of one name in two directories are two files).
  static bool NameLess(const FileListEntry& a, const FileListEntry& b);

 private:
  ManyVersion mergedVersions_;
  ManyVersion partVersions_;
  bool newer_ = false;
  FileListHeader header_;
  std::vector<FileListEntry> previous_;
  std::vector<FileListEntry> merged_;
};
