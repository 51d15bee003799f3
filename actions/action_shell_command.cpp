// The command object's construction, the dispatch by command id, the continuation of pending
// commands, the conditions of if/elseif, the reports every executor uses, and paths.
#include "actions/action_shell_command.h"

#include <string>

#include "actions/action_commands.h"
#include "actions/script/action_syntax_error.h"
#include "actions/script/setting_command_mask.h"
#include "data/system/action_lock_texts.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "text/strings/text_range_utilities.h"

using Id = ActionCommandId;

ActionShellCommand::ActionShellCommand(ActionCommandContext& context, std::int32_t actionIndex)
    : ActionShellParser(ActionCommands::Table()),
      context_(&context),
      actionIndex_(actionIndex),
      fileEncoding_(UText(context.ContentEncodingName())) {
  ApplyGlobalOverrideDefaults();
}

void ActionShellCommand::SetFolders(const FileLocation& transferFolder, const FileLocation& workingFolder) {
  transferFolder_ = transferFolder;
  workingFolder_ = workingFolder;
}

void ActionShellCommand::SetExitCode(std::int32_t code) {
  result_.exitCode = code;
  result_.hasExitCode = true;
}

bool ActionShellCommand::Execute(ActionStep& step) {
  using GatherMode = ActionCommandContext::GatherMode;
  try {
    switch (CommandId()) {
      case Id::Delete:
        return Delete();
      case Id::Copy:
        return Copy();
      case Id::Move:
        return Move();
      case Id::FolderCreate:
        return FolderCreate();
      case Id::FolderDelete:
        return FolderDelete();
      case Id::BinaryNameDelete:
        return BinaryNameDelete();
      case Id::BinaryNameCopy:
        return BinaryNameCopy();
      case Id::BinaryNameMove:
        return BinaryNameMove();
      case Id::BinaryNameFolderCreate:
        return BinaryNameFolderCreate();
      case Id::BinaryNameFolderDelete:
        return BinaryNameFolderDelete();
      case Id::AppendFile:
        return AppendFile();
      case Id::CreateFileUntil:
        return CreateFileUntil(step.lines, step.linesConsumed);
      case Id::ActionUsesFileEncoding:
        return UseFileEncoding();
      case Id::Run:
        return ExecuteRun();
      case Id::Wait:
        return ExecuteWait(step.pending);
      case Id::ClientRestart:
        return ExecuteClientRestart(step.pending);
      case Id::Override:
        return ExecuteOverride(step);
      case Id::PauseWhile:
        return ExecutePauseWhile(step.paused);
      case Id::ContinueIf:
        return ExecuteContinueIf();
      case Id::Exit:
        return ExecuteExit(step.lines);
      case Id::Restart:
      case Id::Shutdown:
        return ExecuteRestartOrShutdown(step.restart);
      case Id::SiteGatherSchedulePublisher:
        context_->SetGatherSchedule(GatherMode::Publisher, ArgumentText(), Tag());
        return true;
      case Id::SiteGatherScheduleManual:
        context_->SetGatherSchedule(GatherMode::Manual, ArgumentText(), Tag());
        return true;
      case Id::SiteGatherScheduleDisable:
        context_->SetGatherSchedule(GatherMode::Disabled, ArgumentText(), Tag());
        return true;
      case Id::SiteGatherScheduleSeconds: {
        // The number may come from relevance, as any other command's argument may.
        AutoUString<UTF8> seconds;
        if (!SubstituteArgumentsOrReport(seconds)) return false;
        return context_->SetGatherIntervalSeconds(seconds.AsUText(), Tag());
      }
      case Id::SetClock:
        return context_->SetClock(ArgumentText(), Tag());
      case Id::ArchiveNow:
        return context_->ArchiveNow(ArgumentText(), Tag());
      case Id::EnableGathering:
        return ExecuteEnableGathering();
      case Id::RelaySelect:
        return ExecuteRelaySelect();
      case Id::Subscribe:
        return context_->Subscribe(ArgumentText(), Tag());
      case Id::Unsubscribe:
        return context_->Unsubscribe(ArgumentText(), Tag());
      case Id::SiteForceEvaluation:
        return ExecuteSiteForceEvaluation();
      case Id::Setting:
        return ExecuteSetting(false);
      case Id::SettingDelete:
        return ExecuteSetting(true);
      case Id::AdministratorAdd:
        return ExecuteAdministrator(false);
      case Id::AdministratorDelete:
        return ExecuteAdministrator(true);
      case Id::AdministrativeRightsEnable:
        return ExecuteAdministrativeRights("enabled");
      case Id::AdministrativeRightsDisable:
        return ExecuteAdministrativeRights("disabled");
      case Id::Parameter:
        return context_->AddParameter(ArgumentText(), Tag());
      case Id::CustomSiteSubscribe:
        return ExecuteCustomSiteSubscribe();
      case Id::CustomSiteUnsubscribe:
        return ExecuteCustomSiteUnsubscribe();
      case Id::ClientCertificateRefresh:
        return ExecuteClientCertificateRefresh();
      case Id::ActionLockIndefinite:
        return ExecuteActionLock(ActionLockTexts::LockedValue);
      case Id::ActionUnlock:
        return ExecuteActionLock(ActionLockTexts::UnlockedValue);
      case Id::ActionLockUntil:
        return ExecuteActionLockUntil();
      case Id::ActionRequiresRestart:
        return context_->RequireRestart(ArgumentText(), TokenCursor(), Tag());
      case Id::ActionMayRequireRestart:
        return ExecuteActionMayRequireRestart();
      case Id::ActionRequiresLogin:
      case Id::ActionParameterQuery:
        // Nothing to do when the script runs.
        LogSucceeded(ArgumentText());
        return true;
      case Id::Utility:
        return ExecuteUtility();
      case Id::NotifyClient:
        return context_->NotifyClient(ArgumentText(), Tag());
      case Id::ActionLogCommand:
        return ExecuteActionLog(true);
      case Id::ActionLogAll:
        return ExecuteActionLog(false);
      case Id::Extract:
        return Extract();
      case Id::Download:
        return Download(step.pending, 0);
      case Id::DownloadAs:
        return Download(step.pending, 1);
      case Id::DownloadNowAs:
        return Download(step.pending, 2);
      case Id::Prefetch:
        return Prefetch();
      case Id::PluginStore:
        ReportFailure("Command not supported on this platform", ArgumentText());
        return false;
      case Id::Comment:
      case Id::BeginPrefetchBlock:
      case Id::AddNoHashPrefetchItem:
      case Id::AddPrefetchItem:
      case Id::EndPrefetchBlock:
      case Id::CollectPrefetchItems:
      case Id::ExecutePrefetchPlugIn:
        return true;
      default:
        // No executor (or the conditionals, which the parser decides): false, no log line.
        return false;
    }
  } catch (...) {
    std::string text = "Execute catch: ";
    // A secret setting's value stays out of the event log as out of the client log.
    text += CommandId() == Id::Setting ? SettingCommandMask::MaskedArguments(ArgumentText())
                                       : ArgumentText().ToStdString();
    context_->EmitActionError(UText(text));
    // The action's log says why it ended here, as for every other failed command.
    try {
      ReportFailure(UText(DescribeCurrentException()), ArgumentText());
    } catch (...) {
    }
    return false;
  }
}

bool ActionShellCommand::ContinuePendingCommand(std::unique_ptr<PendingCommand>& pending) {
  switch (CommandId()) {
    case Id::Wait:
    case Id::WaitDetached:
    case Id::Download:
    case Id::DownloadAs:
    case Id::DownloadNowAs:
    case Id::Override:
    case Id::ClientRestart:
      return pending ? pending->Finish(*this) : false;
    default:
      return true;
  }
}

bool ActionShellCommand::SubstituteText(UText text, AutoUString<UTF8>& out) {
  return context_->SubstituteRelevance(text, out);
}

bool ActionShellCommand::SubstituteArguments(AutoUString<UTF8>& out) { return SubstituteText(ArgumentText(), out); }

bool ActionShellCommand::SubstituteArgumentsOrReport(AutoUString<UTF8>& out) {
  if (SubstituteArguments(out)) return true;
  ReportSubstitutionFailure(ArgumentText());
  return false;
}

bool ActionShellCommand::EvaluateCondition(UText clause) {
  AutoUString<UTF8> substituted;
  if (!SubstituteText(clause, substituted)) throw SubstitutionError(LineNumber());
  return UTextEqualsIgnoringCase(TrimWhitespace(substituted.AsUText()), "true");
}

void ActionShellCommand::ReportFailure(UText message, UText text) {
  CommandFailureRecord& failure = context_->CommandFailure();
  failure.text = message.ToStdString();
  failure.failed = true;
  failure.substitutionFailed = false;
  context_->LogCommandFailed(message, text, Tag());
}

void ActionShellCommand::ReportSubstitutionFailure(UText text) {
  CommandFailureRecord& failure = context_->CommandFailure();
  failure.text = "Invalid Relevance Clause";
  failure.failed = true;
  failure.substitutionFailed = true;
  context_->LogSubstitutionFailed(text, Tag());
}

void ActionShellCommand::ReportEndedWhileWaiting() {
  ReportFailure("Action ended while waiting for another process to complete", ArgumentText());
}

void ActionShellCommand::LogMessage(UText message, UText text) { context_->LogCommandMessage(message, text, Tag()); }
void ActionShellCommand::LogStarted(UText text) { context_->LogCommandStarted(text, Tag()); }
void ActionShellCommand::LogSucceeded(UText text) { context_->LogCommandSucceeded(text, Tag()); }
void ActionShellCommand::LogSucceededWithInfo(UText info, UText text) {
  context_->LogCommandSucceededWithInfo(info, text, Tag());
}
void ActionShellCommand::LogPaused(UText text) { context_->LogCommandPaused(text, Tag()); }
void ActionShellCommand::LogNotPaused(UText text) { context_->LogCommandNotPaused(text, Tag()); }

FileLocation ActionShellCommand::LocationFromText(UText path) const {
  if (!path.IsEmpty() && path.begin[0] == '/') return FileLocation(path);
  return FileLocation(workingFolder_, path);
}

// The whole path as bytes, so that a name of several components has its own parent.
FileLocation ActionShellCommand::LocationFromBinaryName(UText bytes) const {
  if (!bytes.IsEmpty() && bytes.begin[0] == '/') return FileLocation::FromBytes(bytes);
  std::string path = workingFolder_.Key().ToStdString();
  if (path.empty()) throw EmptyFileLocationError(0);
  if (path.back() != '/') path += '/';
  path.append(bytes.begin, bytes.Length());
  return FileLocation::FromBytes(UText(path));
}
