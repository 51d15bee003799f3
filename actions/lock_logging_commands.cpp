// The commands that state something about the action or the agent: the action lock (the
// client setting "__LockState", dated like every setting a command writes), restarts and
// logins the action needs, utility downloads, client notification, the two action-log modes,
// and the command this platform does not support.
#include <new>
#include <string>

#include "actions/action_shell_command.h"
#include "actions/dated_client_setting.h"
#include "actions/downloads/download_item.h"
#include "data/system/action_lock_texts.h"
#include "settings/client_option_table.h"
#include "platform/files/file_location.h"
#include "text/strings/text_range_utilities.h"
#include "xml/content/pending_restart_list.h"

namespace {

const UText kClientKey("Client");

// The option cache is dropped after every attempt, so that the next reader sees what the
// store holds. A failed write leaves the previous value in force.
bool WriteLockState(UText value, UText dateText) {
  if (dateText.IsEmpty()) return false;
  const bool written = WriteDatedClientSetting(kClientKey, ActionLockTexts::StateSetting, value, dateText);
  InvalidateClientOption(ActionLockTexts::StateSetting);
  return written;
}

// An item whose URL or name gives no plain file name matches nothing; its download fails on its own.
AutoUString<UTF8> NameOf(const DownloadItem& item) {
  try {
    return item.FileName();
  } catch (const IllegalFileName&) {
    return AutoUString<UTF8>();
  }
}

bool RestartPending() {
  PendingRestartList* list = PendingRestartList::Instance();
  return list && list->IsRestartPending();
}

}  // namespace

// Only the console may change the lock; the text is not even substituted otherwise.
bool ActionShellCommand::LockControlledByConsole() {
  if (context_->LockController() == ActionLockController::Console) return true;
  ReportFailure("Lock controller is not console", ArgumentText());
  return false;
}

bool ActionShellCommand::ExecuteActionLock(UText value) {
  if (!LockControlledByConsole()) return false;
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText text = substituted.AsUText();
  if (!WriteLockState(value, ActionTokenCursor::First(TokenCursor(), text, false))) {
    ReportFailure("Failed setting action lock", text);
    return false;
  }
  LogSucceeded(text);
  return true;
}

bool ActionShellCommand::ExecuteActionLockUntil() {
  if (!LockControlledByConsole()) return false;
  AutoUString<UTF8> substituted;
  if (!SubstituteArgumentsOrReport(substituted)) return false;
  const UText text = substituted.AsUText();
  const UText expiration = ActionTokenCursor::First(TokenCursor(), text, false);
  const UText effective = ActionTokenCursor::Next(TokenCursor(), false);
  if (expiration.IsEmpty() || effective.IsEmpty()) {
    ReportFailure("Missing expiration or effective dates", text);
    return false;
  }
  bool written = false;
  try {
    // The expiration must be a date too, though its text is what the setting keeps.
    EffectiveDateFromText(expiration);
    written = WriteLockState(expiration, effective);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    written = false;
  }
  if (!written) {
    ReportFailure("Error parsing or writing to registry", text);
    return false;
  }
  LogSucceeded(text);
  return true;
}

bool ActionShellCommand::ExecuteActionMayRequireRestart() {
  if (RestartPending()) return context_->RequireRestart(ArgumentText(), TokenCursor(), Tag());
  LogSucceededWithInfo("No pending restart", ArgumentText());
  return true;
}

// "__Download/name" or "__Download\name": the first download item of that name is a utility.
bool ActionShellCommand::ExecuteUtility() {
  static constexpr std::string_view kPrefix = "__Download";
  const UText word = ActionTokenCursor::First(TokenCursor(), ArgumentText(), false);
  const std::string_view bytes = word.View();
  if (downloads_ && bytes.size() > kPrefix.size() &&
      UTextEqualsIgnoringCase(UText(bytes.substr(0, kPrefix.size())), UText(kPrefix)) &&
      (bytes[kPrefix.size()] == '/' || bytes[kPrefix.size()] == '\\')) {
    const std::string_view name = bytes.substr(kPrefix.size() + 1);
    for (std::uint32_t i = 0; i < downloads_->Count(); ++i) {
      DownloadItem& item = downloads_->At(i);
      if (!name.empty() && NameOf(item).AsUText().View() == name) {
        item.utility = true;
        return true;
      }
    }
  }
  ReportFailure("Unable to mark download as utility.", ArgumentText());
  return false;
}

bool ActionShellCommand::ExecuteActionLog(bool commandOnly) {
  // Logged under the mode in force until now.
  LogMessage(commandOnly ? "Command Only Action Logging." : "Normal Action Logging.", ArgumentText());
  commandOnlyLogging_ = commandOnly;
  return true;
}
