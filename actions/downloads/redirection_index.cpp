// Building the index, and placing one record's content in the named folder: reusing files
// already there, renaming those no longer wanted, copying from the content file or from
// another named copy, and saving the record as its redirection file.
#include "actions/downloads/redirection_index.h"

#include <string>

#include "actions/downloads/download_cache.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"

namespace {

// Compares the names as file locations, so names count as equal by the rule that decides between
// files, not by their bytes.
bool SameName(UText a, UText b) { return FileLocation(a).Compare(FileLocation(b)) == 0; }

FileLocation Named(const FileLocation& namedFolder, const NamedFileEntry& entry) {
  return DownloadFileLocation(namedFolder, entry.name.AsUText());
}

// Deletes the named file of the entry, unless it is the file to keep.
void RemoveNamed(const FileLocation& namedFolder, const NamedFileEntry& entry, const FileLocation& keep) {
  const FileLocation file = Named(namedFolder, entry);
  // An empty `keep` protects nothing, and the file is deleted.
  if (!keep.IsEmpty() && file.Compare(keep) == 0) return;
  StoredDoor::Delete(StoredRow::DownloadArea, file);
}

// The content and named files of an action lie in its folder of the download area; a content
// file may come from a cache.
void RemoveDownload(const FileLocation& file) { StoredDoor::Delete(StoredRow::DownloadArea, file); }
void MoveDownload(const FileLocation& from, const FileLocation& to) {
  // The source's row is looked up from its location because it may lie in a cache; the target lies
  // in the download area.
  StoredDoor::Move(DownloadRowOf(from), from, StoredRow::DownloadArea, to);
}
void CopyDownload(const FileLocation& from, const FileLocation& to) {
  StoredDoor::Copy(DownloadRowOf(from), from, StoredRow::DownloadArea, to);
}

bool IsRegularFile(const FileStatus& status) { return status.kind == FileStatus::Plain && S_ISREG(status.target.st_mode); }

}  // namespace

// Built in two passes: first a record for each item, then each leader takes in the later items of
// its group. Followers keep their own records, merely flagged, so that records[i] stays the record
// of item i. With items 0 (f, digest X), 1 (g, digest X) and 2 (same redirection file name as 0),
// record 0 gets the names f and g and the same-content item 2; record 1 becomes a synonym and
// record 2 a duplicate.
RedirectionIndex::RedirectionIndex(DownloadList& list) : list_(list) {
  const std::uint32_t count = list.Count();
  records.resize(count);
  std::vector<AutoUString<UTF8>> redirectionNames;
  redirectionNames.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const DownloadItem& item = list.At(i);
    RedirectionRecord& record = records[i];
    record.active = item.active;
    record.itemIndex = static_cast<std::int32_t>(i);
    record.hasSize = item.ParseSize(record.size);
    record.hashValue = item.hashValue;
    record.hashAlgorithm = item.hashAlgorithm;
    // The text "null" counts as no digest; otherwise unrelated items carrying it would be grouped
    // as the same content.
    record.hasHash = !item.hashAlgorithm.AsUText().IsEmpty() && !item.hashValue.AsUText().IsEmpty() &&
                     item.hashValue.AsUText().View() != "null";
    record.ordinal = item.numbered ? item.ordinal : -1;
    record.AddName(item.FileName().AsUText(), static_cast<std::int32_t>(i));
    redirectionNames.push_back(item.RedirectionFileName());
    record.AddRedirectionFileName(redirectionNames.back().AsUText());
  }
  // Written as i + 1 < count because count - 1 would wrap around for an empty list.
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    RedirectionRecord& leader = records[i];
    // An inactive item leads no group, and an item already taken by an earlier leader does not
    // start a second one.
    if (!leader.active || leader.isSynonym || leader.isDuplicate) continue;
    for (std::uint32_t j = i + 1; j < count; ++j) {
      RedirectionRecord& other = records[j];
      // This test comes first and does not ask whether the other item is active, so an inactive
      // item can be a duplicate but not a synonym.
      if (SameName(redirectionNames[i].AsUText(), redirectionNames[j].AsUText())) {
        // The merge may give the leader a digest it lacked, and the items after j can then match
        // it by that digest.
        leader.MergeContentInfo(other);
        leader.sameContentItems.push_back(j);
        other.isDuplicate = true;
        leader.AddRedirectionFileName(other.RedirectionFileNameAt(0).AsUText());
      } else if (leader.hasHash && other.hasHash && other.active &&
                 leader.hashAlgorithm.AsUText().View() == other.hashAlgorithm.AsUText().View() &&
                 leader.hashValue.AsUText().View() == other.hashValue.AsUText().View()) {
        leader.MergeContentInfo(other);
        // The synonym's name is added with its own item number, which is how MarkPlaced later
        // reaches that item.
        leader.AddName(list.At(j).FileName().AsUText(), static_cast<std::int32_t>(j));
        leader.AddRedirectionFileName(other.RedirectionFileNameAt(0).AsUText());
        other.isSynonym = true;
      }
    }
  }
}

// Synonyms are reached through the dlIndex of the names and duplicates through sameContentItems.
// The sign is tested before the cast, since -1 marks a name that belongs to no item.
void RedirectionIndex::MarkPlaced(std::size_t index) const {
  const RedirectionRecord& record = records[index];
  for (const NamedFileEntry& entry : record.names)
    if (entry.dlIndex >= 0 && static_cast<std::uint32_t>(entry.dlIndex) < list_.Count())
      list_.At(static_cast<std::uint32_t>(entry.dlIndex)).placed = true;
  for (const std::uint32_t item : record.sameContentItems)
    if (item < list_.Count()) list_.At(item).placed = true;
}

// A named file may be claimed by one redirection file at a time; a second claim would let another
// download take this one's content for its own. If another file lists a and b and this record
// wants b, that file is rewritten with a alone and the old b is deleted.
void RedirectionRecord::ReleaseForeignClaims(const FileLocation& downloadFolder, const FileLocation& namedFolder,
                                             const FileLocation& keep) const {
  std::vector<FileLocation> own;
  for (const AutoUString<UTF8>& name : redirectionFileNames)
    own.push_back(DownloadFileLocation(downloadFolder, name.AsUText()));
  for (const char* algorithm : {"sha1", "sha256"}) {
    const std::string pattern = std::string(algorithm) + "_*";
    UnixPlatform::FileLoop loop;
    StoredDoor::StartListing(StoredRow::DownloadArea, downloadFolder, loop, UText(pattern));
    for (; loop.HasCurrent(); loop.Advance()) {
      const FileEntry& entry = loop.Current();
      if (!IsRegularFile(entry.status)) continue;
      bool isOwn = false;
      for (const FileLocation& location : own) isOwn = isOwn || location.Compare(entry.location) == 0;
      if (isOwn) continue;
      // The entry's own location is loaded with an empty name, which stands for the location
      // itself. Validation may delete the file there, and its record then comes back without
      // names.
      const FileLocation foreignFile = entry.location;
      RedirectionRecord::Ptr foreign = LoadRedirectionFile(foreignFile, UText(), true);
      bool erased = false;
      for (const NamedFileEntry& mine : names) {
        const std::int32_t at = foreign->FindName(mine);
        if (at < 0) continue;
        foreign->EraseName(static_cast<std::size_t>(at));
        erased = true;
        if (NamedFileExists(namedFolder, mine)) RemoveNamed(namedFolder, mine, keep);
      }
      // SaveTo deletes the foreign file when its last name was taken. A file that lost no name is
      // not rewritten.
      if (erased) foreign->SaveTo(foreignFile, UText());
    }
  }
}

// Works in one of two ways. With a content file, old claims and files are cleared and each name is
// filled from it. Without one, the recorded files are reused by renaming and copying, and
// ContentMissing is returned if none of them can serve as a source.
RedirectionRecord::Placement RedirectionRecord::PlaceNamedFiles(const FileLocation& downloadFolder,
                                                                const FileLocation& namedFolder,
                                                                const FileLocation& contentFile, bool consume) const {
  if (!contentFile.IsEmpty() && contentFile.Exists()) {
    // A content file that already lies under one of the names is the only copy: it is kept
    // while the other names are cleared, and copied rather than moved.
    bool contentIsNamed = false;
    for (const NamedFileEntry& entry : names) contentIsNamed = contentIsNamed || Named(namedFolder, entry) == contentFile;
    // The old redirection files go before new files are placed, so an interrupted placement leaves
    // no record naming files that are not there.
    for (const AutoUString<UTF8>& fileName : redirectionFileNames) {
      const FileLocation file = DownloadFileLocation(downloadFolder, fileName.AsUText());
      if (!file.Exists()) continue;
      const RedirectionRecord::Ptr recorded = LoadRedirectionFile(downloadFolder, fileName.AsUText(), true);
      for (const NamedFileEntry& entry : recorded->names) RemoveNamed(namedFolder, entry, contentFile);
      RemoveDownload(file);
    }
    for (const NamedFileEntry& entry : names)
      if (NamedFileExists(namedFolder, entry)) RemoveNamed(namedFolder, entry, contentFile);
    ReleaseForeignClaims(downloadFolder, namedFolder, contentFile);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const FileLocation target = Named(namedFolder, names[i]);
      if (target == contentFile) continue;
      // The move comes last because the content file is the source of the copies before it. With
      // three names, the first two are copied and the third takes the file itself.
      if (consume && !contentIsNamed && i + 1 == names.size())
        MoveDownload(contentFile, target);
      else
        CopyDownload(contentFile, target);
    }
    Save(downloadFolder, redirectionFileNames);
    return Placement::Complete;
  }

  ReleaseForeignClaims(downloadFolder, namedFolder);
  const RedirectionRecord::Ptr recorded = LoadMergedRedirection(downloadFolder, redirectionFileNames, true);
  // Recorded and wanted names are sorted into four lists: `keep` is wanted and present, `need` is
  // wanted but missing or unrecorded, `spare` is recorded and present but no longer wanted,
  // `stray` is present but unrecorded. The pointers lead into `names` and `recorded`, neither of
  // which may change while the lists are in use.
  std::vector<const NamedFileEntry*> keep, need, spare, stray;
  // Counts names by which the record on disk differs from this one. A recorded name whose file is
  // missing does not count, as the record itself stays the same.
  int differences = 0;
  for (const NamedFileEntry& entry : recorded->names) {
    const bool present = NamedFileExists(namedFolder, entry);
    const std::int32_t wanted = FindName(entry);
    if (wanted >= 0) {
      (present ? keep : need).push_back(&names[static_cast<std::size_t>(wanted)]);
    } else {
      if (present) spare.push_back(&entry);
      ++differences;
    }
  }
  for (const NamedFileEntry& entry : names) {
    if (recorded->FindName(entry) >= 0) continue;
    need.push_back(&entry);
    ++differences;
    if (NamedFileExists(namedFolder, entry)) stray.push_back(&entry);
  }
  // A file under a wanted name that no redirection file records is not trusted.
  for (const NamedFileEntry* entry : stray) RemoveDownload(Named(namedFolder, *entry));
  const auto saveIfChanged = [&] {
    if (differences != 0) Save(downloadFolder, redirectionFileNames);
    return Placement::Complete;
  };
  if (keep.size() == names.size()) return saveIfChanged();

  // A rename saves a copy of the content. With a and b recorded and present, and b, c and d
  // wanted, a is renamed to c, and c is then copied to d.
  const std::size_t renamed = std::min(spare.size(), need.size());
  for (std::size_t k = 0; k < renamed; ++k)
    MoveDownload(Named(namedFolder, *spare[k]), Named(namedFolder, *need[k]));
  if (renamed == need.size()) return saveIfChanged();

  // After a rename the first needed name holds the content; without one, a kept file must serve.
  const NamedFileEntry* source = renamed > 0 ? need.front() : keep.empty() ? nullptr : keep.front();
  if (!source) {
    // The first redirection file stays; the placement that follows with a fetched content file
    // clears it.
    for (std::size_t i = 1; i < redirectionFileNames.size(); ++i)
      RemoveDownload(DownloadFileLocation(downloadFolder, redirectionFileNames[i].AsUText()));
    return Placement::ContentMissing;
  }
  for (std::size_t k = renamed; k < need.size(); ++k)
    CopyDownload(Named(namedFolder, *source), Named(namedFolder, *need[k]));
  Save(downloadFolder, redirectionFileNames);
  return Placement::Complete;
}
