// What the action commands need of the agent, in one interface that the agent's evaluation
// context implements: relevance substitution, the action log, the command-failure record,
// the file retry log, the content encoding and a few agent operations that some commands
// hand their unsubstituted argument text to.
#pragma once

#include <cstdint>
#include <string>

#include "actions/script/action_command_row.h"
#include "actions/action_process.h"
#include "platform/files/client_file_retry_log.h"
#include "query/relevance_substitution.h"
#include "text/strings/auto_ustring.h"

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
  // The X session of `user` (any session for null), for the environment of a program run
  // for that user; empty values when none is known.
  virtual XSessionEnvironment FindUserXSessionEnvironment(const struct passwd*) { return {}; }
  // From the client settings.
  virtual ProcessCommandOptions ProcessOptions();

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
  // The deployment's content encoding, in which the action's files are written by default.
  virtual std::string ContentEncodingName() = 0;
  virtual void SaveChangedSites() = 0;

  // Gather schedules, the clock and archives: each takes the unsubstituted text, writes its
  // own log line and answers success.
  enum class GatherMode : std::uint32_t { Publisher = 0, Manual = 2, Disabled = 3 };
  virtual void SetGatherSchedule(GatherMode mode, UText text, const ActionLogTag& tag) = 0;
  virtual bool SetGatherIntervalSeconds(UText text, const ActionLogTag& tag) = 0;
  virtual bool SetClock(UText text, const ActionLogTag& tag) = 0;
  virtual bool ArchiveNow(UText text, const ActionLogTag& tag) = 0;
};
