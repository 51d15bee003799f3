#include "actions/action_taking.h"

#include "actions/action_download_step.h"
#include "actions/action_state_evaluation.h"
#include "actions/active_action.h"
#include "actions/script/action_syntax_error.h"
#include "actions/script/prefetch_plugin.h"
#include "data/url/url_encoding.h"
#include "sites/content/message_file.h"
#include "xml/mime/content_messages.h"

namespace {

std::string Decoded(const std::string& raw) { return UrlDecodeToString(UText(raw)); }

}  // namespace

ActionFailureOutcome ClassifyActionFailure(const std::exception_ptr& failure, std::uint64_t actionId) {
  ActionFailureOutcome outcome;
  try {
    std::rethrow_exception(failure);
  } catch (const ExecutePrefetchPlugInInterrupted&) {
    // Before the syntax errors it derives from: an interrupted plug-in is no script fault.
    outcome.logLine = "PluginInterruptedError";
    outcome.finalCode = kPrefetchInterruptedCode;
  } catch (const ActionSyntaxError& error) {
    outcome.logLine = error.Message();
    outcome.finalCode = kBadlyFormedActionCode;
    outcome.errorNumber = error.LineNumber();
  } catch (const DownloadJobFailed&) {
    outcome.logLine = "DownloadJobFailed";
    outcome.finalCode = kDownloadJobFailedCode;
  } catch (const DownloadConfigurationError&) {
    outcome.logLine = "DownloadConfigurationError";
    outcome.finalCode = kDownloadConfigurationErrorCode;
  } catch (const DownloadJobHashMismatch&) {
    outcome.logLine = "DownloadJobHashMismatch";
    outcome.finalCode = kDownloadJobHashMismatchCode;
  } catch (const MessageFileError& error) {
    const auto* content = dynamic_cast<const ContentFileError*>(&error);
    if (!content || !content->Told())
      outcome.logLine =
          "ActionManager::TakeAction Problematic file " + error.file + " tarnel " + std::to_string(actionId);
    outcome.damagedContentFile = true;
  } catch (const std::exception& error) {
    outcome.logLine = std::string("Unspecified action exception: ") + error.what();
  }
  return outcome;
}

void TakeActionSteps(ActionTakingPort& port, const ActionTakingInput& input) {
  // The restart command is noted for the end of the action.
  (void)port.ScriptHasRestartCommand();
  if (port.IsActionScriptWithDownloadsComplete() && !port.MoveDownloadedFiles()) {
    port.Log("MoveFiles before running action failed");
    throw DownloadJobFailed();
  }
  if (input.actionId == input.topActionId) {
    port.Log("starting action");
  } else {
    if (input.groupStarting) port.Log("starting group action");
    port.Log("starting sub action");
  }
  port.ReadIssueDate();
  if (!port.RecordInHistory()) return;
  const std::string title = Decoded(port.RawTitle());
  const std::string message = Decoded(port.RawMessage());
  port.PostStartProgress(input.actionId, title, message);
  if (const std::optional<std::string> user = port.SavedStateUserName()) {
    port.AddParameterLine("\"action end user name\" = \"" + *user + "\"");
  }
  port.SetEvaluatedActionId(input.actionId);
  port.SetFipsModeAtActionStart(port.FipsMode());
  port.StoreActiveAction(port.CreateActiveAction());
  if (ServiceRunState* record = port.PassRecord()) NoteActionInPassRecord(*record, input.actionId);
  port.UseFastWorkTiming();
  if (input.subActionChosen) port.MarkActionStarted(input.groupStarting);
  port.SaveChangedSites();
  if (port.UiClientReady() && (!title.empty() || !message.empty())) {
    port.SetActionMessageTexts(title, message);
    port.PostUiMessage(title, message);
  } else if (port.IsOffer()) {
    port.StoreOfferTexts();
  }
}

bool HandleActionFailure(ActionTakingPort& port, const std::exception_ptr& failure, std::uint64_t actionId) {
  const ActionFailureOutcome outcome = ClassifyActionFailure(failure, actionId);
  if (outcome.damagedContentFile) {
    if (!outcome.logLine.empty()) port.LogToSiteStatus(outcome.logLine);
    port.ReevaluateSiteItems();
    return true;
  }
  port.Log(outcome.logLine);
  if (outcome.finalCode != 0) port.StoreActiveAction(port.CreateEndedAction(outcome.finalCode, outcome.errorNumber));
  return false;
}

void TakeActionHandled(ActionTakingPort& port, const ActionTakingInput& input) {
  try {
    TakeActionSteps(port, input);
  } catch (...) {
    // A failure that ends the action with a code is its run; any other leaves it to be taken
    // again, and its recorded start goes.
    if (ClassifyActionFailure(std::current_exception(), input.actionId).finalCode == 0) port.ForgetRecordedStart();
    if (!HandleActionFailure(port, std::current_exception(), input.actionId)) throw;
  }
}
