// How a script goes on: "pause while" holds it, "continue if" stops it, "exit" ends it with
// a code, "restart" and "shutdown" ask for the computer's restart after an optional delay;
// and the classification of a script by the class marks of its commands.
#include <limits>
#include <string>

#include "actions/action_commands.h"
#include "actions/action_shell_command.h"
#include "actions/script/action_syntax_error.h"
#include "data/numerals/numerals.h"
#include "text/strings/text_range_utilities.h"

using Id = ActionCommandId;

bool ActionShellCommand::ExecutePauseWhile(bool& paused) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText value = TrimWhitespace(substituted.AsUText());
  if (UTextEqualsIgnoringCase(value, "true")) {
    paused = true;
    LogPaused(value);
    return true;
  }
  if (UTextEqualsIgnoringCase(value, "false")) {
    paused = false;
    LogNotPaused(value);
    return true;
  }
  return false;
}

bool ActionShellCommand::ExecuteContinueIf() {
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  // A false clause stops the action here without a failure report.
  const bool holds = UTextEqualsIgnoringCase(TrimWhitespace(substituted.AsUText()), "true");
  LogSucceededWithInfo(holds ? "evaluated true" : "evaluated false", ArgumentText());
  return holds;
}

bool ActionShellCommand::ExecuteExit(UText remainingScript) {
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText value = TrimWhitespace(substituted.AsUText());
  std::int64_t code = 0;
  if (ParseSignedDecimal(value, code) != NumeralResult::Success) {
    ReportFailure("Exit code is not a number", substituted.AsUText());
    return false;
  }
  SetExitCode(static_cast<std::int32_t>(static_cast<std::uint32_t>(code)));
  LogSucceededWithInfo(value, ArgumentText());
  // The exit stands; it succeeds only when nothing but comments follows it.
  ActionShellParser rest(Table());
  try {
    while (rest.ParseCommand(remainingScript))
      if (rest.CommandId() != Id::Comment) return false;
  } catch (const UnknownCommand&) {
    return false;
  }
  return true;
}

bool ActionShellCommand::ExecuteRestartOrShutdown(RestartRequest& request) {
  context_->SaveChangedSites();
  if (request.skip) return true;
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  request.delayGiven = false;
  const UText word = ActionTokenCursor::First(TokenCursor(), substituted.AsUText(), false);
  if (word.IsEmpty()) return true;
  std::uint32_t delay = 0;
  bool digitsOnly = true;
  for (const char* p = word.begin; p < word.end; ++p) digitsOnly = digitsOnly && *p >= '0' && *p <= '9';
  if (!digitsOnly || ParseDecimal32Strict(word, delay) != NumeralResult::Success) {
    ReportFailure("Invalid Delay", substituted.AsUText());
    return false;
  }
  request.delaySeconds = delay;
  request.delayGiven = true;
  return true;
}

namespace {

// Keywords compared byte for byte, unlike the parser's lookup.
const ActionCommandRow* FindExactPrefix(UText text) {
  for (const ActionCommandRow& row : ActionCommands::Table())
    if (row.enabled && UTextStartsWith(text, row.keyword)) return &row;
  return nullptr;
}

bool ScriptHasOnlyMarkedCommands(UText script, bool testMarkA, bool testMarkB) {
  UText text = TrimLeadingWhitespace(script);
  while (!text.IsEmpty()) {
    const ActionCommandRow* row = FindExactPrefix(text);
    if (!row) return text.begin[0] == '\r' || text.begin[0] == '\n';
    if (!((testMarkA && row->markA) || (testMarkB && row->markB))) return false;
    const char* p = text.begin;
    while (p < text.end && *p != '\r' && *p != '\n') ++p;
    text = TrimLeadingWhitespace(UText(p, text.end));
  }
  return true;
}

}  // namespace

bool ActionShellCommand::ScriptHasOnlyMarkACommands(UText script) { return ScriptHasOnlyMarkedCommands(script, true, false); }

bool ActionShellCommand::ScriptHasOnlyMarkBCommands(UText script) { return ScriptHasOnlyMarkedCommands(script, false, true); }
