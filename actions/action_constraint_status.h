// Per waiting action: which constraint or waiting condition holds it back and the clause that
// failed, recorded when a check fails and checked again on later passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_result.h"
#include "actions/action_wait_host.h"

// The waiting conditions of the action manager, from 202 on; lower codes are constraint numbers.
enum class ActionWaitCode : std::int32_t {
  GroupActivation = 1,
  UserRequirement = 4,
  SiteMissing = 202,
  SupportSite = 203,
  UISession = 206,
  SupportSiteSetting = 207,
  StartAfterTime = 208,
  Downloads = 209,
  ContentFlag2 = 211,
  ContentFlag4 = 212,
  SecondarySite = 235,
  Never = 237,
  RelayAffiliation = 241,
  PendingRestart = 245,
  DownloadRequest = 247,
};

// One member of a group action: the member's action and its relevance clause.
struct ActionGroupMemberClause {
  std::uint64_t actionId = 0;
  std::string clause;
};

class ActionConstraintStatus {
 public:
  // Unsigned client option whose value names the site an affiliation wait is about.
  static constexpr std::uint32_t kAffiliationSiteOption = 56;

  void Reset();
  // Resets, then records the failed check.
  void RecordFailure(std::uint64_t actionId, std::int32_t constraint, const std::string& siteName,
                     const std::string& failedClause);
  // True while the action must go on waiting; the record is reset whenever it answers false.
  // Every failure of the check frees the action.
  bool IsStillBlocked(ActionWaitHost& host);

  std::string siteName;
  std::uint64_t evaluationActionId = 0;
  std::string failedClause;
  std::int32_t waitCode = 0;
  std::int32_t remoteConsoles = 0;
  std::uint64_t actionId = 0;
  bool hasClause = false;
  bool firstFlag = false;
  bool secondFlag = false;
  // Whether "action-ui-1" came, for the user-requirement wait.
  bool hasUI1 = false;
  // The apparent server time a start-after-time wait waits for (microseconds).
  std::int64_t waitUntil = 0;
  // For a group action: its members, free as soon as one member's clause holds.
  std::unique_ptr<std::vector<ActionGroupMemberClause>> groupState;

 private:
  bool Blocked(ActionWaitHost& host);
  // The clause in the site's context; none when the site is gone.
  enum class ClauseResult { Holds, Fails, NoSite };
  ClauseResult Evaluate(ActionWaitHost& host, std::uint64_t id, const std::string& clause);
};

// The working record of one action step: the current command's texts and outcome.
struct ActionStepRecord {
  static constexpr std::uint32_t kKind = 0x7000;

  // The download that the step is about.
  struct DownloadItem {
    std::string name;
    std::string url;
    std::string hash;
    std::uint64_t size = 0;
  };

  void Reset() { *this = ActionStepRecord(); }

  std::uint32_t kind = kKind;
  std::string command;
  std::string detail;
  std::int32_t statusCode = 0;
  std::uint64_t actionId = 0;
  std::int64_t time = 0;
  std::uint32_t flags = 0;
  std::int32_t reasonCode = 0;
  // The download step: due again when `detail` (a relevance) holds; waiting on the
  // pending-download list; the entry's has-downloads flag when the record was made.
  bool retry = false;
  bool pending = false;
  bool hasDownloads = false;
  std::uint8_t flagByte = 0;
  DownloadItem downloadItem;
  ActionResult result;
};
