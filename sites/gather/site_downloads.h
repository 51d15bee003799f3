// File-by-file downloads of a gather into the staging folder: each file fetched from the relay
// (or from the local address the relay reported), checked against its listing, and a file the
// relay holds transformed (compressed or encrypted, as the mailbox site's are) turned back and
// checked against its decrypted listing. Main thread only; a stop of the agent interrupts.
#pragma once

#include <string>
#include <vector>

#include "crypto/transfer_status.h"
#include "platform/files/file_location.h"
#include "xml/content/file_list_records.h"

class HttpConnectionSettings;
class STDFileList;
struct SiteSyncState;

namespace SiteDownloads {

// The part of a URL's path after its last "/", without query or fragment.
std::string LastPathComponent(const std::string& url);

// Downloads one entry into `staged`; `url` receives the URL used. Code 17 for a file that does
// not match its listing, 15 when the old staged file cannot be removed.
TransferStatus DownloadSiteFile(SiteSyncState& state, const FileListEntry& entry, const FileLocation& staged,
                                UText appName, HttpConnectionSettings& settings, bool useHighAvailabilityNames,
                                std::string& url);
// Downloads every entry that has no staged file yet; stops at the first failure, removing
// that file, and answers its status.
TransferStatus GetFilesNotInStaging(SiteSyncState& state, std::vector<FileListEntry>& files, UText appName,
                                    HttpConnectionSettings& settings, bool useHighAvailabilityNames);

enum class ArchiveKind { FullSite, Difference };

// Downloads a full-site or difference archive into "__TempUpdateFilename" of the staging
// folder and unpacks it there; an unpacking failure does not change the download's status
// (whatever did not survive is fetched one by one).
TransferStatus DownloadSiteArchive(SiteSyncState& state, const STDFileList& list, UText appName, UText url,
                                   HttpConnectionSettings& settings, ArchiveKind kind);

}  // namespace SiteDownloads
