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
struct SiteSyncState;

namespace SiteDownloads {

// Downloads one entry into `staged`; `url` receives the URL used. Code 17 for a file that does
// not match its listing, 15 when the old staged file cannot be removed.
TransferStatus DownloadSiteFile(SiteSyncState& state, const FileListEntry& entry, const FileLocation& staged,
                                UText appName, HttpConnectionSettings& settings, bool useHighAvailabilityNames,
                                std::string& url);
// Downloads every entry that has no staged file yet; stops at the first failure, removing
// that file, and answers its status.
TransferStatus GetFilesNotInStaging(SiteSyncState& state, std::vector<FileListEntry>& files, UText appName,
                                    HttpConnectionSettings& settings, bool useHighAvailabilityNames);

}  // namespace SiteDownloads
