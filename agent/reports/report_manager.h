// The report manager: when the agent sends its relay a report, the steps that build it into
// the report file (deleted items, relevance of content items, unsubscribe fragments, action
// results, properties), the post, and the process-wide report state the steps and the post
// move forward: request flags, sequence range, retry schedule, failure window and the map of
// which report last carried each action result. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "agent/formats/report_copies.h"
#include "agent/formats/report_file.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_error.h"
#include "settings/report_sequence_data.h"
#include "settings/retry_backoff.h"

class MeasureLogger;
class ChildUIAcceleration;
class Site;

// The process-wide report state; zero at start unless said otherwise.
struct ReportState {
  static constexpr std::int64_t kNoFailure = std::numeric_limits<std::int64_t>::min();

  bool reportNow = false;
  bool reportPending = false;
  bool forcedRefresh = false;
  bool fullReportRequested = false;
  bool resendPending = false;
  std::uint32_t resendFromSequence = 0;
  bool resendProperties = false;
  std::int64_t lastReportAttempt = 0;
  std::int64_t postFailureSince = kNoFailure;
  std::int64_t lastDueCheckRun = 0;
  bool skipEncryptionOnce = false;
  bool loggedEncrypted = false;
  bool loggedCleartext = false;
};

// The material a report is signed and encrypted with, and what locates it. The agent's own
// answers read the action-site masthead, the client authentication material and the signing
// digest settings; a test or a host may put its own.
struct ReportMaterialSource {
  // The encryption certificate of the action-site masthead; null when it cannot be located.
  std::function<X509*()> recipient;
  // Null when the agent has no client certificate and key.
  std::function<bool(X509*& certificate, EVP_PKEY*& key)> signer;
  // Empty: no valid signing algorithm.
  std::function<std::vector<std::string>()> signingDigests;
  // Where the report is posted; empty when no target can be built.
  std::function<std::string()> postTarget;
  // The property steps of the report cycle and their commit after an accepted post; the
  // report properties' own unless a test puts others.
  std::function<bool(std::int64_t reportTime, bool version14)> propertiesDue;
  std::function<void(bool forcedRefresh, ReportFile& report, std::uint32_t rangeStart, std::uint32_t sequence)>
      evaluateProperties;
  std::function<void()> commitReportedProperties;
};

class ReportManager {
 public:
  // Local date-time in microseconds.
  using Clock = std::int64_t (*)();

  static ReportManager& Instance();

  // The report phase of the service loop: runs a report when one is due.
  void RunIfDue(MeasureLogger* observer, HttpConnectionSettings& connection, bool* inReport);
  // Microseconds until RunIfDue could next post (0 when a report is asked for now); a large
  // value when nothing is pending.
  std::int64_t MicrosecondsToNextPost();
  // Non-zero after a successful post.
  std::uint8_t Run(MeasureLogger* observer, HttpConnectionSettings& connection, bool* inReport);
  std::uint8_t RunAfterPrepare(MeasureLogger* observer, HttpConnectionSettings& connection, bool* inReport);

  void RequestImmediateReport() { state_.reportNow = true; }
  void MarkActionStateDirty() { state_.reportPending = true; }
  bool IsReportPending() const { return state_.reportPending; }
  void RequestForcedRefresh() { state_.forcedRefresh = true; }
  void MarkSettingsChanged() { state_.resendProperties = true; }
  void ResetPostTimer() { state_.postFailureSince = ReportState::kNoFailure; }
  void RequestFullReport();
  void RequestResendFrom(std::uint32_t sequence);
  // A stop request, or a restart command pending.
  static bool ShouldAbort();

  // The post of a closed report file: 1 after a successful post, else 0.
  std::uint8_t PostReport(MeasureLogger* observer, ReportFile& report, HttpConnectionSettings& connection,
                          X509* recipient, std::uint32_t sequence);

  // The action results in the action site's folder ("__{id}.qtp", "__{id}.qid") and the
  // unsubscribe fragments ("__0.usd" to "__9.usd"). Each does nothing without an action site.
  // The result text of an action's analysis; empty when there is none or it cannot be read.
  static std::string ReadActionResult(std::uint64_t id);
  // Both result files of the id, and of its analysis, with their sequence entries; never raises.
  static void DeleteResultFiles(std::uint64_t id);
  // The acknowledged results of the action and of its analysis go out again with the next
  // report, as results not yet sent; true when one did. Never raises.
  static bool ResendResultFiles(std::uint64_t id);
  // The sequence entries of result files that are gone (keys as the map takes them from the
  // file names), the map saved at once when one was dropped.
  void ForgetResultEntries(const std::vector<std::uint64_t>& keys);
  // Whether the result file belongs to an enabled action of a loaded action site; InvalidStats
  // when nothing is at the location.
  static bool IsResultFileCurrent(const FileLocation& location);
  // The fragment telling the server that the site's content is gone.
  void RecordSiteRemoval(Site* site);

  ReportState& State() { return state_; }
  RetryBackoff& RetrySchedule();
  ReportSequenceData& SequenceMap();
  ReportMaterialSource& Material() { return material_; }

  // The wall clock unless a test puts its own.
  static void SetClock(Clock clock);
  static std::int64_t Now();
  // Everything back to its state at start, the sequence map forgotten (read again on the
  // next report).
  void Reset();

 private:
  ReportManager();
  std::uint8_t BuildAndPostReport(MeasureLogger* observer, HttpConnectionSettings& connection, std::int64_t now,
                                  bool* inReport);
  std::uint8_t Build(MeasureLogger* observer, HttpConnectionSettings& connection, std::int64_t now, X509* recipient,
                     std::unique_ptr<ReportFile>& report);
  void WriteActionSiteFiles(ReportFile& report, Site& actionSite, std::uint32_t rangeStart, std::uint32_t sequence);
  void AdvanceAfterSuccess(MeasureLogger* observer, std::uint32_t sequence);
  void HandleFailure(bool markerExisted);
  void LogStepTime(const char* stage);

  ReportState state_;
  ReportMaterialSource material_;
  std::unique_ptr<RetryBackoff> retry_;
  std::int64_t retryCheckedAt_ = 0;
  // When the held-back line was last written (0: not while this restart waits).
  std::int64_t abortLineAt_ = 0;
  std::uint32_t retryMinimum_ = 0, retryMaximum_ = 0;
  std::unique_ptr<ReportSequenceData> sequenceMap_;
  std::unique_ptr<ChildUIAcceleration> accelerationLimiter_;
  std::int64_t stepStart_ = 0;
  bool timing_ = false;
};

namespace Reports {
// Removes the result files that belong to no current action; nothing while a content file
// still carries its changed flag. Failures reach the caller.
void RemoveStaleResultFiles();
// An operator site's action results go, and an operator or custom site leaves a fragment.
void RemoveSite(ReportManager& manager, Site* site);
}  // namespace Reports

// The settings of the agent's connection to its relay that reports are posted over.
HttpConnectionSettings& ReportConnection();

// The agent's hooks of the report manager: the action lists' report hooks, registration's
// full report and resend requests and relay selection's post timer. Idempotent.
void InstallReportHooks();
