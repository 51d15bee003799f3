// ClientEvaluationContext: the agent's side of the action commands. The command executors reach
// the agent through it while an action runs: relevance substitution in the agent's inspector
// context, the client log's action lines, the failure record, and the commands that change
// sites, settings, administrators, parameters, restarts and logins. One instance serves the
// process; the action manager sets its current site and parameter table before each action.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action_command_context.h"
#include "agent/context/vantor_context.h"

class SlotCensus;

class ActionParameterTable;
class BaseLog;
struct ConsoleLogin;
class InspectorContext;
class Site;

// What a changed client setting sets off at once, by setting name (compared ignoring case).
enum class SettingSideEffect : std::uint32_t {
  None = 0,
  RelaySelection = 1,
  CryptographyMode = 2,
  ClientAPIPolling = 3,
  AppUsage = 4,
  IdleThreshold = 5,
  TrackingWindow = 6,
  MonitorPollPeriod = 7,
  ForcedCleanupPeriod = 8,
  MaximumEvents = 9,
  PowerHistoryEnable = 10,
  TrayMode = 11,
  BalloonMode = 12,
  MainDialog = 13,
  ActionRunningTray = 14,
  ActionRunningTopmost = 15,
  CompletionDialogTimeout = 16,
  SuppressCompletionDialog = 17,
  GPSEnable = 18,
};
SettingSideEffect SettingSideEffectCode(UText name);

// The receivers of what a command sets off whose owners are not built yet; unset ones do
// nothing.
struct SettingSideEffectHooks {
  // The application-usage summary set up again for its changed settings.
  void (*appUsage)() = nullptr;
  // After a subscription or an administrator change: the evaluation manager's restart request.
  void (*requestEvaluationRestart)() = nullptr;
  static SettingSideEffectHooks& Instance();
};

// The client log's action lines find their command keywords in the action command table.
void InstallActionLogLookups();
// The table's members, each by name with whether it is filled.
void CensusOfSettingSideEffectHooks(SlotCensus& census);

class ClientEvaluationContext : public EvaluationContext, public ActionCommandContext {
 public:
  // Relevance is evaluated in `agent`'s inspector context; the lines go to `log`.
  ClientEvaluationContext(EvaluationContext& agent, BaseLog& log);

  // The process's context over the agent's one, made once; it takes the holder's slot.
  static ClientEvaluationContext& Install(EvaluationContext& agent);
  // Null before Install and after Uninstall.
  static ClientEvaluationContext* Instance();
  // Frees the process's context and empties the holder's slot; Install makes a new one.
  static void Uninstall();

  InspectorContext& Inspector() override { return agent_.Inspector(); }
  TimingInspectorInterrupterPort& TimingPort() override { return agent_.TimingPort(); }

  // Set by the action manager.
  void SetCurrentSite(Site* site) { currentSite_ = site; }
  Site* CurrentSite() const { return currentSite_; }
  void SetActionParameterTable(ActionParameterTable* table) { parameters_ = table; }
  void SetActionScope(Site* site, ActionParameterTable* parameters) override {
    currentSite_ = site;
    parameters_ = parameters;
  }
  // False without `out`; otherwise whether a table is set.
  bool GetActionParameterTable(ActionParameterTable** out) const;
  const CommandFailureRecord& LastFailure() const { return failure_; }

  // Letters, digits, "_" and "-", 1 to 64 bytes.
  static bool IsValidSiteTag(UText tag);

  bool SubstituteRelevance(UText source, AutoUString<UTF8>& out) override;
  bool SubstituteCommandLine(UText source, AutoUString<UTF8>& out, AnswerByteMarks& marks) override;

  void LogCommandMessage(UText message, UText text, const ActionLogTag& tag) override;
  void LogCommandStarted(UText text, const ActionLogTag& tag) override;
  void LogCommandSucceeded(UText text, const ActionLogTag& tag) override;
  void LogCommandSucceededWithInfo(UText info, UText text, const ActionLogTag& tag) override;
  void LogCommandPaused(UText text, const ActionLogTag& tag) override;
  void LogCommandNotPaused(UText text, const ActionLogTag& tag) override;
  void LogCommandFailed(UText message, UText text, const ActionLogTag& tag) override;
  void LogSubstitutionFailed(UText text, const ActionLogTag& tag) override;
  void EmitActionError(UText text) override;
  // The proxy (the configured one, else the detected one), its credentials and the IP
  // communications mode, as the relay questions and the download jobs take them, and the
  // download rate and throttle settings for the request's headers. A URL on the current relay
  // keeps the relay's trust (the client's material over https); any other server is verified
  // as the direct downloads verify theirs.
  void ConfigureDownloadConnection(UText url, HttpConnectionSettings& settings, HeaderHandler& request,
                                   DownloadTrustSettings& outsideTrust) override;
  // "Download success:" or "Download error:" with the status text and the URL.
  void EmitDownloadMessage(bool success, UText status, UText url) override;
  CommandFailureRecord& CommandFailure() override { return failure_; }
  // Searched from the console user's login, as the user-interface client's launch does; empty
  // while no one is logged in at the console.
  XSessionEnvironment FindUserXSessionEnvironment(const struct passwd* user) override;
  std::string ContentEncodingName() override;
  void SaveChangedSites() override;

  void SetGatherManualOnly(bool manualOnly) override;
  void SetControlFlag(std::uint8_t flag) override;
  void RequestRelaySelect() override;
  bool Subscribe(UText text, const ActionLogTag& tag) override;
  bool Unsubscribe(UText text, const ActionLogTag& tag) override;
  bool AddParameter(UText text, const ActionLogTag& tag) override;
  bool NotifyClient(UText text, const ActionLogTag& tag) override;
  bool RequireRestart(UText text, ActionTokenCursor& words, const ActionLogTag& tag) override;
  bool WriteSettingCommand(UText text, ActionTokenCursor& words, const LockSettingWords& lock, bool utf8Names,
                           const ActionLogTag& tag) override;
  bool DeleteSettingCommand(UText text, ActionTokenCursor& words, const LockSettingWords& lock, bool utf8Names,
                            const ActionLogTag& tag) override;
  bool AddAdministrator(UText text, ActionTokenCursor& words, bool utf8Names, const ActionLogTag& tag) override;
  bool DeleteAdministrator(UText text, ActionTokenCursor& words, bool utf8Names, const ActionLogTag& tag) override;
  bool ForceSiteEvaluation() override;
  bool RenewClientCertificate(std::string& error) override;
  void UpdateOperatorSites() override;
  void SetSettingsChanged() override;
  void CheckCustomSites() override;
  ActionLockController LockController() override;

  void SetGatherSchedule(GatherMode mode, UText text, const ActionLogTag& tag) override;
  bool SetGatherIntervalSeconds(UText text, const ActionLogTag& tag) override;
  bool SetClock(UText text, const ActionLogTag& tag) override;
  bool ArchiveNow(UText text, const ActionLogTag& tag) override;

 private:
  // The failure line and record; always false.
  bool ReportFailure(UText message, UText text, const ActionLogTag& tag);
  bool ReportRelevanceFailure(UText text, const ActionLogTag& tag);
  bool Succeed(UText text, const ActionLogTag& tag);
  // The setting commands share their parsing; `write` is false for "setting delete".
  bool ChangeSetting(bool write, UText text, ActionTokenCursor& words, const LockSettingWords& lock, bool utf8Names,
                     const ActionLogTag& tag);
  // After the name (and value): the date, the target, the write and its side effect.
  bool WriteSetting(bool write, const std::string& name, const std::string& value, ActionTokenCursor& words,
                    const LockSettingWords& lock, UText substituted, const ActionLogTag& tag);
  bool ChangeAdministrator(bool add, UText text, ActionTokenCursor& words, bool utf8Names, const ActionLogTag& tag);
  // The console session's values that a program run as root may have; none, with one log
  // line saying why, when they do not check out.
  XSessionEnvironment ConsoleXSessionForRoot(const ConsoleLogin& console);

  EvaluationContext& agent_;
  BaseLog& log_;
  CommandFailureRecord failure_;
  ActionParameterTable* parameters_ = nullptr;
  Site* currentSite_ = nullptr;
};
