// What a registration attempt tells or asks parts of the agent built above it: the report
// manager (full report, resend), the action list, the key exchange, the local relay services,
// peer sharing's interface selection and the automatic proxy configuration. Each part installs
// its own once at start-up (main thread); an unset hook answers as if that part had nothing to
// do. The measurement log comes with each call instead, as the caller's object.
#pragma once

#include <cstdint>
#include <string>

#include "http/client/http_connection_settings.h"
#include "platform/text_range.h"

class SlotCensus;

// The measurement log as the answer's report-sequence reconciliation uses it.
class RegistrationMeasureLog {
 public:
  virtual void Reset() = 0;
  virtual void TrimToSize(std::uint64_t acknowledged) = 0;

 protected:
  ~RegistrationMeasureLog() = default;
};

// Peer sharing's choice of the interface it serves on: told the agent's local address toward
// its relay on every registration connection ("" when the socket could not say).
class RegistrationInterfaceSelection {
 public:
  virtual void OnRegistrationLocalAddress(const std::string& address) = 0;

 protected:
  ~RegistrationInterfaceSelection() = default;
};

struct RegistrationHooks {
  // A relevance expression evaluated as text in the client evaluation context; false when the
  // evaluation fails. Unset: the query tools' own evaluation context.
  bool (*evaluateAsText)(UText expression, std::string& result) = nullptr;
  // The report manager: a full report (unset: the "__fullReportNeeded" marker), the reports
  // from a sequence number sent again (nothing).
  void (*requestFullReport)() = nullptr;
  void (*resendReportsFrom)(std::uint32_t sequence) = nullptr;
  // The action list's per-action state word cleared for every action (nothing).
  void (*clearActionStateWords)() = nullptr;
  // The automatic key exchange after a registration (unset: only the authentication flag is
  // recorded: the key-exchange flag and material held).
  void (*automaticKeyExchange)(std::uint64_t& computerId, HttpConnectionSettings& settings, bool idChanged) = nullptr;
  // The client's mailbox site, once client material is held (nothing).
  void (*createMailboxSite)() = nullptr;
  // A relay or Pontrel service runs on this computer (no).
  bool (*hasPontrelService)() = nullptr;
  // The automatic proxy configuration is given the relay's authority. The proxy configuration
  // has no use for it, so the agent leaves it empty: nothing is noted.
  void (*noteRelayAuthority)(UText authority) = nullptr;
  // The report post timer restarted when a relay selection begins (nothing).
  void (*resetReportPostTimer)() = nullptr;
  // A relay selection registered: the evaluation restarts its cycle and power save reads its
  // settings again (nothing).
  void (*relaySelected)() = nullptr;
  // Peer sharing's interface selection (none).
  RegistrationInterfaceSelection* interfaceSelection = nullptr;
};

RegistrationHooks& TheRegistrationHooks();
// The table's members, each by name with whether it is filled.
void CensusOfRegistrationHooks(SlotCensus& census);

// The query tools' evaluation context, the evaluator used while no other is installed.
bool EvaluateInQueryContext(UText expression, std::string& result);

// The hooks with their defaults applied.
bool EvaluateClientRelevanceAsText(UText expression, std::string& result);
void RequestFullReport();
