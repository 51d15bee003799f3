// Merging file-list parts by their version vectors.
#include "xml/content/file_list_merger.h"

#include <algorithm>

#include "platform/files/file_location.h"

namespace {

// The same file: the names are the same storage location, in the same directory.
bool SameFile(const FileListEntry& a, const FileListEntry& b) {
  return SameStoredName(a.name, b.name) && a.directory == b.directory;
}

}  // namespace

bool FileListMerger::NameLess(const FileListEntry& a, const FileListEntry& b) {
  const int order = UTextCompareIgnoringCase(UText(a.name), UText(b.name));
  return order != 0 ? order < 0 : a.directory < b.directory;
}

void FileListMerger::Reset() {
  mergedVersions_ = ManyVersion();
  partVersions_ = ManyVersion();
  newer_ = false;
  header_.Reset();
  previous_.clear();
  merged_.clear();
}

void FileListMerger::HeaderSet(const FileListHeader& h) {
  previous_.swap(merged_);
  merged_.clear();
  mergedVersions_ = header_.sourceVersions;
  partVersions_ = h.sourceVersions;
  newer_ = ManyVersion::LessOrEqual(mergedVersions_.All(), partVersions_.All());
  if (header_.sourceVersions.Trimmed().Length() == 0) {
    header_ = h;
  } else {
    header_.sourceVersions = ManyVersion::ElementwiseMax(header_.sourceVersions.All(), h.sourceVersions.All());
    if (newer_) header_.version = h.version;
  }
}

void FileListMerger::AddEntry(const FileListEntry& e) {
  const ManyVersion::Range a = mergedVersions_.All();
  const ManyVersion::Range b = partVersions_.All();
  const ManyVersion::Range v1 = e.creationVersions.All();
  const ManyVersion::Range v2 = e.modificationVersions.All();
  if (!ManyVersion::Dominates(b, v2) || !ManyVersion::Dominates(v2, v1)) return;
  auto found = std::lower_bound(previous_.begin(), previous_.end(), e, NameLess);
  if (found != previous_.end() && SameFile(*found, e)) {
    bool covered = ManyVersion::Dominates(a, v2);
    bool superseded = ManyVersion::Dominates(b, found->modificationVersions.All());
    bool keepPrevious = newer_ ? (covered && !superseded) : (covered || !superseded);
    merged_.push_back(keepPrevious ? *found : e);
    return;
  }
  if (ManyVersion::Greater(a, v2)) return;
  merged_.push_back(e);
}

void FileListMerger::EndOfList() {
  std::sort(merged_.begin(), merged_.end(), NameLess);
  const std::size_t taken = merged_.size();
  merged_.reserve(taken + previous_.size());
  for (const FileListEntry& q : previous_) {
    auto match = std::lower_bound(merged_.begin(), merged_.begin() + static_cast<std::ptrdiff_t>(taken), q, NameLess);
    if (match != merged_.begin() + static_cast<std::ptrdiff_t>(taken) && SameFile(*match, q)) continue;
    if (ManyVersion::Greater(partVersions_.All(), q.modificationVersions.All())) continue;
    merged_.push_back(q);
  }
  auto middle = merged_.begin() + static_cast<std::ptrdiff_t>(taken);
  std::sort(middle, merged_.end(), NameLess);
  std::inplace_merge(merged_.begin(), middle, merged_.end(), NameLess);
}

void FileListMerger::Deliver(FileListReceiver& receiver) const {
  receiver.HeaderSet(header_);
  for (const FileListEntry& entry : merged_) receiver.AddEntry(entry);
  receiver.EndOfList();
}
