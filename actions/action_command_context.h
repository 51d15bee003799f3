// What the action commands need of the agent, in one interface that the agent's evaluation
// context implements: relevance substitution, the action log, the command-failure record,
// the file retry log, the content encoding and a few agent operations that some commands
// hand their unsubstituted argument text to.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action_process.h"
#include "actions/script/action_command_row.h"
#include "actions/script/action_tokens.h"
#include "data/system/action_lock_values.h"
#include "http/client/download_ca_bundle.h"
#include "http/client/header_handler.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/threads/stop_query.h"
#include "query/relevance_substitution.h"
#include "text/strings/auto_ustring.h"

class ActionParameterTable;
class Site;

// Passed with every action-log line: which action and command, and whether the line leaves
// the command's text out.
struct ActionLogTag {
  std::int32_t actionIndex = -1;
  ActionCommandId commandId = ActionCommandId::None;
  bool commandOnly = false;
};

// The failure that the action manager reads when the action ends.
struct CommandFailureRecord {
  std::string text;
  bool failed = false;
  bool substitutionFailed = false;
};

// The agent's settings that the process commands read.
struct ProcessCommandOptions {
  std::uint32_t overrideTimeoutSeconds = 0;
  bool dispositionSet = false;
  std::string disposition;
  bool rpmConflictExists = true;
};

class ActionCommandContext {
 public:
  virtual ~ActionCommandContext() = default;

  // `source` with every relevance expression in braces replaced by its value; false when one
  // cannot be evaluated.
  virtual bool SubstituteRelevance(UText source, AutoUString<UTF8>& out) = 0;
  // The same for a command line to be run, marking the bytes that came from answers so that
  // they cannot change its quoting.
  virtual bool SubstituteCommandLine(UText source, AutoUString<UTF8>& out, AnswerByteMarks& marks) = 0;
  // The X session of `user` (any user's for null), for the environment of a program run for
  // that user; empty values when none is known. No default: a context that answered nothing
  // would take the display from every program an action starts.
  virtual XSessionEnvironment FindUserXSessionEnvironment(const struct passwd* user) = 0;
  // From the client settings.
  virtual ProcessCommandOptions ProcessOptions();
  // The running action's site and parameter table while its commands run, nulls between
  // runs: the commands that change a site or add a parameter work on them.
  virtual void SetActionScope(Site* /*site*/, ActionParameterTable* /*parameters*/) {}

  // The action log. `text` is the command's text as the line shows it.
  virtual void LogCommandMessage(UText message, UText text, const ActionLogTag& tag) = 0;
  virtual void LogCommandStarted(UText text, const ActionLogTag& tag) = 0;
  // "Command succeeded"; clears the paused mark.
  virtual void LogCommandSucceeded(UText text, const ActionLogTag& tag) = 0;
  // "Command succeeded ({info})", or without the brackets for an empty info.
  virtual void LogCommandSucceededWithInfo(UText info, UText text, const ActionLogTag& tag) = 0;
  // "Paused" only while the paused mark is clear, then sets it; "Not paused" clears it.
  virtual void LogCommandPaused(UText text, const ActionLogTag& tag) = 0;
  virtual void LogCommandNotPaused(UText text, const ActionLogTag& tag) = 0;
  // "Command failed ({message})", or "Command failed"; clears the paused mark.
  virtual void LogCommandFailed(UText message, UText text, const ActionLogTag& tag) = 0;
  // "Command failed (Relevance substitution failed)"; clears the paused mark.
  virtual void LogSubstitutionFailed(UText text, const ActionLogTag& tag) = 0;
  // A client message of the action-error category.
  virtual void EmitActionError(UText text) = 0;

  virtual CommandFailureRecord& CommandFailure() = 0;
  virtual FileRetryLog& FileRetries() { return DefaultFileRetryLog(); }
  // "download now": the agent's proxy, credentials and connection options for its transfer of
  // `url`, the download rate its request asks for and, for a server outside the deployment,
  // the trust its certificate is checked by; the stop test its thread polls (the agent's stop
  // request), and the client messages of its end ("Download success:" or "Download error:"
  // with the status text and the URL). No default for the connection: a context that filled
  // nothing would send the transfer past the agent's proxy.
  virtual void ConfigureDownloadConnection(UText url, HttpConnectionSettings& settings, HeaderHandler& request,
                                           DownloadTrustSettings& outsideTrust) = 0;
  virtual bool DownloadStopRequested() { return AgentStopRequested(); }
  virtual void EmitDownloadMessage(bool /*success*/, UText /*status*/, UText /*url*/) {}
  // The deployment's content encoding, in which the action's files are written by default.
  virtual std::string ContentEncodingName() = 0;
  virtual void SaveChangedSites() = 0;

  // The agent operations of the client, site, setting and lock commands. Those that take the
  // unsubstituted text substitute it, parse it, do the work, report their own failure, write
  // their own log line and answer success; `words` is the command's word cursor, which they
  // start over the substituted text.
  virtual void SetGatherManualOnly(bool manualOnly) = 0;
  // The control manager's enable flag.
  virtual void SetControlFlag(std::uint8_t flag) = 0;
  virtual void RequestRelaySelect() = 0;
  virtual bool Subscribe(UText text, const ActionLogTag& tag) = 0;
  virtual bool Unsubscribe(UText text, const ActionLogTag& tag) = 0;
  virtual bool AddParameter(UText text, const ActionLogTag& tag) = 0;
  virtual bool NotifyClient(UText text, const ActionLogTag& tag) = 0;
  // Records on the running action that it needs a restart.
  virtual bool RequireRestart(UText text, ActionTokenCursor& words, const ActionLogTag& tag) = 0;
  // "setting" and "setting delete" refuse the lock setting unless the console controls the
  // lock and the value is `lockedValue` or `unlockedValue`. With `utf8Names` clear, escapes
  // in names and values are read in the content encoding.
  struct LockSettingWords {
    UText settingName;
    UText lockedValue;
    UText unlockedValue;
  };
  virtual bool WriteSettingCommand(UText text, ActionTokenCursor& words, const LockSettingWords& lock, bool utf8Names,
                                   const ActionLogTag& tag) = 0;
  virtual bool DeleteSettingCommand(UText text, ActionTokenCursor& words, const LockSettingWords& lock, bool utf8Names,
                                    const ActionLogTag& tag) = 0;
  virtual bool AddAdministrator(UText text, ActionTokenCursor& words, bool utf8Names, const ActionLogTag& tag) = 0;
  virtual bool DeleteAdministrator(UText text, ActionTokenCursor& words, bool utf8Names, const ActionLogTag& tag) = 0;
  // False when the current site is not in the site list; else every content item of the
  // site is evaluated afresh.
  virtual bool ForceSiteEvaluation() = 0;
  // False with `error` filled when the client certificate could not be refreshed.
  virtual bool RenewClientCertificate(std::string& error) = 0;
  virtual void UpdateOperatorSites() = 0;
  virtual void SetSettingsChanged() = 0;
  // Brings the loaded custom sites in line with the subscriptions (CheckCustomSites).
  virtual void CheckCustomSites() = 0;
  virtual ActionLockController LockController() = 0;

  // Gather schedules, the clock and archives: each takes the unsubstituted text, writes its
  // own log line and answers success.
  enum class GatherMode : std::uint32_t { Publisher = 0, Manual = 2, Disabled = 3 };
  virtual void SetGatherSchedule(GatherMode mode, UText text, const ActionLogTag& tag) = 0;
  virtual bool SetGatherIntervalSeconds(UText text, const ActionLogTag& tag) = 0;
  virtual bool SetClock(UText text, const ActionLogTag& tag) = 0;
  virtual bool ArchiveNow(UText text, const ActionLogTag& tag) = 0;
};
