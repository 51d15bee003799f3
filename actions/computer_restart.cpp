/*
 * Carries a restart or shutdown from its request to the command that brings the computer down.
 * Requests land in one process-wide record: a completed action's switches the restart-only state
 * on at once, an answered one waits for EnterRestartOnlyAtScanEnd. RunRestartOnlyStep then checks
 * that the marker still holds the current boot and that the request is valid, sends the final
 * report and hands over to RunShutdownCommand. The marker has to be written when the state is
 * entered, since a mismatch is read as a restart that has already happened.
 */
#include "actions/computer_restart.h"

#include <unistd.h>

#include <chrono>
#include <vector>

#include "actions/action_manager_state.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/service_run_state.h"
#include "data/system/child_registry.h"
#include "platform/slot_census.h"
#include "platform/system_paths.h"
#include "relevance/datetime/date_time.h"
#include "settings/client_settings.h"
#include "settings/debug_messages.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/messages/ui_session_calls.h"
#include "xml/content/pending_restart_list.h"

namespace {

// In microseconds, the unit of LocalMicroseconds: 90 seconds.
constexpr std::int64_t kRepeatInterval = 90'000'000;

// Not owned: a replacement must stay alive until it is taken out again.
ShutdownCommandLayer* installedLayer = nullptr;

std::int64_t LocalMicroseconds() {
  if (TheRestartHooks().now) return TheRestartHooks().now();
  const DateTime now = NowWithLocalZone();
  return now.ToMicroseconds() + now.zone.microseconds;
}

void LogLine(const std::string& line) {
  LogMessage(UText(line));
  if (TheRestartHooks().echo) TheRestartHooks().echo(line);
}

// A restart the user accepted holds the report steps back while it waits; they go on once the
// state is left.
void LeaveRestartOnly() {
  MainUIQueue::ClearInterruptFlag();
  ActionManager::SetRestartOnly(false);
}

// Records the current boot time unless a restart is already marked.
void MarkRestartPending(bool onlyWhenUnmarked) {
  PendingRestartList* marker = PendingRestartList::Instance();
  if (!marker) return;
  if (onlyWhenUnmarked && marker->BootTimeMatches()) return;
  marker->MarkPending();
}

void RequestImmediateReport() {
  if (TheRestartHooks().requestImmediateReport) TheRestartHooks().requestImmediateReport();
}

bool UserInterfacePresent() { return UISessionCalls::IsConnected() || UISessionCalls::IsReady(); }

ShutdownCommand BuildShutdownCommand(const ComputerRestartRequest& request) {
  ShutdownCommand command;
  command.restart = request.restartCommand != RestartCommand::kShutdown;
  // A given delay can only lengthen the grace period: 30 gives 60 seconds, 300 stays 300.
  command.graceSeconds =
      request.restartDelayGiven && request.restartDelaySeconds > 60 ? request.restartDelaySeconds : 60;
  command.title = command.restart ? "Vantor Restart" : "Vantor Shutdown";
  // RunShutdownCommand raises the count just before this, so the first forced attempt shows 1.
  if (request.restartForced) command.title += " (Force count:" + std::to_string(request.forcedRestartCount) + ")";
  if (request.restartActionId != 0) command.title += " from ActionID " + std::to_string(request.restartActionId);
  return command;
}

// Step 7: runs the command unless the forced attempts reached their limit.
void RunShutdownCommand(ComputerRestartRequest& request, std::int64_t now) {
  // The option counts forced attempts, whatever its name says of minutes; unset it is 60, and
  // 0 never abandons.
  const std::uint32_t limit = ClientSettings::GetActionManagerForceShutdownAbandonMinutes();
  if (request.forcedRestartCount >= limit) {
    LogLine("Exiting restart only state; forced attempts reached their limit of " + std::to_string(limit));
    // The count, the report flag and the attempt time go back to their starting values, so a later
    // request counts from 0, sends its own final report and runs its command without waiting.
    request.forcedRestartCount = 0;
    request.finalReportPending = true;
    LeaveRestartOnly();
    request.lastRestartAttempt = 0;
    if (request.restartActionId != 0 && TheRestartHooks().abandoned) TheRestartHooks().abandoned(request.restartActionId);
    return;
  }
  // In the global options, where the check after the next start reads it.
  ClientSettings::SetAttemptedRestart(true);
  // Stamped before the command runs, whose result is not examined: after a command that failed,
  // the interval has to pass as well.
  request.lastRestartAttempt = now;
  RelaySelectionTriggers::SaveChangedSites();
  if (request.restartForced) ++request.forcedRestartCount;
  const ShutdownCommand command = BuildShutdownCommand(request);
  EmitDebugMessage(UText("Attempting shutdown/restart"));
  TheShutdownCommandLayer().Run(command);
  // The delay serves one attempt; unless it is given anew, the next one falls back to 60 seconds.
  request.restartDelayGiven = false;
  request.restartDelaySeconds = 0;
}

}  // namespace

// Gives the command as text only. SystemShutdownCommand::Run builds its own argument list with
// other switches, so a change here does not alter what it executes.
std::string ShutdownCommand::CommandLine() const {
  return "/usr/sbin/shutdown -y -g" + std::to_string(graceSeconds) + (restart ? " -i 6 " : " -i 5 ") + "\"" + title +
         "\"";
}

void SystemShutdownCommand::Run(const ShutdownCommand& command) {
  const std::string program = SystemPaths::Map("/usr/sbin/shutdown");
  // 60 seconds give (60 + 59) / 60 = 1 minute, 61 seconds give 2.
  const std::string minutes = "+" + std::to_string((command.graceSeconds + 59) / 60);
  std::vector<std::string> arguments{program, command.restart ? "-r" : "-P", minutes, command.title};
  std::vector<char*> argv;
  // These pointers lead into the strings of `arguments`, which must not change from here on. The
  // list is finished before the fork, so the child has nothing left to allocate.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t child = ChildRegistry::ForkRegistered();
  // execv returns only on failure; _exit then ends the child without running the exit handlers it
  // inherited from the agent.
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Whether the computer goes down is told by the boot time, not by the command's status.
  if (child > 0) ChildRegistry::Forget(child);
}

void SetShutdownCommandLayer(ShutdownCommandLayer* layer) { installedLayer = layer; }

ShutdownCommandLayer& TheShutdownCommandLayer() {
  static SystemShutdownCommand system;
  return installedLayer ? *installedLayer : system;
}

ComputerRestartRequest& TheRestartRequest() {
  static ComputerRestartRequest request;
  return request;
}

RestartHooks& TheRestartHooks() {
  static RestartHooks hooks;
  return hooks;
}

void RecordRestartMarker() { MarkRestartPending(false); }

void RegisterAnsweredRestart(std::int32_t command, std::uint64_t actionId, bool forced) {
  ComputerRestartRequest& request = TheRestartRequest();
  // A waiting shutdown does give way to a later answer: 29 followed by 28 ends as a restart, while
  // 28 followed by 29 stays a restart for the first action.
  if (request.restartRequested && request.restartCommand == RestartCommand::kRestart) return;
  request.lastRestartAttempt = 0;
  request.restartCommand = command;
  request.restartActionId = actionId;
  request.restartForced = forced;
  request.restartRequested = true;
}

void RegisterCompletedActionRestart(std::int32_t command, std::uint64_t topActionId, bool forced) {
  RequestImmediateReport();
  ComputerRestartRequest& request = TheRestartRequest();
  // It takes the place of a request answered meanwhile, which would otherwise enter the state
  // again at the end of the first scan after this one ends.
  request.restartRequested = false;
  request.restartActionId = topActionId;
  request.restartCommand = command;
  request.restartForced = forced;
  ActionManager::SetRestartOnly(true);
  // Zero means no attempt yet, so the first step need not wait out the interval.
  request.lastRestartAttempt = 0;
  MarkRestartPending(false);
}

// On false the request stays recorded as it was. On true only its requested flag is cleared; the
// command, action id and force remain for RunRestartOnlyStep to read.
bool EnterRestartOnlyAtScanEnd(bool answeredActionUnfinished) {
  if (answeredActionUnfinished) return false;
  RequestImmediateReport();
  ActionManager::SetRestartOnly(true);
  TheRestartRequest().restartRequested = false;
  MarkRestartPending(true);
  return true;
}

void RunRestartOnlyStep(ServiceRunState& state) {
  ComputerRestartRequest& request = TheRestartRequest();
  // 1. - 3.
  if (PendingRestartList* marker = PendingRestartList::Instance(); marker && !marker->BootTimeMatches()) {
    LogLine("Exiting restart only state; no restart pending");
    LeaveRestartOnly();
    if (state.moreWork) state.moreWork = 0;
    return;
  }
  // BuildShutdownCommand takes every command but 29 for a restart, so other values have to be
  // stopped here.
  if (request.restartCommand != RestartCommand::kRestart && request.restartCommand != RestartCommand::kShutdown) {
    std::string line = "Exiting restart only state; invalid command: " + std::to_string(request.restartCommand);
    if (request.restartActionId != 0) line += " from ActionID " + std::to_string(request.restartActionId);
    LogLine(line);
    LeaveRestartOnly();
    return;
  }
  // Id 0 means that no action is named, so there is nothing to look up.
  if (request.restartActionId != 0 && TheRestartHooks().actionIdValid &&
      !TheRestartHooks().actionIdValid(request.restartActionId)) {
    LogLine("Exiting restart only state; invalid ActionID: " + std::to_string(request.restartActionId));
    LeaveRestartOnly();
    return;
  }

  // 4. - 5.
  state.moreWork = 1;
  // The flag is cleared before the report runs, so repeated attempts do not send it again; giving
  // up on forced attempts sets it anew.
  if (request.finalReportPending) {
    // The report before the restart goes out, the restart accepted or not.
    MainUIQueue::ClearInterruptFlag();
    MainUIQueue::ClearSignal();
    request.finalReportPending = false;
    bool skipForRestart = false;
    ClientSettings::ReadBoolSetting(UText("_TVKClient_ActionManager_SkipFinalRestartReport"), skipForRestart, false);
    // The setting can spare only a restart the report; a shutdown sends it regardless.
    if (request.restartCommand == RestartCommand::kShutdown || !skipForRestart) {
      RequestImmediateReport();
      if (TheRestartHooks().runReport) TheRestartHooks().runReport(state);
    }
  }

  // 6. A clock set back before the last attempt counts as the interval passed.
  const std::int64_t last = request.lastRestartAttempt;
  const std::int64_t now = LocalMicroseconds();
  // The interval must be exceeded: 90,000,000 microseconds after the last attempt still waits,
  // 90,000,001 does not. The times are local, so an hour set back at a zone change also ends the
  // wait.
  const bool intervalPassed = last > now || now - last > kRepeatInterval;
  // With a user present, an unforced request runs its command once; when the interval passes and
  // the computer is still up, the state is left and the user is asked again. Forced requests, and
  // those with no user present, repeat the command after each interval instead.
  if (UserInterfacePresent() && !request.restartForced) {
    if (last != 0) {
      if (!intervalPassed) return;
      LeaveRestartOnly();
      if (TheRestartHooks().askAgain) TheRestartHooks().askAgain(request.restartActionId, request.restartCommand);
      return;
    }
  } else if (last != 0 && !intervalPassed) {
    return;
  }
  RunShutdownCommand(request, now);
}

// Each member of the table, by name, and whether it is filled.
void CensusOfRestartHooks(SlotCensus& census) {
  static_assert(HoldsOnly<RestartHooks, void*>(7), "a new member of RestartHooks belongs in its census");
  const RestartHooks& hooks = TheRestartHooks();
  census.Member("RestartHooks", "requestImmediateReport", hooks.requestImmediateReport);
  census.Member("RestartHooks", "runReport", hooks.runReport);
  census.Member("RestartHooks", "actionIdValid", hooks.actionIdValid);
  census.Member("RestartHooks", "askAgain", hooks.askAgain);
  census.Member("RestartHooks", "abandoned", hooks.abandoned);
  // The seams are listed by name alone, without telling whether they are filled, as null is their
  // normal state outside tests.
  census.Seam("RestartHooks", "now");
  census.Seam("RestartHooks", "echo");
}
