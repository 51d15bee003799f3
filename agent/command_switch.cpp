#include "agent/command_switch.h"

#include "agent/service_loop_routines.h"

#include <string>

#include "actions/action_manager_state.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_selection_triggers.h"
#include "http/client/persistent_connection.h"
#include "agent/site_gathering.h"
#include "agent/reports/report_manager.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "sites/site.h"

namespace {

void Say(const std::string& text) { LogMessage(UText(text)); }

bool Registered() { return !RelaySelectionTriggers::Instance().IsUnregistered(); }

// The evaluation leaves its processing-action mode (and its restarts their normal timing for
// the idle one) once no action is counted or running.
void UpdateProcessingAction() {
  EvaluationManager::Instance().UpdateProcessingAction(ActionManager::GetCounter() != 0 ||
                                                       HasActiveAction());
}

bool IgnoreForceRefresh() {
  return ClientSettingBool("_TVKClient_Comm_IgnoreForceRefresh", false);
}

// Whether the command names another version of the action site than the one it has.
bool VersionDiffers(const ControlCommand& command, bool multiVersion) {
  const Site* site = ActionSiteOwner::Get();
  if (!site) return true;
  return multiVersion ? command.first != ManyVersionChecksum(site->manyVersion) : command.first != site->currentVersion;
}

}  // namespace

ControlCommand CommandSwitch::TakeNext() {
  ControlCommand command = TakePendingCommand();
  if (command.code == 0) command = ControlManager::Instance().TakeCommand();
  if (command.code == 0) command = PolledCommands::Instance().Next();
  return command;
}

void CommandSwitch::Gather(const ControlCommand& command, bool multiVersion, const char* name) {
  if (!Registered()) return Say(std::string(name) + " command ignored while registering.");
  if (!VersionDiffers(command, multiVersion))
    return Say(std::string(name) + " command received.  Version up to date, gathering skipped.");
  Say(std::string(name) + " command received.  Version difference, gathering action site.");
  EvaluationManager::Instance().SwitchActivity(3);
  GatherActionSite();
  EvaluationManager::Instance().RestartVuzazuVedeOnly(false);
  Defer(CommandCode::kGatherAction);
}

void CommandSwitch::ForceRefresh(const ControlCommand& command, bool multiVersion, const char* name) {
  if (IgnoreForceRefresh()) return Say(std::string(name) + " command ignored via setting.");
  if (!Registered()) return Say(std::string(name) + " command ignored while registering.");
  if (VersionDiffers(command, multiVersion)) {
    Say(std::string(name) + " command received.  Version difference, gathering action site.");
    EvaluationManager::Instance().SwitchActivity(3);
    GatherActionSite();
    EvaluationManager::Instance().RestartVuzazuVedeOnly(false);
  } else {
    Say(std::string(name) + " command received.  Version up to date, gather skipped");
  }
  Say("Gathering all operator/mailbox sites.");
  GatherOperatorAndMailboxSites();
  EvaluationManager::Instance().RestartFastActionOnly();
  ReportManager::Instance().RequestImmediateReport();
  Defer(CommandCode::kForceRefresh);
}

void CommandSwitch::GatherHash(const ControlCommand& command, bool multiVersion, const char* name) {
  if (!Registered()) return Say(std::string(name) + " command ignored while registering.");
  Say(std::string(name) + " command received.");
  EvaluationManager::Instance().SwitchActivity(3);
  GatherHashAnswer answer;
  const auto needs = TheControlHooks().siteNeedsGathering;
  if (!needs || !needs(command.first, command.second, multiVersion, answer) || !answer.found) {
    ClearDeferred();
    return Say("Already have this version of site.");
  }
  GatherSitesByHash(command.first, command.second, multiVersion);
  const Site* actionSite = ActionSiteOwner::Get();
  if (actionSite && answer.siteName == actionSite->Name()) {
    Say("Processing action site.");
    EvaluationManager::Instance().RestartVuzazuVedeOnly(false);
  } else {
    Say("Processing tarnel site.");
    EvaluationManager::Instance().RestartNormalLockAll(false);
  }
  Defer(CommandCode::kGatherHash);
}

void CommandSwitch::Run(const ControlCommand& command) {
  switch (command.code) {
    case CommandCode::kGatherAction:
      return Gather(command, false, "GatherAction");
    case CommandCode::kGatherActionMV:
      return Gather(command, true, "GatherActionMV");
    case CommandCode::kForceRefresh:
      return ForceRefresh(command, false, "ForceRefresh");
    case CommandCode::kForceRefreshMV:
      return ForceRefresh(command, true, "ForceRefreshMV");
    case CommandCode::kGatherHash:
      return GatherHash(command, false, "GatherHash");
    case CommandCode::kGatherHashMV:
      return GatherHash(command, true, "GatherHashMV");
    case CommandCode::kRegister:
      Say("Register command received");
      RelaySelectionTriggers::Instance().SetRelaySelectReason(TriggerReason::kRegisterCommand);
      return ClearDeferred();
    case CommandCode::kResendReport:
      Say("ResendReport command received");
      RelaySelectionTriggers::Instance().SetRelaySelectReason(TriggerReason::kResendReportCommand);
      return ClearDeferred();
    case 25:
      Say("IsReachable ping received.");
      ThePersistentConnection().SetUdpReachable();
      return ClearDeferred();
    case 27:
      ThePersistentConnection().OnHeartbeat(command.first);
      return ClearDeferred();
    default:
      return;
  }
}

void CommandSwitch::CompleteDeferred() {
  switch (deferred_.code) {
    case CommandCode::kForceRefresh:
      if (IgnoreForceRefresh()) {
        Say("ForceRefresh command ignored via setting.");
      } else {
        ReportManager& reports = ReportManager::Instance();
        reports.RequestImmediateReport();
        reports.RequestForcedRefresh();
        reports.RunAfterPrepare(measureLog_, ReportConnection(), nullptr);
        UpdateProcessingAction();
        EvaluationManager::Instance().RestartNormalLockAll(false);
      }
      break;
    case 0:
    case CommandCode::kGatherAction:
    case CommandCode::kGatherHash:
      // Run decides itself: a cycle's end is when a report with nothing pending is due, the
      // agent's first among them.
      ReportManager::Instance().Run(measureLog_, ReportConnection(), nullptr);
      UpdateProcessingAction();
      EvaluationManager::Instance().RestartNormalLockAll(false);
      ConfigureEventMessageLog();
      break;
    default:
      return;
  }
  ClearDeferred();
}
