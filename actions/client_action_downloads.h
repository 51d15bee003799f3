// The agent's answers to the download step and to the availability check: the client download
// manager's status of an action's folder and its job start, peer sharing's tables, the direct
// download decision, the cryptographic generator and the apparent server time. What depends on
// the action's content (its signature, the evaluated download list) comes from the caller.
#pragma once

#include <functional>

#include "actions/action_download_check.h"
#include "actions/action_download_step.h"
#include "agent/registration/download_decision.h"

class ClientDownloadManager;
class Ombrel;

// The download queue, peer sharing and the direct decision of the agent.
class ClientDownloadAvailability final : public DownloadAvailabilitySources {
 public:
  ClientDownloadAvailability(ClientDownloadManager& manager, Ombrel& ombrel) : manager_(manager), ombrel_(ombrel) {}
  bool DownloadQueueBusy() override;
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
  ClientDownloadManager& manager_;
  Ombrel& ombrel_;
  std::uint64_t decidedId_ = 0;
  DownloadDecision decided_;
};

class ClientActionDownloadServices final : public ActionDownloadServices {
 public:
  struct ContentHooks {
    // The action's signature for the download stage; by default the site's check
    // (Site::VerifyActionSignature), so that without a site nothing is fetched.
    std::function<bool(ActionWorkingRecord&)> verifySignature;
    // The evaluated download list; without one the plain walk's list (every condition true).
    std::function<bool(ActionWorkingRecord&, ActionEntry&, DownloadList&)> buildList;
  };

  ClientActionDownloadServices(ClientDownloadManager& manager, Ombrel& ombrel, ContentHooks hooks);

  void ParseDownloadCommands(ActionWorkingRecord& record, ActionEntry& entry) override;
  bool VerifySignatureForDownloads(ActionWorkingRecord& record) override;
  bool BuildDownloadList(ActionWorkingRecord& record, ActionEntry& entry, DownloadList& items) override;
  bool RelayMatchesSeekList() override;
  DownloadJobState QueryJobState(const ActionKey& key, ActionWorkingRecord& record, const DownloadList& items,
                                 std::int32_t hashMode, bool preCacheOnly, std::uint32_t& retryMinutes) override;
  void PrepareActionFolder(ActionWorkingRecord& record, const DownloadList& items) override;
  bool PendingOnOldServers(ActionWorkingRecord& record) override;
  bool CacheHasEntries(ActionWorkingRecord&) override { return false; }
  bool DownloadsMayBeFetched(std::uint64_t actionId, const DownloadList& items) override;
  // The download settings are read by the manager itself when a job starts.
  void HandDownloadSettings() override {}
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
  void PeerFallBackToRelay(std::uint64_t actionId) override;
  bool PeerSettlingDownloads(std::uint64_t actionId) override;
  std::uint32_t Random32() override;
  std::int64_t ApparentServerTime() override;

 private:
  ClientDownloadManager& manager_;
  Ombrel& ombrel_;
  ContentHooks hooks_;
  ClientDownloadAvailability availability_;
  // The list the plain walk just filled from this script, so that it is walked once.
  DownloadList* walked_ = nullptr;
  std::string walkedScript_;
};
