/*
 * Compares a site's file list with the disk to find which files have to be fetched, and keeps the
 * staging folder free of files that do not match the list. Classification sorts entries into
 * missing and changed ones, and copies into staging a local file that already has the listed
 * content, so that it is not fetched. The clean-up runs over the staging folder and deletes
 * regular files that fail the size and digest test. Both work from the sync state's staging folder
 * and hash settings, and both read sizes and digests through SiteFileEntry, which switches to the
 * decrypted values once an entry's metadata has been decrypted.
 */
#include "sites/gather/site_staging.h"

#include <limits>
#include <memory>

#include "crypto/file_metadata.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "relevance/datetime/time_parser.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/content_services.h"
#include "sites/content/message_file.h"
#include "sites/gather/site_sync_state.h"
#include "sites/site.h"
#include "sites/std_file_list.h"

namespace {

std::int64_t EntryTime(const FileListEntry& entry) { return ParseTimeWithZone(UText(entry.modified)).ToMicroseconds(); }

// Whole seconds, as file times are kept.
bool SameTime(std::int64_t a, std::int64_t b) { return a / 1000000 == b / 1000000; }

// Works on a copy, so the entry inside the caller's list keeps its undecrypted metadata.
FileListEntry Decrypted(const FileListEntry& entry, EVP_PKEY* clientKey) {
  FileListEntry copy = entry;
  DecryptFileListEntryMetadata(copy, clientKey);
  return copy;
}

void SetTime(StoredRow row, const FileLocation& location, std::int64_t time) {
  FileEntry entry(location);
  StoredDoor::SetModificationTime(row, entry, time);
}

// The row of what stands in the staging folder: a staged file, the archive or a file being
// decrypted, each by its name.
StoredRow StagedRow(const FileLocation& location) {
  // A name without an inventory entry is handled under the row of the staging folder itself.
  const StoredEntry* entry = StoredInventory::RowOf(location);
  return entry ? entry->row : StoredRow::SiteGetFolder;
}

}  // namespace

// Size and digests must come from the same side of the decryption, so this and EffectiveHashes
// test the same flag.
std::uint64_t SiteFileEntry::EffectiveSize(const FileListEntry& entry) {
  return entry.metadataDecrypted ? entry.agentSize : entry.size;
}

const std::vector<OpenSSLHashValue>& SiteFileEntry::EffectiveHashes(const FileListEntry& entry) {
  return entry.metadataDecrypted ? entry.agentHashes : entry.hashes;
}

// An entry with no digest that the settings accept, or one whose algorithm libcrypto does not
// provide, counts as a mismatch: what cannot be verified is not accepted.
bool SiteFileEntry::HashMatches(const FileListEntry& entry, const FileEntry& file, const DigestAlgorithmList& settings) {
  const OpenSSLHashValue* chosen = FindPreferredHashValue(settings, EffectiveHashes(entry));
  if (!chosen) return false;
  const EVP_MD* md = EVP_get_digestbynid(chosen->algorithm);
  if (!md) return false;
  return HashData(file.location, md, 0) == *chosen;
}

// Each entry ends in one of three ways: passed over, copied to staging from the local file, or
// added to one of the two vectors. The result is a figure that grows with both the bytes and the
// number of files not yet staged.
std::uint64_t SiteStaging::ClassifyFiles(SiteSyncState& state, const STDFileList& list, const STDFileList* storedList,
                                         bool storedListLoaded, std::vector<FileListEntry>& missing,
                                         std::vector<FileListEntry>& changed, EVP_PKEY* clientKey) {
  missing.clear();
  changed.clear();
  std::uint64_t unstaged = 0, unstagedBytes = 0;
  const bool mailbox = state.site.Descriptor().IsMailboxSite();
  for (std::size_t i = 0; i < list.Count(); ++i) {
    // Runs at indexes 15, 31 and so on; a list of fewer than 16 entries never gets here.
    if (i % 16 == 15) ClientCpuBudget::Check();
    const FileListEntry& listed = list.At(i);
    const std::string path = listed.LocalPath();
    if (IsOmitted(state, path)) continue;
    const FileLocation local(state.site.SiteFolder(), UText(path));
    if (StorageLocations::IsReservedFolderName(local)) continue;
    FileStatus status;
    FileStatus::LStat(status, local);
    std::vector<FileListEntry>* target = nullptr;
    FileListEntry entry = listed;
    // A folder or a dangling link where a listed file belongs is set aside: the file is
    // fetched as a missing one. A link to a regular file is passed over.
    if (status.kind == FileStatus::DanglingLink || (status.kind == FileStatus::Plain && !S_ISREG(status.target.st_mode))) {
      // The status is read again only after a successful Prepare. Otherwise the old status stands
      // and the entry reaches the continue below, landing in neither vector.
      if (StoredInventory::Prepare(StoredRow::SiteContentFile, local)) FileStatus::LStat(status, local);
    }
    const auto* record = dynamic_cast<const MessageFile*>(state.site.FindItemByLocation(local));
    if (status.kind == FileStatus::Absent && record && record->damaged) {
      // A file set aside at the load keeps its record: fetched as a changed one, its items
      // come back from the new copy.
      DecryptFileListEntryMetadata(entry, clientKey);
      target = &changed;
    } else if (status.kind == FileStatus::Absent) {
      DecryptFileListEntryMetadata(entry, clientKey);
      target = &missing;
    } else if (status.kind != FileStatus::Plain || !S_ISREG(status.target.st_mode)) {
      continue;
    } else if (const auto* file = dynamic_cast<const MessageFile*>(state.site.FindItemByLocation(local));
               file && file->damaged) {
      // What the disk damaged is fetched again, never taken from the disk.
      target = &changed;
    } else {
      const std::int64_t fileTime = status.ModificationTime();
      // Has to come before the size comparison, because decryption changes what EffectiveSize and
      // EffectiveHashes return for this entry.
      if (mailbox && !SameTime(EntryTime(entry), fileTime)) DecryptFileListEntryMetadata(entry, clientKey);
      const std::uint64_t fileSize = static_cast<std::uint64_t>(status.target.st_size);
      // The shortcut that avoids reading the file: size, time and the stored list together can
      // show that the content is current. When they do not, the digest below decides.
      if (fileSize == SiteFileEntry::EffectiveSize(entry) && storedListLoaded && storedList) {
        bool upToDate = false;
        if (storedList == &list) {
          upToDate = SameTime(fileTime, EntryTime(entry));
        } else if (const FileListEntry* old = storedList->Find(listed.name)) {
          const FileListEntry stored = Decrypted(*old, clientKey);
          const OpenSSLHashValue* storedDigest =
              FindPreferredHashValue(state.hashSettings, SiteFileEntry::EffectiveHashes(stored));
          const OpenSSLHashValue* newDigest =
              FindPreferredHashValue(state.hashSettings, SiteFileEntry::EffectiveHashes(entry));
          // The disk file must still look as the stored list describes it, and the stored and new
          // lists must agree on the preferred digest.
          upToDate = SiteFileEntry::EffectiveSize(stored) == fileSize && SameTime(fileTime, EntryTime(stored)) &&
                     storedDigest && newDigest && *storedDigest == *newDigest;
          // Same content under a new listed time: only the file's time is moved. A failure is
          // ignored, since the cost is that a later time comparison fails and the file is hashed.
          if (upToDate && !SameTime(EntryTime(entry), EntryTime(stored))) {
            try {
              SetTime(StoredRow::SiteContentFile, local, EntryTime(entry));
            } catch (const FileIOError&) {
            }
          }
        }
        if (upToDate) continue;
      }
      FileEntry onDisk(local);
      if (SiteFileEntry::HashMatches(entry, onDisk, state.hashSettings)) {
        const FileLocation staged(state.stagingFolder, UText(path));
        try {
          StoredDoor::Copy(StoredRow::SiteContentFile, local, StoredRow::SiteStagedFile, staged);
          SetTime(StoredRow::SiteStagedFile, staged, EntryTime(entry));
        } catch (...) {
          // A partial copy, or one without its listed time, is not left in staging when the error
          // goes on to the caller.
          StoredDoor::Delete(StoredRow::SiteStagedFile, staged);
          throw;
        }
        continue;
      }
      target = &changed;
    }
    target->push_back(entry);
    // A file already in staging stays in the vector but adds nothing to the returned figure.
    if (!FileLocation(state.stagingFolder, UText(path)).Exists()) {
      ++unstaged;
      unstagedBytes += listed.size;
    }
  }
  // With nothing staged the result is the maximum, which an empty list also gives (0 >= 0).
  // Otherwise whole 4096-byte blocks are counted first: 2 unstaged files of 10000 bytes together
  // give 2 * 3 * 2 = 12, and a total under 4096 bytes gives 0.
  if (unstaged >= list.Count()) return std::numeric_limits<std::uint64_t>::max();
  return unstagedBytes / 4096 * 3 * unstaged;
}

// Accepts only a direct child of the staging folder whose name is listed. A listed file that has
// vanished raises ENOENT instead of returning false, and the size is compared first so that a
// wrong length costs no hashing.
bool SiteStaging::IsValidStagedFile(SiteSyncState& state, const FileEntry& file, const STDFileList& list,
                                    EVP_PKEY* clientKey) {
  if (!state.stagingFolder.ContainsStrictly(file.location)) return false;
  const FileListEntry* listed = list.Find(file.location.Name().text);
  if (!listed || !(file.location.Parent().Compare(state.stagingFolder) == 0)) return false;
  const FileListEntry entry = Decrypted(*listed, clientKey);
  if (file.status.kind == FileStatus::Absent) throw FileItemError(file.location, ENOENT);
  return static_cast<std::uint64_t>(file.status.target.st_size) == SiteFileEntry::EffectiveSize(entry) &&
         SiteFileEntry::HashMatches(entry, file, state.hashSettings);
}

void SiteStaging::CleanStagingFolder(SiteSyncState& state, const STDFileList& list, EVP_PKEY* clientKey) {
  if (!ExistsWithoutFollowing(state.stagingFolder)) return;
  StoredDoor::MakeFolder(StoredRow::SiteGetFolder, state.stagingFolder, kFolderMode);
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::SiteGetFolder, state.stagingFolder, loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    // Only a regular file at a listed name is a fetched file: a folder, a link or a FIFO there
    // goes aside by the rule, with its line, and the file is fetched again.
    if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.target.st_mode)) {
      if (entry.status.kind != FileStatus::Absent && list.Find(entry.location.Name().text))
        StoredInventory::Prepare(StoredRow::SiteStagedFile, entry.location);
      continue;
    }
    if (IsValidStagedFile(state, entry, list, clientKey)) continue;
    try {
      StoredDoor::Delete(StagedRow(entry.location), entry.location);
    } catch (const FileIOError&) {
      // A leftover under an unlisted name may stay, but a bad file that cannot be deleted from a
      // listed name would occupy the place of the fetched one, so that error is raised.
      if (list.Find(entry.location.Name().text)) throw;
    }
  }
}
