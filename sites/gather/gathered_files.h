// Applying a gather's staged files to a site: what is still missing is fetched, then the
// content folder changes in three passes (removed files, changed files, new files) while the
// content-item list and the items' notations are kept in step: a removed or replaced content
// file's items leave the list, the new file is read back in, and a NotationHolder carries the
// old items' notations over to their successors. Background evaluation is suspended around
// every change to a loaded content file. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "crypto/transfer_status.h"
#include "sites/content/notation_holder.h"
#include "xml/content/file_list_records.h"

class Site;
class STDFileList;
struct SiteSyncState;

namespace Gather {

// Called with the new list before any file changes; sets its flag to put the evaluation
// manager into its processing-action mode.
using CommitHook = std::function<TransferStatus(const STDFileList& list, Site& site, bool& processingAction)>;
// Brings the files into the staging folder (the file-by-file downloads).
using StagingFetch = std::function<TransferStatus(std::vector<FileListEntry>& files)>;

// The status of the fetches or the hook when one fails; code 26 when a pass fails; else 0.
TransferStatus SyncSiteByFile(SiteSyncState& state, const STDFileList& list, bool& contentChanged,
                              const CommitHook& commitHook, const NotationHolder::RemainingCallback& notationCallback,
                              const StagingFetch& fetch, std::vector<FileListEntry>& missing,
                              std::vector<FileListEntry>& changed);

}  // namespace Gather
