// Relay selection: how the agent picks the parent it registers through. The outer selector
// tries the early routes (the root server on this machine, the local relay, a DMZ parent, the
// masthead's fallback relay, the relay registered with last); the inner selector then works
// through the relay sources in order (automatic selection by hop distance, primary, secondary,
// manual list, failover list, fallback relay or root) with its retry rule. The service loop
// drives it through BeginRelaySelect. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/probes/host_candidates.h"
#include "agent/registration/registration_hooks.h"
#include "agent/registration/relay_host_text.h"
#include "agent/registration/relay_probe.h"
#include "agent/registration/relay_routes.h"
#include "http/client/http_connection_settings.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/net/host_entry.h"
#include "platform/threads/interruptor.h"
#include "settings/retry_backoff.h"

struct RelaySelectorNotStarted : DebuggableException {};
struct RelaySelectorFinished : DebuggableException {};
struct ResetRelaySelection : DebuggableException {};
struct RelaySelectionInDmzNotReady : DebuggableException {};

// The clock of relay selection: local time in microseconds. Tests set their own.
using RelaySelectionClock = std::int64_t (*)();
void SetRelaySelectionClock(RelaySelectionClock clock);
std::int64_t RelaySelectionNow();

// Returns while the agent goes on; raises StopRequest once it is stopping.
class StopInterruptor final : public Interruptor {
 public:
  void CheckInterrupt() override;
};

// One registration attempt through the current parent; "Selection Complete" or "Failed
// registration attempt". Hops of 255 are unknown.
bool RegisterVia(bool sendRelayControlHeader, std::uint16_t minHops, std::uint16_t maxHops, bool& rejectRelay,
                 bool& forwardRegistration, bool& badResponse, RegistrationMeasureLog* measureLog,
                 HttpConnectionSettings& connectionSettings);

// The settings of a connection with no proxy at all.
HttpConnectionSettings DirectConnectionSettings();

// "exists main gather service" and "exists relay service" (the first wins); with the root
// server from the masthead only on a root server.
void DetectLocalServices(bool& isRoot, bool& hasLocalRelay);
// The same and "exists pontrel service".
void HasPontrelService(bool& isRoot, bool& hasLocalRelay, bool& hasPontrel);
// The time of the machine's last IP address list change (the triggers' list, refreshed at most
// once a minute); tests set their own. Null restores the agent's.
using IPListChangeSource = std::int64_t (*)(std::int64_t now);
void SetIPListChangeSource(IPListChangeSource source);

// Installs the registration's local-service hook and power save's selection-running hook.
void InstallRelaySelectionHooks();

namespace RelayIPChangeWatch {
void ResetCount();
void ResetCountAtStart();
std::uint32_t Count();
}  // namespace RelayIPChangeWatch

// Both non-zero: stored and the first returned; otherwise both 0 and 0 returned.
std::uint32_t SetRouteTunnelRedirectionPorts(std::uint32_t first, std::uint32_t second);

// The route list for a target: one direct route without a manual proxy; the proxy route and,
// by _TVKClient_Comm_ProxyManualTryDirect, a direct route after (1) or before (2) it.
void BuildRouteList(const std::string& targetUrlText, RelayRouteList& routes);

// The candidates of a ";"-separated address text, through the DNS-format reply.
std::vector<HostCandidate> ResolveAddressList(const std::string& addressText, Interruptor& interruptor,
                                              const std::string& rootUrl);

// Sets the relay address from the host record and registers; the loop check first when both
// flags are set.
bool AttemptSelect(bool useLocalRelay, bool checkLoop, const HostEntry& host, const std::string& rootUrl,
                   bool& rejectRelay, bool& forwardRegistration, bool& badResponse,
                   RegistrationMeasureLog* measureLog, HttpConnectionSettings& connectionSettings);

// The nearest candidate of the address text, attempted.
bool TryAddressList(const std::string& addressText, bool useLocalRelay, bool checkLoop, const std::string& rootUrl,
                    bool& rejectRelay, bool& badResponse, RegistrationMeasureLog* measureLog);

bool RegisterWithRoot(const std::string& rootUrl, bool& rejectRelay, bool& badResponse,
                      RegistrationMeasureLog* measureLog, HttpConnectionSettings& connectionSettings);

// The client-log line naming the selected relay.
std::string RelaySelectedLine(const HostEntry& record, bool useLocalRelay, unsigned ipMode);

// The automatic selection's candidate edits: own addresses out, and the distances of the
// candidates beyond or inside the gateway's IPv4 subnet.
void RemoveOwnAddresses(std::vector<HostCandidate>& candidates, const std::vector<IPAddress>& own);
void AdjustForGateway(std::vector<HostCandidate>& candidates, const IPAddress& gateway, const IPAddress& mask);

// What the inner selector does after a failed attempt: the same source again (without the
// local relay), the next route, or the next entry or source.
enum class RetryDecision { Stay, StayWithoutLocalRelay, NextRoute, GiveUp };
RetryDecision DecideAfterFailure(bool attemptsRemain, bool rejectRelay, bool badResponse, bool useLocalRelay);

class InnerRelaySelector {
 public:
  enum State { NotStarted, Starting, Primary, Secondary, Manual, Failover, Root, Finished };

  static InnerRelaySelector& Instance();

  void Initialise(bool useLocalRelay, const std::string& rootUrl, const FileLocation& registrationListFolder);
  bool Step(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog);
  void CheckIPListChange();
  void Close();

  State GetState() const { return state_; }
  bool IsAutomatic() const { return automatic_; }
  bool UsesLocalRelay() const { return useLocalRelay_; }
  bool ChecksLoop() const { return checkLoop_; }
  const std::string& SeekList() const { return seekList_.Text(); }
  const std::string& CurrentAffiliation() const { return currentAffiliation_; }

 private:
  void InitialiseAutomatic();
  bool RunDistanceLoop(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog);
  // The retry rule after a failed attempt in the current state; `next` is the next source.
  void AfterFailure(bool attemptsRemain, bool rejectRelay, bool badResponse, State next);
  void GiveUpSource(State next);
  bool TryFamily(const std::string& addressText, bool& rejectRelay, bool& badResponse,
                 RegistrationMeasureLog* measureLog);
  bool SelectRoot(bool& rejectRelay, bool& badResponse, RegistrationMeasureLog* measureLog);
  void Skip(const char* source, const std::string& why);

  std::unique_ptr<RelayHostProbe> probe_;
  HostEntry candidate_;
  State state_ = NotStarted;
  bool useLocalRelay_ = false;
  std::string rootUrl_;
  bool checkLoop_ = false;
  bool automaticProduced_ = false;
  bool affiliationsExhausted_ = false;
  std::uint32_t routesTried_ = 0;
  bool automatic_ = false;
  std::int64_t ipListStamp_ = 0;
  SeparatedList seekList_;
  std::string currentAffiliation_;
  std::string registrationList_;
  SeparatedList manualList_;
  SeparatedList failoverList_;
  std::string failoverText_;
};

class RelaySelector {
 public:
  enum State { NotStarted, DelayedStart, Begin, LocalRelay, CurrentRelay, PrepareInner, InnerRunning, Finished };

  static RelaySelector& Instance();
  RelaySelector();

  void Start(const std::string& rootUrl, const FileLocation& registrationListFolder, bool tryCurrentRelayFirst,
             bool delayed);
  bool Run(bool& finished, RegistrationMeasureLog* measureLog);
  bool Step(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog);
  void ResetAttempts();
  bool AttemptDue() const;
  std::uint16_t RootPort() const;
  // A network connection event makes the next Run step at once.
  void ForceStep() { forceStep_ = true; }

  State GetState() const { return state_; }
  void SetState(State state) { state_ = state; }
  bool UsesLocalRelay() const { return useLocalRelay_; }
  std::uint32_t AttemptsLeft() const { return attemptsLeft_; }
  std::uint32_t LocalProbeCount() const { return localProbeCount_; }

 private:
  bool SelectLocalRoot(bool& rejectRelay, RegistrationMeasureLog* measureLog);
  bool SelectThroughLocalRelay(bool& localSettled, bool& attempted, bool& rejectRelay,
                               RegistrationMeasureLog* measureLog);
  enum class CurrentRelayOutcome { NotTried, Registered, Failed };
  CurrentRelayOutcome StepCurrentRelay(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog);

  State state_ = NotStarted;
  std::string rootUrl_;
  FileLocation registrationListFolder_;
  bool tryCurrentRelayFirst_ = false;
  bool isRoot_ = false;
  bool hasLocalRelay_ = false;
  bool useLocalRelay_ = false;
  RetryBackoff localProbeBackoff_;
  std::uint32_t localProbeCount_ = 0;
  std::uint32_t attemptsLeft_ = 1;
  RetryBackoff attemptBackoff_;
  bool forceStep_ = false;
  std::int64_t startTime_ = 0;
};

// The connection settings of the outer selector's parent: no proxy through the local relay.
HttpConnectionSettings MakeClientHttpConnectionSettingsFor(const RelaySelector& selector);

// Outer state 0 and the inner selector closed.
void ResetAndCloseRelaySelection();

// The service loop's entry: false when the agent is stopping.
bool BeginRelaySelect(const std::string& rootUrl, const FileLocation& registrationListFolder,
                      bool tryCurrentRelayFirst, RegistrationMeasureLog* measureLog, bool delayed,
                      bool& stepRunning);
