// The gather pass's questions to the action manager: the running action and its file, stopping
// it or keeping it for resumption, starting the scan over, and the site tags for the user
// interface, and an action item the gather took away. Start-up installs them once (main thread).
#pragma once

#include <cstdint>

class Site;

void InstallActionGatherHooks();

// An action item the gather took away without a successor, as the content-change callback
// hands it on: the action manager drops its download record (the running job or folder, and
// its pending entry) and, once it has ended, the files its runs left in its site's download
// folder; the action history its download progress. Nothing more is fetched for it.
void ReplaceGoneActionDownloadRecord(std::uint64_t itemId, Site& site);
void ForgetGoneActionDownloadProgress(std::uint64_t itemId);
