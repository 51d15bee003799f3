// The commands that start programs: "run" (started from the main thread, not waited for),
// "wait" and "client restart" (started and waited for on a process thread, reported once the
// thread has finished), and the reports of a finished process.
#include <cstring>
#include <string>

#include "actions/action_shell_command.h"
#include "agent/core/client_options.h"
#include "data/system/child_registry.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/sleep.h"
#include "platform/threads/stop_query.h"

using Id = ActionCommandId;

namespace {

// The pending part of a waiting process command: the process thread and how its end is
// reported.
class ProcessPending : public PendingCommand {
 public:
  using Report = bool (ActionShellCommand::*)(const ProcessStatus&);
  ProcessPending(std::unique_ptr<ProcessThread> thread, Report report) : thread_(std::move(thread)), report_(report) {}

  bool IsFinished() const override { return thread_->IsFinished(); }
  bool Finish(ActionShellCommand& command) override {
    if (!thread_->IsFinished()) {
      command.ReportEndedWhileWaiting();
      return false;
    }
    return (command.*report_)(thread_->Status());
  }

 private:
  std::unique_ptr<ProcessThread> thread_;
  Report report_;
};

std::string ExitCodeText(std::int32_t exitCode) { return "Exit Code=" + std::to_string(exitCode); }

AutoUString<UTF8> KindText(const ProcessStatus& status) {
  return ChildExecErrorReporter::Message(status.errorKind, status.errorNumber);
}

}  // namespace

ProcessCommandOptions ActionCommandContext::ProcessOptions() {
  ProcessCommandOptions options;
  options.overrideTimeoutSeconds = ClientSettings::GetActionManagerOverrideTimeoutSeconds();
  options.disposition = ClientSettings::GetActionManagerOverrideDisposition(options.dispositionSet);
  options.rpmConflictExists = ClientSettings::GetActionManagerRPMConflictExists();
  return options;
}

bool ActionShellCommand::SubstituteCommandLine(AutoUString<UTF8>& line, AnswerByteMarks& marks) {
  if (context_->SubstituteCommandLine(ArgumentText(), line, marks)) return true;
  ReportSubstitutionFailure(ArgumentText());
  return false;
}

bool ActionShellCommand::ExecuteRun() {
  AutoUString<UTF8> line;
  AnswerByteMarks marks;
  if (!SubstituteCommandLine(line, marks)) return false;
  if (line.IsEmpty()) return false;
  const UText text = line.AsUText();
  try {
    return RunWithoutWaiting(RelevanceSubstitution::ConvertToArgv(text, &marks), ProcessSpec(), text);
  } catch (...) {
    ReportFailure("Process creation failed", text);
    return false;
  }
}

bool ActionShellCommand::RunWithoutWaiting(ArgumentVector argv, ProcessSpec spec, UText text) {
  spec.session = context_->FindUserXSessionEnvironment(spec.user.get());
  ChildExecErrorReporter reporter;
  try {
    reporter.CreatePipe();
  } catch (const ChildExecErrorReporter::Error&) {
    const ChildExecErrorReporter::Status status = reporter.StatusCode();
    ReportFailure(ChildExecErrorReporter::Message(status.kind, status.errorNumber).AsUText(), text);
    return false;
  }
  ProcessSpawnResult result;
  const pid_t pid = SpawnActionProcess(argv, spec, result, reporter);
  if (pid < 1) {
    ReportFailure(ChildExecErrorReporter::Message(result.kind, result.errorNumber).AsUText(), text);
    return false;
  }
  // Never waited for: the agent's reaper collects it without keeping its status.
  ChildRegistry::Forget(pid);
  if (!ReportChildExecError(reporter, text)) return false;
  LogSucceeded(text);
  return true;
}

bool ActionShellCommand::ReportChildExecError(ChildExecErrorReporter& reporter, UText text) {
  ProcessErrorKind kind = ProcessErrorKind::NoError;
  int errorNumber = 0;
  reporter.WaitResult(kind, errorNumber);
  if (kind == ProcessErrorKind::NoError) return true;
  ReportFailure(ChildExecErrorReporter::Message(kind, errorNumber).AsUText(), text);
  return false;
}

bool ActionShellCommand::StartProcessThread(ArgumentVector argv, ProcessSpec spec, UText text, ProcessFinish finish,
                                            std::unique_ptr<PendingCommand>& pending) {
  if (!argv) {
    ReportFailure("Empty argv.", text);
    return false;
  }
  spec.session = context_->FindUserXSessionEnvironment(spec.user.get());
  std::unique_ptr<ProcessThread> thread = ProcessThread::Start(
      std::move(argv), std::move(spec), process_.timeoutSeconds, process_.terminateOnTimeout, text.ToStdString());
  if (!thread) {
    ReportFailure("Thread creation failed", text);
    return false;
  }
  const ProcessPending::Report report = finish == ProcessFinish::Wait       ? &ActionShellCommand::FinishWait
                                        : finish == ProcessFinish::Override ? &ActionShellCommand::FinishOverrideRun
                                                                            : &ActionShellCommand::FinishAgentRestart;
  pending = std::make_unique<ProcessPending>(std::move(thread), report);
  LogStarted(text);
  return true;
}

// A package installation must not overlap the next one: the main thread waits for it.
void ActionShellCommand::WaitForRpm(const std::unique_ptr<PendingCommand>& pending, UText text) {
  if (text.Length() < 4 || std::memcmp(text.begin, "rpm ", 4) != 0) return;
  if (!context_->ProcessOptions().rpmConflictExists) return;
  LogMessage("Waiting for rpm completion.", ArgumentText());
  while (!AgentStopRequested() && !pending->IsFinished()) {
    for (int slice = 0; slice < 10 && !pending->IsFinished() && !AgentStopRequested(); ++slice) SleepMilliseconds(100);
  }
}

bool ActionShellCommand::ExecuteWait(std::unique_ptr<PendingCommand>& pending) {
  AutoUString<UTF8> line;
  AnswerByteMarks marks;
  if (!SubstituteCommandLine(line, marks)) return false;
  const UText text = line.AsUText();
  ProcessSpec spec;
  spec.completion = ProcessCompletion::Process;
  if (!StartProcessThread(RelevanceSubstitution::ConvertToArgv(text, &marks), std::move(spec), text,
                          ProcessFinish::Wait, pending))
    return false;
  WaitForRpm(pending, text);
  return true;
}

bool ActionShellCommand::ExecuteClientRestart(std::unique_ptr<PendingCommand>& pending) {
  const std::optional<FileLocation> executable = StorageLocations::ExecutableLocation();
  const std::string line = "\"" + (executable ? executable->Text() : std::string()) + "\" -restart";
  ProcessSpec spec;
  spec.completion = ProcessCompletion::Process;
  return StartProcessThread(RelevanceSubstitution::ConvertToArgv(UText(line)), std::move(spec), UText(line),
                            ProcessFinish::AgentRestart, pending);
}

bool ActionShellCommand::FinishWait(const ProcessStatus& status) {
  if (status.errorKind == ProcessErrorKind::KilledAfterTimeout) result_.exitKind = ActionResult::ExitKind::Killed;
  if (status.errorKind == ProcessErrorKind::AbandonedAfterTimeout) result_.exitKind = ActionResult::ExitKind::Abandoned;
  return ReportProcessEnd(status);
}

bool ActionShellCommand::FinishOverrideRun(const ProcessStatus& status) {
  if (overriddenCommand_ != Id::Run && overriddenCommand_ != Id::Wait) return false;
  if (process_.overrideCompletion == ProcessCompletion::None) return true;
  return ReportProcessEnd(status);
}

// A failure to start, wait or end in time is reported; otherwise the exit code is kept.
bool ActionShellCommand::TakeProcessEnd(const ProcessStatus& status, const UText& text) {
  if (status.errorKind != ProcessErrorKind::NoError) {
    ReportFailure(KindText(status).AsUText(), text);
    return false;
  }
  result_.exitCode = status.exitCode;
  result_.hasExitCode = status.exited;
  return true;
}

// A failure to start, wait or end in time; otherwise success, with the exit code when the
// program ended by itself.
bool ActionShellCommand::ReportProcessEnd(const ProcessStatus& status) {
  const UText text(status.commandLine);
  if (!TakeProcessEnd(status, text)) return false;
  if (status.exited) {
    LogSucceededWithInfo(UText(ExitCodeText(status.exitCode)), text);
  } else {
    LogSucceeded(text);
  }
  return true;
}

// The restart replaces the agent: an agent that sees its child end learns why it failed.
bool ActionShellCommand::FinishAgentRestart(const ProcessStatus& status) {
  const UText text(status.commandLine);
  if (!TakeProcessEnd(status, text)) return false;
  if (!status.exited) {
    ReportFailure("Unknown failure. Could not get exit code", text);
    return false;
  }
  const char* reason = status.exitCode == -1   ? " (No client process found)"
                       : status.exitCode == -2 ? " (Cannot stop client)"
                       : status.exitCode == -3 ? " (Cannot start client)"
                       : status.exitCode == -4 ? " (Cannot restart client)"
                                               : " (Unknown failure)";
  ReportFailure(UText(ExitCodeText(status.exitCode) + reason), text);
  return false;
}
