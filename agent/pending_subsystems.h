// The calls of the agent's start-up, shutdown and service loop into parts of the agent that
// are not built yet. Each gives the neutral answer the caller relies on while its part is
// missing (nothing done, nothing found, no failure), and goes once that part lands.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

class FileLocation;
class InspectorContext;
class Site;
struct Masthead;
struct ServiceRunState;

// The power-history store (a stack object of main): no events are kept.
class PowerHistory {
 public:
  void PostPowerEvent(std::uint32_t /*event*/) {}
  void ProcessQueuedEvents() {}
};

namespace Pending {

// The agent's evaluation context: none yet, so relevance has no context and there is no
// action-site owner.
InspectorContext* ClientEvaluationContext();
void PrepareEvaluationContext(PowerHistory& store, std::uint32_t completionDialogTimeoutSeconds,
                              bool suppressCompletionDialog);
// The common folder's identity records are rebuilt only when the relevance check answers
// "True"; without an evaluation context it answers nothing.
void CheckCommonFolderIdentityRecords();

// Site initialisation's calls into the parts not built: the key-compatibility test of a changed
// action-site masthead (compatible), the tunnel settings, the content evaluation's caches, the
// download manager's folders and plug-ins, custom sites, the inspector blacklist.
bool MastheadKeysCompatible(Site& actionSite, const FileLocation& masthead);
void ConfigureTunnels();
void PrepareContentEvaluation();
void ConfigureDownloadManager(const FileLocation& downloads, const FileLocation& cache, const FileLocation& peerCache,
                              const FileLocation& plugins);
void UpdateCustomSites(const Masthead& masthead, const FileLocation& mastheadFile);
void ApplyInspectorBlacklist(UText text);
// The client reset's calls into the parts not built: the background evaluation, the control
// manager's relay and wake state and its relay-selection timing, the downloads, the report
// state and the client certificate.
void StopBackgroundEvaluation();
void ResetBackgroundEvaluation();
void ResetControlRelayState();
void ResetRelaySelectionTiming();
void ResetDownloads();
void DiscardClientCertificate();

// The client certificate step: no certificate to load.
void SetUpClientAuthentication();
// Peer sharing, its group and the persistent connection: off.
void ConfigurePeerSharing();
bool ReopenPersistentListener();
void ConfigurePersistentConnection();
// The background workers (uploads, fast queries) are not made, so nothing is configured or
// stopped.
void StartWorkers();
void ConfigurePausedWorkers();
void DeleteWorkers();
// The action manager at start-up (resumption, restart result, download clean-up, history).
void ResumeLastActiveAction();
void CheckActionsAtStartup();
// The UI session (opened once the client's files are prepared) and the compliance API thread:
// not started.
void StartUserInterfaceSession(ServiceRunState& state);
void StartComplianceApi();
// The service loop's phases whose parts are not built: no running action, nothing to stop or
// resume around quiet mode, no upload or HTTPS workers to resume, archives, compliance requests
// or power history.
bool ActionRunning();
void EnterQuietMode();
void LeaveQuietMode();
void ResumeWorkers();
void RunArchives(ServiceRunState& state);
void HandleComplianceRequests();
void ProcessPowerHistory();
// The command switch's: the persistent connection.
void MarkPersistentConnectionReachable();
void PersistentConnectionHeartbeat(std::uint32_t value);
// The parts that Uninitialize takes down: no running action, no background evaluation, no
// content items, no site data.
void StopActiveAction();
void DestroyBackgroundEvaluation();
void ReleaseContentItems();
void ReleaseSiteData();

}  // namespace Pending
