// One gather of one site: the stored masthead and file list, the directory request to the
// relay, the new list's signature and version, the site's files brought into the staging
// folder (difference archive, full-site archive or file by file) and applied, the revocation
// store refreshed and the new list put in place. Also the site-level relevance of a file list
// and the start-up re-check of a stored site. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/evp.h>

#include "crypto/transfer_status.h"
#include "data/versions/many_version.h"
#include "platform/files/file_location.h"
#include "sites/gather/gathered_files.h"

class HttpConnectionSettings;
class Site;
class STDFileList;
struct SiteSyncState;

namespace Gather {

struct SyncSiteArguments {
  CommitHook commitHook;
  // Given for action sites: told of every item that went without successor.
  NotationHolder::RemainingCallback notationCallback;
  std::string appName;
  FileLocation mastheadFile;
  // The relay gather URL of the site; it may already hold a query.
  std::string requestUrl;
  // The registration server is older than 6.0.0 (or unknown): every appended part starts "?".
  bool oldServer = false;
  HttpConnectionSettings* settings = nullptr;
  // Decrypts encrypted file metadata; may be null.
  EVP_PKEY* clientKey = nullptr;
};

TransferStatus SyncSite(SiteSyncState& state, const SyncSiteArguments& arguments);

// The site's stored file list, its signature checked as a gather checks it; raises when it
// cannot be read or is not authentic.
void ReadStoredList(SiteSyncState& state, const FileLocation& mastheadFile, STDFileList& stored);

// The request URL with the time, random and many-version checksum parts appended.
std::string DirectoryRequestUrl(const std::string& requestUrl, bool oldServer, const std::string& timeText,
                                std::uint32_t random, const std::string& manyVersionSha1);
// The local date and time as the request sends it: "27December23:30:05".
std::string DirectoryRequestTime();
// `headerUrl`'s path (and query) on the scheme and authority of `requestUrl`; a value that is
// no absolute URL is taken unchanged.
std::string ComposeRelayURL(const std::string& requestUrl, const std::string& headerUrl);

// Called inside a handler: re-raises the exception being handled; a DeferredAction passes on,
// anything else sets `status` to 15 (FileIOError, FormatError) or 3.
void TransferStatusFromException(TransferStatus& status);

}  // namespace Gather

namespace SiteRelevance {

// Evaluates the list's "x-relevant-when" text for the site (the master action site's is taken
// as true), empties the list when it is false, and answers whether the result changed.
bool UpdateSiteLevelRelevance(Site& site, STDFileList& list);
// Loads the stored masthead and file list as a gather does and answers
// UpdateSiteLevelRelevance on them; any failure answers true.
bool RecheckStoredSite(SiteSyncState& state, const FileLocation& mastheadFile);

}  // namespace SiteRelevance
