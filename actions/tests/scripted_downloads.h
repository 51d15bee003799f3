// A download manager and peer layer that answer the download step as a test tells them and
// remember what they were asked to do.
#pragma once

#include <string>
#include <vector>

#include "actions/action_download_step.h"
#include "actions/downloads/download_item.h"
#include "platform/files/file_error.h"

using State = DownloadJobState;

// Answers as told; remembers what it was asked to do.
class ScriptedDownloads final : public ActionDownloadServices {
 public:
  // A file named only through a substitution is known to the first walk by the prefetch-list flag.
  void ParseDownloadCommands(ActionWorkingRecord&, ActionEntry& entry) override {
    entry.hasDownloads = hasDownloads && !substitutedOnly;
    entry.hasPrefetchList = hasDownloads && substitutedOnly;
  }
  bool VerifySignatureForDownloads(ActionWorkingRecord&) override { return signatureGood; }
  bool BuildDownloadList(ActionWorkingRecord&, ActionEntry&, DownloadList& items, std::int32_t) override {
    items.Clear();
    if (!hasDownloads || !walkYields) return true;
    items.AddNumbered(UText("http://127.0.0.1/a"), UText(std::to_string(size)), UText("sha1:aa11"), UText("a"), true,
                      false);
    return true;
  }
  bool RelayMatchesSeekList() override { return relayMatches; }
  State QueryJobState(const ActionKey&, ActionWorkingRecord&, const DownloadList&, std::int32_t mode, bool,
                      std::uint32_t& minutes) override {
    ++queries;
    hashMode = mode;
    minutes = 3;
    return state;
  }
  // The folder's making fails with `prepareError` when it is set.
  void PrepareActionFolder(ActionWorkingRecord&, const DownloadList&) override {
    ++prepares;
    if (prepareError != 0) throw FilePermissionError(FileLocation("/staging/lab/77/named"), prepareError);
  }
  bool PendingOnOldServers(ActionWorkingRecord&) override { return false; }
  bool CacheHasEntries(ActionWorkingRecord&) override { return false; }
  bool DownloadsMayBeFetched(std::uint64_t, const DownloadList&) override { return fetchable; }
  void HandDownloadSettings() override {}
  std::uint64_t ActionFolderSize(ActionWorkingRecord&) override { return 0; }
  std::uint64_t SiteDownloadFolderSize(ActionWorkingRecord&) override { return 0; }
  State SubmitJob(const ActionKey&, ActionWorkingRecord&, const DownloadList&, std::uint64_t available,
                  std::uint64_t, std::int32_t, bool, std::vector<std::string>& urls) override {
    availableBytes = available;
    urls = {"http://127.0.0.1/a"};
    return submitResult;
  }
  void DeleteActionDownloadFolder(ActionWorkingRecord&) override { ++folderDeletes; }
  void CancelJob(ActionWorkingRecord&) override { ++cancels; }
  bool PeerHasDownloadEntry(std::uint64_t) override { return peerEntry; }
  bool PeerDownloadInProgress(std::uint64_t) override { return peerEntry; }
  bool PeerIsPassive() override { return false; }
  bool PeerTryIncrementDownloadCount(std::uint64_t) override { return false; }
  void PeerResetActionDownloads(std::uint64_t) override { ++peerResets; }
  void PeerSetDownloadState(std::uint64_t, std::uint32_t s) override { peerState = s; }
  // A peer held a file of every action the peer sharing has.
  bool PeerMarkDownloadFailed(std::uint64_t) override { return peerEntry; }
  void PeerFallBackToRelay(std::uint64_t) override { ++fallbacks; }
  void PeerReannounceDownloads(std::uint64_t) override { ++reannounces; }
  std::uint32_t Random32() override { return random; }
  std::int64_t ApparentServerTime() override { return now; }
  std::string LocalDateTimeText() override { return "Mon, 28 Dec 2026 01:00:00 +0000"; }

  bool hasDownloads = true, signatureGood = true, fetchable = true, peerEntry = false, relayMatches = false;
  // The script names its file through a substitution; the real walk yields it (or nothing).
  bool substitutedOnly = false, walkYields = true;
  std::uint64_t size = 10;
  State state = State::Submit, submitResult = State::JobInProgress;
  std::uint32_t random = 0, peerState = 0;
  std::int64_t now = 1800000000ll * 1000000;
  std::int32_t hashMode = -1;
  int prepareError = 0, prepares = 0;
  int queries = 0, folderDeletes = 0, cancels = 0, peerResets = 0, fallbacks = 0, reannounces = 0;
  std::uint64_t availableBytes = 0;
};

