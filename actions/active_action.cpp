// Carrying out the running action.
#include "actions/active_action.h"

#include <unistd.h>

#include "actions/action_script_run.h"
#include "actions/action_shell_command.h"
#include "actions/script/action_syntax_error.h"
#include "agent/core/client_log.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_operations.h"
#include "platform/threads/thread.h"
#include "settings/debug_messages.h"

namespace {

void IgnoreChildSignal(int) {}

void ScriptThread(void* argument) {
  const std::unique_ptr<std::string> path(static_cast<std::string*>(argument));
  try {
    RunScriptFile(*path);
  } catch (const std::exception&) {
    // Nothing is recorded: the main thread reports the start as it finds the values.
  }
}

}  // namespace

ActiveAction::ActiveAction(ActiveActionSpec spec)
    : actionId_(spec.actionId),
      itemIndex_(spec.itemIndex),
      script_(std::move(spec.script)),
      scriptType_(spec.scriptType),
      site_(spec.site),
      tag_(spec.tag),
      storageFolder_(spec.storageFolder),
      workingDirectory_(spec.siteFolder) {
  remaining_ = UText(script_);
  if (scriptType_ == static_cast<std::int32_t>(ActionScriptType::ActionScript) && spec.commandContext) {
    command_ = std::make_unique<ActionShellCommand>(*spec.commandContext, static_cast<std::int32_t>(itemIndex_));
    command_->SetFolders(spec.transferFolder, spec.siteFolder);
  }
  struct sigaction quiet {};
  quiet.sa_handler = IgnoreChildSignal;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  sigchldSaved_ = ::sigaction(SIGCHLD, &quiet, &savedSigchld_) == 0;
}

ActiveAction::~ActiveAction() {
  if (state_ == ActiveActionState::Running && command_) command_->ReportEndedWhileWaiting();
  pending_.reset();
  command_.reset();
  // The thread frees its record when its work ends; a running child is not stopped.
  if (worker_) Thread::Release(worker_);
  if (!scriptFile_.IsEmpty()) {
    try {
      DeleteFile(scriptFile_, DefaultFileRetryLog());
    } catch (const std::exception&) {
      // A file left behind has a unique name and disturbs no later action.
    }
  }
  // The children of the agent are reaped by its own reaper; the script's registration keeps
  // the status for the script thread.
  if (sigchldSaved_) ::sigaction(SIGCHLD, &savedSigchld_, nullptr);
}

bool ActiveAction::RunsAsOneProcess() const {
  return scriptType_ == static_cast<std::int32_t>(ActionScriptType::Shell) ||
         scriptType_ == static_cast<std::int32_t>(ActionScriptType::OctetStream);
}

void ActiveAction::StatusLine(std::string text) {
  if (site_) LogSiteStatus(*site_, UText(text));
  statusLines_.push_back(std::move(text));
}

void ActiveAction::AdvanceLine(std::uint16_t lines) {
  if (lines == 0) return;
  currentLine_ = static_cast<std::uint16_t>(currentLine_ + lines);
}

bool ActiveAction::AdjustIndexAfterRemoval(std::uint32_t first, std::uint32_t end) {
  if (itemIndex_ < first) return false;
  if (itemIndex_ < end) return true;
  itemIndex_ -= end - first;
  return false;
}

void ActiveAction::Unsupported() {
  state_ = ActiveActionState::EndedWithStatus;
  failed_ = true;
  statusCode_ = kUnsupportedScriptStatus;
}

void ActiveAction::Step() {
  switch (state_) {
    case ActiveActionState::Ended:
    case ActiveActionState::EndedWithStatus:
    case ActiveActionState::EndedWithStatus244:
      ended_ = true;
      return;
    case ActiveActionState::EndedWithReason:
      return;
    case ActiveActionState::Running:
      if (worker_ && !worker_->IsFinished()) return;
      if (pending_ && !pending_->IsFinished()) return;
      EmitDebugMessage(UText("checkpoint 1"));
      if (worker_) Thread::Release(worker_);
      worker_ = nullptr;
      if (command_ && pending_) {
        if (!command_->ContinuePendingCommand(pending_)) {
          pending_.reset();
          EndFailed();
          return;
        }
        pending_.reset();
        exitCode_ = command_->Result().exitCode;
        exitCodeValid_ = command_->Result().hasExitCode;
      }
      if (scriptType_ == static_cast<std::int32_t>(ActionScriptType::ActionScript)) {
        state_ = ActiveActionState::Ready;
        return;
      }
      if (RunsAsOneProcess()) {
        ScriptFinished();
      } else {
        Unsupported();
      }
      return;
    case ActiveActionState::Ready:
      if (scriptType_ == static_cast<std::int32_t>(ActionScriptType::ActionScript) && command_) {
        RunCommands();
        return;
      }
      if (RunsAsOneProcess()) {
        StartScript();
      } else {
        Unsupported();
      }
      return;
  }
}

bool ActiveAction::IsComplete() {
  if (state_ == ActiveActionState::Ended) return true;
  if (state_ != ActiveActionState::Ready || !command_ ||
      scriptType_ != static_cast<std::int32_t>(ActionScriptType::ActionScript))
    return false;
  ActionShellParser rest(command_->Table());
  UText cursor = remaining_;
  try {
    while (rest.ParseCommand(cursor))
      if (rest.CommandId() != ActionCommandId::Comment) return false;
  } catch (const ActionSyntaxError&) {
    return false;
  }
  EmitDebugMessage(UText("bumping active action line (no more commands)"));
  AdvanceLine(1);
  return true;
}

void ActiveAction::EndFailed() {
  failed_ = true;
  state_ = ActiveActionState::Ended;
  ended_ = true;
}

void ActiveAction::RunCommands() {
  for (;;) {
    if (!awaiting_) {
      if (remaining_.Length() == 0) {
        EmitDebugMessage(UText("bumping active action line"));
        AdvanceLine(1);
        if (command_->ConditionalDepth() != 0)
          EmitDebugMessage(UText("Warning: The action is complete but contains an if-else block not properly closed"));
        state_ = ActiveActionState::Ended;
        ended_ = true;
        return;
      }
    }
    try {
      if (!awaiting_) {
        // A line that is no command raises UnknownCommand.
        EmitDebugMessage(UText("bumping active action line"));
        AdvanceLine(1);
        if (!command_->ParseCommand(remaining_)) continue;
        if (command_->CommandId() == ActionCommandId::None || command_->CommandId() == ActionCommandId::Comment)
          continue;
        if (command_->CommandId() == ActionCommandId::Unsubscribe) workingDirectory_.Restore();
        std::uint16_t bodyLines = 0;
        bool prefetch = false;
        bool substitution = false;
        if (command_->ProcessControlFlow(remaining_, bodyLines, prefetch, substitution, false)) {
          AdvanceLine(bodyLines);
          continue;
        }
      }
      awaiting_ = false;
      ActionStep step;
      step.lines = remaining_;
      const bool ok = command_->Execute(step);
      remaining_ = step.lines;
      AdvanceLine(step.linesConsumed);
      const ActionCommandId id = command_->CommandId();
      if (id == ActionCommandId::Exit && command_->Result().hasExitCode) {
        exitCode_ = command_->Result().exitCode;
        exitCodeValid_ = true;
      }
      if (!ok) {
        EndFailed();
        return;
      }
      if (id == ActionCommandId::Restart || id == ActionCommandId::Shutdown) restartCommand_ = static_cast<std::int32_t>(id);
      if (step.pending) {
        pending_ = std::move(step.pending);
        state_ = ActiveActionState::Running;
        return;
      }
      if (step.paused) {
        awaiting_ = true;
        return;
      }
    } catch (const UnknownCommand& error) {
      // Only white space was left: the script has ended.
      if (command_->ArgumentText().Length() == 0) continue;
      command_->ReportFailure(error.Message(), command_->ArgumentText());
      EndFailed();
      return;
    } catch (const ActionSyntaxError& error) {
      command_->ReportFailure(error.Message(), command_->ArgumentText());
      EndFailed();
      return;
    } catch (const std::exception&) {
      EndFailed();
      return;
    }
  }
}

void ActiveAction::StartScript() {
  currentLine_ = 1;
  try {
    ScriptRunValues& values = ScriptValues();
    values.startStatus = ProcessErrorKind::NoError;
    values.errorNumber = 0;
    values.exitCodeValid = false;
    // A file of an earlier start whose thread could not be made goes first.
    if (!scriptFile_.IsEmpty()) DeleteFile(scriptFile_, DefaultFileRetryLog());
    WriteScriptFile(storageFolder_, script_, scriptLineCount_, scriptFile_);
  } catch (const ScriptTranscodingError&) {
    ended_ = true;
    failed_ = true;
    state_ = ActiveActionState::Ended;
    StatusLine("Error transcoding script " + scriptFile_.NativePath());
    return;
  }
  auto* path = new std::string(scriptFile_.NativePath());
  worker_ = Thread::Start(ScriptThread, path);
  if (!worker_) {
    // Tried again at the next step.
    delete path;
    return;
  }
  state_ = ActiveActionState::Running;
}

void ActiveAction::ScriptFinished() {
  ScriptRunValues& values = ScriptValues();
  const ProcessErrorKind start = values.startStatus.load();
  if (start != ProcessErrorKind::NoError) {
    ended_ = true;
    failed_ = true;
    state_ = ActiveActionState::Ended;
    const AutoUString<UTF8> reason = ChildExecErrorReporter::Message(start, values.errorNumber.load());
    StatusLine("Error executing script " + scriptFile_.NativePath() + ": " + std::string(reason.AsUText().View()));
    return;
  }
  currentLine_ = static_cast<std::uint16_t>(scriptLineCount_ + 1);
  exitCode_ = values.exitCode.load();
  exitCodeValid_ = values.exitCodeValid.load();
  state_ = ActiveActionState::Ended;
  ended_ = true;
  StatusLine("Script ended " + ScriptExitText(exitCode_, exitCodeValid_) + " (tarnel " + std::to_string(actionId_) +
             ")");
}
