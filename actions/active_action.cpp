// Carrying out the running action.
#include "actions/active_action.h"

#include <unistd.h>

#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_script_run.h"
#include "actions/action_shell_command.h"
#include "actions/masked_action_script.h"
#include "actions/script/action_parameter_table.h"
#include "actions/script/action_syntax_error.h"
#include "actions/ssa_offer_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "data/system/child_registry.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/stored_door.h"
#include "platform/threads/thread.h"
#include "settings/debug_messages.h"
#include "settings/protected_settings.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/site.h"
#include "sites/site_data_list.h"

namespace {

void IgnoreChildSignal(int) {}

// The site folder the commands run in: one a damage took away or replaced while the agent ran
// is made again by its row's rule (told once) before it is entered.
const FileLocation& ReadySiteFolder(const FileLocation& folder) {
  if (!folder.IsEmpty() && StoredDoor::Names(StoredRow::SiteFolder, folder))
    StoredDoor::MakeFolders(StoredRow::SiteFolder, folder);
  return folder;
}

// A new action is made before the one it replaces is gone: the handler the first of them
// found is the one put back when the last ends, never the quiet one.
int quietActions = 0;
struct sigaction agentChildHandler {};

bool QuietChildSignal() {
  if (quietActions > 0) {
    ++quietActions;
    return true;
  }
  struct sigaction quiet {};
  quiet.sa_handler = IgnoreChildSignal;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  if (::sigaction(SIGCHLD, &quiet, &agentChildHandler) != 0) return false;
  quietActions = 1;
  return true;
}

void RestoreChildSignal() {
  if (quietActions == 0 || --quietActions > 0) return;
  ::sigaction(SIGCHLD, &agentChildHandler, nullptr);
}

// Bits 11 and 18 on, bit 17 off: the item's action is running.
void MarkItemRunning(AdviceItem& item) {
  using namespace ActionNotation::ItemBits;
  if (!(item.flags & Failed)) item.SetNotationFlag(11, true);
  if (!(item.flags & Bit18)) item.SetNotationFlag(18, true);
  if (item.flags & Bit17) item.SetNotationFlag(17, false);
}

void ScriptThread(void* argument) {
  const std::unique_ptr<std::string> path(static_cast<std::string*>(argument));
  try {
    RunScriptFile(*path);
  } catch (const std::exception&) {
    // Nothing is recorded: the main thread reports the start as it finds the values.
  }
}

// The context names the action's site and parameters only while its commands run.
class ActionScope {
 public:
  ActionScope(ActionCommandContext& context, Site* site, ActionParameterTable* parameters) : context_(context) {
    context_.SetActionScope(site, parameters);
  }
  ~ActionScope() { context_.SetActionScope(nullptr, nullptr); }
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;

 private:
  ActionCommandContext& context_;
};

// While one of its commands runs, the action's item is the current evaluation item and its tag
// the current origin; both are put back after the command.
class CommandScope {
 public:
  CommandScope(std::uint32_t itemIndex, std::uint64_t tag)
      : item_(itemIndex), savedOrigin_(ActionManager::State().currentOriginId) {
    ActionManager::State().currentOriginId = tag;
  }
  ~CommandScope() { ActionManager::State().currentOriginId = savedOrigin_; }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  CurrentEvaluationItem item_;
  std::uint64_t savedOrigin_;
};

}  // namespace

ActiveAction::ActiveAction(ActiveActionSpec spec)
    : actionId_(spec.actionId),
      itemIndex_(spec.itemIndex),
      script_(std::move(spec.script)),
      scriptType_(spec.scriptType),
      site_(spec.site),
      tag_(spec.tag),
      storageFolder_(spec.storageFolder),
      workingDirectory_(ReadySiteFolder(spec.siteFolder)) {
  restartCommand_ = spec.restartCommand;
  restartDelayGiven_ = spec.restartDelayGiven;
  restartDelaySeconds_ = spec.restartDelaySeconds;
  groupFlag_ = spec.groupFlag;
  skipRestart_ = spec.skipRestart;
  handOn_ = spec.handOn;
  remaining_ = UText(script_);
  internal_ = itemIndex_ == kNoContentItem;
  sigchldSaved_ = QuietChildSignal();
  // A failing notation takes the parameters with it (the caller's exception passes on).
  parameters_ = std::move(spec.parameters);
  // What no line may show while the action lives, whichever command's line carries it: its
  // secure parameters, the values its `setting` lines give secret settings, and those the agent
  // holds for them.
  std::vector<std::string> values = SecretSettingValues(UText(script_));
  for (std::string& value : SettingsStore::SecretValues()) values.push_back(std::move(value));
  if (parameters_ && parameters_->HasSecure())
    for (std::size_t i = 0; i < parameters_->Size(); ++i)
      if (parameters_->At(i).secure) values.push_back(parameters_->At(i).value);
  if (!values.empty()) secrets_ = std::make_unique<LogSecrets::Hold>(std::move(values));
  downloads_ = std::move(spec.downloads);
  downloadFolderName_ = std::move(spec.downloadFolderName);
  if (!internal_) StartRun(false);
  if (scriptType_ == static_cast<std::int32_t>(ActionScriptType::ActionScript) && spec.commandContext) {
    command_ = std::make_unique<ActionShellCommand>(*spec.commandContext, static_cast<std::int32_t>(itemIndex_));
    command_->SetFolders(spec.transferFolder, spec.siteFolder);
    command_->SetDownloads(downloads_.get());
    // An action carrying secure parameters logs its commands without their texts from its
    // first line on.
    if (parameters_ && parameters_->HasSecure()) command_->SetCommandOnlyLogging(true);
  }
  if (!internal_) {
    PersistAsLastActive(0);
    TheSSAOfferManager().MarkChanged();
  }
}

ActiveAction::ActiveAction(const EndedActionSpec& spec)
    : actionId_(spec.actionId),
      itemIndex_(spec.itemIndex),
      scriptType_(0),
      site_(nullptr),
      tag_(0),
      workingDirectory_(FileLocation()),
      state_(ActiveActionState::EndedWithStatus),
      statusCode_(spec.statusCode),
      currentLine_(spec.line),
      failed_(true) {
  sigchldSaved_ = QuietChildSignal();
  StartRun(true);
  PersistAsLastActive(statusCode_);
  TheSSAOfferManager().MarkChanged();
}

std::unique_ptr<ActiveAction> ActiveAction::MakeClientRestartAction(ActionCommandContext& context) {
  ActiveActionSpec spec;
  spec.actionId = 0;
  spec.itemIndex = kNoContentItem;
  spec.script = "client restart";
  spec.scriptType = static_cast<std::int32_t>(ActionScriptType::ActionScript);
  spec.commandContext = &context;
  return std::make_unique<ActiveAction>(std::move(spec));
}

ActionCommandId ActiveAction::CurrentCommandId() const {
  return command_ ? command_->CommandId() : ActionCommandId::None;
}

bool ActiveAction::SubstitutingFileText() const { return command_ && command_->SubstitutingFileText(); }

AdviceItem* ActiveAction::Item() const {
  if (internal_) return nullptr;
  AdviceList* list = AdviceList::Existing();
  if (!list || itemIndex_ >= list->Count()) return nullptr;
  return &list->At(itemIndex_);
}

bool ActiveAction::IsGroupMember() const {
  AdviceList* list = AdviceList::Existing();
  return list && Item() && list->IsGroupMember(itemIndex_);
}

void ActiveAction::StartRun(bool ended) {
  AdviceItem* item = Item();
  if (!item) return;
  MarkItemRunning(*item);
  namespace AN = ActionNotation;
  const bool member = ended && IsGroupMember();
  NotationHandle handle(*item);
  NotationRecord& record = handle.GetForChange();
  if (member) {
    currentLine_ = AN::CurrentLine(record);
    AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~AN::StateBits::Constrained);
  } else {
    AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) & ~(AN::StateBits::Constrained | AN::StateBits::ExitCodeValid));
    AN::Word(record) = 0;
  }
  AN::Flags(record) = static_cast<std::uint16_t>(AN::Flags(record) | AN::StateBits::Running);
  AN::ConstraintCode(record) = 0;
  if (AN::ActiveCount(record) == 0) ++AN::RunCount(record);
  ++AN::ActiveCount(record);
  AN::CurrentLine(record) = ended ? currentLine_ : 0;
  AN::StartTime(record) = NotationNow();
}

void ActiveAction::WriteCurrentLine() {
  AdviceItem* item = Item();
  if (!item) return;
  NotationHandle handle(*item);
  ActionNotation::CurrentLine(handle.GetForUpdate()) = currentLine_;
}

void ActiveAction::PersistAsLastActive(std::uint32_t failureReason) const {
  ClientSettings::SetLastActiveAction(static_cast<std::int64_t>(actionId_), failureReason);
  ClientSettings::SetLastActiveActionFailedState(true);
}

void ActiveAction::FinishNotation() noexcept {
  if (internal_ || IsGroupMember()) return;
  try {
    AdviceItem* item = Item();
    if (!item) return;
    namespace AN = ActionNotation;
    NotationHandle handle(*item);
    NotationRecord& record = handle.GetForChange();
    std::uint8_t status = 0;
    switch (state_) {
      case ActiveActionState::EndedWithStatus: status = statusCode_; break;
      case ActiveActionState::EndedWithReason: status = failureReason_ == 1 ? 238 : 239; break;
      case ActiveActionState::EndedWithStatus244: status = 244; break;
      default: break;
    }
    const bool valid = state_ == ActiveActionState::EndedWithStatus || state_ == ActiveActionState::EndedWithReason ||
                       state_ == ActiveActionState::EndedWithStatus244;
    // The final status is the constraint code the state texts and the reports read.
    AN::ConstraintCode(record) = status;
    AN::Flags(record) = static_cast<std::uint16_t>(valid ? AN::Flags(record) | AN::StateBits::Constrained
                                                     : AN::Flags(record) & ~AN::StateBits::Constrained);
    AN::FinalLine(record) = AN::CurrentLine(record);
    AN::EndTime(record) = NotationNow();
    AN::SecondTime(record) = 0;
  } catch (const std::exception&) {
    // The action ends all the same; its notation keeps the last line it wrote.
  }
}

ActiveAction::~ActiveAction() {
  if (state_ == ActiveActionState::Running && command_) command_->ReportEndedWhileWaiting();
  pending_.reset();
  command_.reset();
  parameters_.reset();
  FinishNotation();
  secrets_.reset();
  // The thread frees its record when its work ends; a running child is not stopped.
  if (worker_) Thread::Release(worker_);
  // A script that could not be transcoded left no file behind.
  if (!scriptFile_.IsEmpty() && scriptFile_.Exists()) {
    try {
      StoredDoor::Delete(StoredRow::ActionScript, scriptFile_);
    } catch (const std::exception&) {
      // A file left behind has a unique name and disturbs no later action.
    }
  }
  if (sigchldSaved_) RestoreChildSignal();
  // A child that ended while the quiet handler stood (a "run" that is never waited for) woke
  // no reaper: collect it now. The registry keeps the statuses of children a thread waits for.
  ChildRegistry::ReapEndedChildren();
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
  if (internal_ || lines == 0) return;
  currentLine_ = static_cast<std::uint16_t>(currentLine_ + lines);
  WriteCurrentLine();
}

bool ActiveAction::AdjustIndexAfterRemoval(std::uint32_t first, std::uint32_t end) {
  if (itemIndex_ < first) return false;
  if (itemIndex_ < end) return true;
  itemIndex_ -= end - first;
  // The command's log lines name the action by this index.
  if (command_) command_->SetActionIndex(static_cast<std::int32_t>(itemIndex_));
  return false;
}

void ActiveAction::Unsupported() {
  state_ = ActiveActionState::EndedWithStatus;
  failed_ = true;
  statusCode_ = kUnsupportedScriptStatus;
  if (AdviceItem* item = Item(); item && !(item->flags & ActionNotation::ItemBits::Failed))
    item->SetNotationFlag(11, true);
}

void ActiveAction::Step() {
  ClientCpuBudget::Check();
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
        const CommandScope command(itemIndex_, tag_);
        const ActionScope scope(command_->Context(), site_, parameters_.get());
        const CurrentSiteScope currentSite(site_ ? site_->Record() : nullptr);
        if (!command_->ContinuePendingCommand(pending_)) {
          pending_.reset();
          EndFailedContinuation();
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

// A waited process killed or abandoned at its time-out gives the action its reason: the
// notation then records 238 or 239 rather than a plain failure.
void ActiveAction::EndFailedContinuation() {
  const auto reason = static_cast<std::int32_t>(command_->Result().exitKind);
  EndFailed();
  if (reason == 0) return;
  failureReason_ = reason;
  state_ = ActiveActionState::EndedWithReason;
}

bool ActiveAction::GoOnAfterCommand() const {
  // A stop ends the step here; the action goes on at the next step (or is kept for resume).
  if (ControlManager::Instance().IsStopping()) return false;
  ClientCpuBudget::Check();
  return true;
}

void ActiveAction::RunCommands() {
  const ActionScope scope(command_->Context(), site_, parameters_.get());
  const CurrentSiteScope currentSite(site_ ? site_->Record() : nullptr);
  // What the last round did, for the checks between rounds: a stop ends the step only after a
  // command (the action is then ready for its next one), the CPU budget has its turn after
  // every line; both once the command's scope is left.
  enum class Round { First, Blank, Command } last = Round::First;
  for (;;) {
    if (last == Round::Command && !GoOnAfterCommand()) return;
    if (last == Round::Blank) ClientCpuBudget::Check();
    last = Round::Blank;
    if (!awaiting_) {
      if (remaining_.Length() == 0) {
        if (internal_) {
          failed_ = true;
        } else {
          EmitDebugMessage(UText("bumping active action line"));
          AdvanceLine(1);
        }
        if (command_->ConditionalDepth() != 0)
          EmitDebugMessage(UText("Warning: The action is complete but contains an if-else block not properly closed"));
        state_ = ActiveActionState::Ended;
        ended_ = true;
        return;
      }
    }
    try {
      const CommandScope command(itemIndex_, tag_);
      if (!awaiting_) {
        // A line that is no command raises UnknownCommand.
        EmitDebugMessage(UText("bumping active action line"));
        AdvanceLine(1);
        if (!command_->ParseCommand(remaining_)) continue;
        if (command_->CommandId() == ActionCommandId::None || command_->CommandId() == ActionCommandId::Comment)
          continue;
        last = Round::Command;
        if (command_->CommandId() == ActionCommandId::Unsubscribe) workingDirectory_.Restore();
        std::uint16_t bodyLines = 0;
        bool prefetch = false;
        bool substitution = false;
        if (command_->ProcessControlFlow(remaining_, bodyLines, prefetch, substitution, false)) {
          AdvanceLine(bodyLines);
          continue;
        }
      }
      last = Round::Command;
      awaiting_ = false;
      ActionStep step;
      step.lines = remaining_;
      step.restart.skip = groupFlag_;
      step.restart.delayGiven = restartDelayGiven_;
      step.restart.delaySeconds = restartDelaySeconds_;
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
      if (id == ActionCommandId::Restart || id == ActionCommandId::Shutdown) {
        restartCommand_ = static_cast<std::int32_t>(id);
        restartDelayGiven_ = step.restart.delayGiven;
        restartDelaySeconds_ = step.restart.delaySeconds;
      }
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
  WriteCurrentLine();
  try {
    ScriptRunValues& values = ScriptValues();
    values.startStatus = ProcessErrorKind::NoError;
    values.errorNumber = 0;
    values.exitCodeValid = false;
    // A file of an earlier start whose thread could not be made goes first.
    if (!scriptFile_.IsEmpty() && scriptFile_.Exists()) StoredDoor::Delete(StoredRow::ActionScript, scriptFile_);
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
  WriteCurrentLine();
  exitCode_ = values.exitCode.load();
  exitCodeValid_ = values.exitCodeValid.load();
  state_ = ActiveActionState::Ended;
  ended_ = true;
  StatusLine("Script ended " + ScriptExitText(exitCode_, exitCodeValid_) + " (tarnel " + std::to_string(actionId_) +
             ")");
}
