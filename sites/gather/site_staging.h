// The staging folder of a gather: which files of a new file list still need content (missing
// or changed) and what fetching the unstaged ones would cost, the clean-up that keeps only
// valid staged copies, and the digest check of a file against its entry. Nothing here writes
// into the content folder. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <openssl/evp.h>

#include "crypto/signing_digest_settings.h"
#include "platform/files/file_status.h"
#include "xml/content/file_list_records.h"

class STDFileList;
struct SiteSyncState;

namespace SiteFileEntry {
// A digest of the entry chosen by the settings equals the file's.
bool HashMatches(const FileListEntry& entry, const FileEntry& file, const DigestAlgorithmList& settings);
// The decrypted size and digests once the metadata was decrypted, else the listed ones.
std::uint64_t EffectiveSize(const FileListEntry& entry);
const std::vector<OpenSSLHashValue>& EffectiveHashes(const FileListEntry& entry);
}  // namespace SiteFileEntry

namespace SiteStaging {
// The staging folder's mode (less the umask), where a gather makes it.
inline constexpr unsigned kFolderMode = 0777;
// Fills `missing` and `changed` (both emptied first) and answers the download cost: all ones
// when no entry is staged, else (unstaged bytes / 4096) x 3 x unstaged count. A local file that
// matches its entry's digest is copied into the staging folder instead.
std::uint64_t ClassifyFiles(SiteSyncState& state, const STDFileList& list, const STDFileList* storedList,
                            bool storedListLoaded, std::vector<FileListEntry>& missing,
                            std::vector<FileListEntry>& changed, EVP_PKEY* clientKey);
// Removes every regular file of the staging folder that is not a valid staged copy of an entry;
// something else standing where the folder belongs is first set aside (StoredDoor::MakeFolder).
void CleanStagingFolder(SiteSyncState& state, const STDFileList& list, EVP_PKEY* clientKey);
bool IsValidStagedFile(SiteSyncState& state, const FileEntry& file, const STDFileList& list, EVP_PKEY* clientKey);
}  // namespace SiteStaging
