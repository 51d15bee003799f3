// The agent's answers to the download step and to the availability check: the action's
// signature checked against its site, the download list walked with the action's relevance
// (present files verified and placed under their names), the client download manager's
// verification of a finished job and its job start, peer sharing's tables, the direct download
// decision, the cryptographic generator and the apparent server time.
#pragma once

#include "actions/action_download_check.h"
#include "actions/action_download_step.h"
#include "actions/downloads/download_cache.h"
#include "agent/registration/download_decision.h"

class ClientDownloadManager;
class Ombrel;

// What the download manager's upkeep asks of the agent: whether an action is still loaded, and
// the stop when a transfer stalled for good.
class ClientDownloadManagerServices final : public DownloadManagerServices {
 public:
  bool IsActionPresent(std::uint64_t actionId) override;
  void RequestAgentStop(std::uint32_t reason) override;
};

// The download queue, peer sharing and the direct decision of the agent.
class ClientDownloadAvailability final : public DownloadAvailabilitySources {
 public:
  ClientDownloadAvailability(ClientDownloadManager& manager, Ombrel& ombrel) : manager_(manager), ombrel_(ombrel) {}
  bool PeerSharingEnabled() override;
  bool PeerCheckActionDownloads(std::uint64_t actionId) override;
  bool PeerIsActionDownloadPending(std::uint64_t actionId) override;
  bool PeerIsActionDownloadNotState1(std::uint64_t actionId) override;
  bool PeerPrepareActionDownload(std::uint64_t actionId, const DownloadList& downloads) override;
  std::uint32_t PeerActionDownloadState(std::uint64_t actionId) override;
  bool DecideDirect(std::uint64_t actionId, const DownloadList& downloads, bool byUrl, std::uint32_t& status) override;
  // Where the action's files come from, as the last decision for it said (the job fetches from
  // there); an empty decision when none was made for it.
  DownloadDecision DecisionFor(std::uint64_t actionId) const;

 private:
  // The decision's rules over the record DecideDirect prepared.
  bool Decide(std::uint64_t actionId, const DownloadList& downloads, bool byUrl, std::uint32_t& status);

  ClientDownloadManager& manager_;
  Ombrel& ombrel_;
  std::uint64_t decidedId_ = 0;
  DownloadDecision decided_;
};

class ClientActionDownloadServices final : public ActionDownloadServices {
 public:
  ClientActionDownloadServices(ClientDownloadManager& manager, Ombrel& ombrel);

  void ParseDownloadCommands(ActionWorkingRecord& record, ActionEntry& entry) override;
  bool VerifySignatureForDownloads(ActionWorkingRecord& record) override;
  bool BuildDownloadList(ActionWorkingRecord& record, ActionEntry& entry, DownloadList& items,
                         std::int32_t hashMode) override;
  bool RelayMatchesSeekList() override;
  DownloadJobState QueryJobState(const ActionKey& key, ActionWorkingRecord& record, const DownloadList& items,
                                 std::int32_t hashMode, bool preCacheOnly, std::uint32_t& retryMinutes) override;
  void PrepareActionFolder(ActionWorkingRecord& record, const DownloadList& items) override;
  bool PendingOnOldServers(ActionWorkingRecord& record) override;
  bool CacheHasEntries(ActionWorkingRecord& record) override;
  bool DownloadsMayBeFetched(std::uint64_t actionId, const DownloadList& items) override;
  // The client options into the snapshot that the download manager and the job threads read.
  void HandDownloadSettings() override;
  std::uint64_t ActionFolderSize(ActionWorkingRecord& record) override;
  std::uint64_t SiteDownloadFolderSize(ActionWorkingRecord& record) override;
  DownloadJobState SubmitJob(const ActionKey& key, ActionWorkingRecord& record, const DownloadList& items,
                             std::uint64_t availableBytes, std::uint64_t minimumFreeBytes, std::int32_t hashMode,
                             bool preCacheOnly, std::vector<std::string>& urls) override;
  void DeleteActionDownloadFolder(ActionWorkingRecord& record) override;
  void CancelJob(ActionWorkingRecord& record) override;
  bool PeerHasDownloadEntry(std::uint64_t actionId) override;
  bool PeerDownloadInProgress(std::uint64_t actionId) override;
  bool PeerIsPassive() override;
  bool PeerTryIncrementDownloadCount(std::uint64_t actionId) override;
  void PeerResetActionDownloads(std::uint64_t actionId) override;
  void PeerSetDownloadState(std::uint64_t actionId, std::uint32_t state) override;
  bool PeerMarkDownloadFailed(std::uint64_t actionId) override;
  void PeerFallBackToRelay(std::uint64_t actionId) override;
  void PeerReannounceDownloads(std::uint64_t actionId) override;
  bool PeerSettlingDownloads(std::uint64_t actionId) override;
  std::uint32_t Random32() override;
  std::int64_t ApparentServerTime() override;

 private:
  ClientDownloadManager& manager_;
  Ombrel& ombrel_;
  ClientDownloadAvailability availability_;
};
