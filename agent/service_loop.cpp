// One pass reads top to bottom; the phases whose parts are not built call their placeholders.
#include "agent/service_loop.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "actions/action_history_db.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/measure_logger.h"
#include "agent/client_api_manager.h"
#include "actions/downloads/download_manager.h"
#include "agent/action_phase.h"
#include "agent/agent_records.h"
#include "agent/archives/archive_manager.h"
#include "agent/client_reset.h"
#include "agent/https_server_worker.h"
#include "agent/command_switch.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/child_ui_acceleration.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/power_save.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/service_run_state.h"
#include "agent/core/startup_folders.h"
#include "agent/agent_evaluation_context.h"
#include "agent/app_usage_recording.h"
#include "agent/peers/ombrel.h"
#include "agent/query_manager_configuration.h"
#include "agent/registration/command_polling.h"
#include "agent/registration/listener_configuration.h"
#include "platform/memory/resident_memory.h"
#include "platform/threads/loop_wake.h"
#include "platform/threads/thread.h"
#include "relevance/datetime/date_time.h"
#include "agent/registration/download_decision.h"
#include "agent/registration/relay_queries.h"
#include "agent/registration/relay_selection.h"
#include "agent/registration_measure_log.h"
#include "agent/reports/report_manager.h"
#include "agent/service_loop_routines.h"
#include "agent/site_gathering.h"
#include "agent/upload_worker.h"
#include "crypto/certificate_files.h"
#include "crypto/client/client_authentication.h"
#include "http/client/persistent_connection.h"
#include "http/client/upload_manager.h"
#include "inspectors/agent/console_user.h"
#include "platform/exceptions/describe_exception.h"
#include "settings/client_folders.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"
#include "sites/site_database.h"
#include "sites/content/advice_list.h"
#include "sites/content/background_evaluation.h"
#include "text/strings/local_conversions.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

std::int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// To the UI session thread, which tells the clients.
void PostToUI(UIDataHolder message) { PostUIMessage(message); }

// Set by a step whose work leaves something for the next pass (workers paused for
// reconfiguring, polled commands, a gathered site): that pass comes after the timing mode's
// pause, as every pass did, and not at the next due time. Cleared at the start of each pass.
bool passLeftWork = false;

// The proxy changes the running workers were given, set as the loop starts.
std::uint64_t proxyChangesTaken = 0;

constexpr std::int64_t kConsoleUserInterval = 30'000'000;
std::int64_t lastConsoleUserCheck = 0;

// Step 3: who sits at the console, looked for again after more than 30 seconds or when the
// clock went back; `_TVKClient_ActionManager_UIRemote` may name the login to look for. The
// user-interface session launches its client in that user's X session.
void CheckConsoleUser() {
  constexpr std::uint32_t kUIRemoteOption = 30;
  const std::int64_t now = NowMicroseconds();
  if (now >= lastConsoleUserCheck && now - lastConsoleUserCheck <= kConsoleUserInterval) return;
  lastConsoleUserCheck = now;
  const std::string spec = GetStringClientOption(kUIRemoteOption);
  if (spec.empty()) {
    RefreshConsoleUserCache(nullptr);
    return;
  }
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(UText(spec));
  const std::string localSpec(local.begin(), local.end());
  RefreshConsoleUserCache(&localSpec);
}

std::int64_t Microseconds(std::time_t seconds) { return static_cast<std::int64_t>(seconds) * 1'000'000; }

// Step 7: sleeps through the window in minutes that only a stop ends.
struct QuietModeSettings {
  bool enabled = false;
  std::string start;
  std::uint32_t seconds = 0;
};

QuietModeSettings ReadQuietModeSettings() {
  return {ClientSettingBool("_TVKClient_Resource_QuietEnable", false),
          ClientSettingString("_TVKClient_Resource_QuietStartTime", ""),
          GetSettingUInt(ClientSettingsSection(), UText("_TVKClient_Resource_QuietSeconds"), 0)};
}

// Looked at on every pass: read again only after the settings change.
const QuietModeSettings& CurrentQuietModeSettings() {
  static SettingsDerivedValue<QuietModeSettings> settings(ReadQuietModeSettings);
  return settings.Get();
}

// True when a window was slept through.
bool RunQuietMode(ServiceRunState& state) {
  if (HasActiveAction()) return false;
  const QuietModeSettings& quiet = CurrentQuietModeSettings();
  const auto window = QuietModeWindow(quiet.enabled, UText(quiet.start), quiet.seconds, std::time(nullptr));
  if (!window) return false;
  std::time_t now = std::time(nullptr);
  if (now < window->start || now >= window->end) return false;
  ControlManager& control = ControlManager::Instance();
  const std::uint8_t before = state.quietMode;
  state.quietMode = 1;
  // The transfers under way give way: a download job ends with its pause and is taken up
  // again once due; the upload manager resumes in the pass after the window.
  ClientDownloadManager::Instance().PauseAllJobs();
  if (ClientAPIThread* api = ClientAPIThread::Existing()) api->Pause();
  PauseUploadManager(0);
  PostToUI(std::make_unique<UIStartQuietModeData>(Microseconds(window->start), Microseconds(window->end)));
  LogMessage(UText("Start quiet mode."));
  while (now < window->end && !control.IsStopping()) {
    control.WaitForWork(60000, 250, 0);
    AppUsageRefreshIfEnabled(false);
    now = std::time(nullptr);
  }
  PostToUI(std::make_unique<UIEndQuietModeData>());
  LogMessage(UText("End quiet mode."));
  if (ClientAPIThread* api = ClientAPIThread::Existing()) api->Resume();
  if (!before) state.quietMode = 0;
  return true;
}

// Microseconds until the next quiet window starts; a day when none is configured.
std::int64_t MicrosecondsToQuietWindow() {
  constexpr std::int64_t kDay = 86'400'000'000;
  const QuietModeSettings& quiet = CurrentQuietModeSettings();
  const std::time_t now = std::time(nullptr);
  const auto window = QuietModeWindow(quiet.enabled, UText(quiet.start), quiet.seconds, now);
  if (!window) return kDay;
  if (now >= window->start && now < window->end) return 0;
  const auto next = QuietModeWindow(quiet.enabled, UText(quiet.start), quiet.seconds, now + 86400);
  std::time_t start = now + 86400;
  if (window->start > now)
    start = window->start;
  else if (next && next->start > now)
    start = next->start;
  return std::clamp<std::int64_t>(Microseconds(start - now), 0, kDay);
}

// Step 15: strictly more than the interval, or the clock went back.
std::int64_t lastCommandPoll = 0;

// Through the option table, so the interval keeps its bounds (a minute to a year).
std::int64_t CommandPollInterval() {
  return static_cast<std::int64_t>(ClientSettings::GetCommCommandPollIntervalSeconds()) * 1'000'000;
}

bool ReadCommandPollEnabled() { return ClientSettingBool("_TVKClient_Comm_CommandPollEnable", false); }

// Looked at twice a pass: read again only after the settings change.
bool CommandPollEnabled() {
  static SettingsDerivedValue<bool> enabled(ReadCommandPollEnabled);
  return enabled.Get();
}

// The poll's time is the last poll's; a stored list the poll shows outdated asks for a gather.
void PollNow(std::int64_t now) {
  lastCommandPoll = now;
  ConfigureRelayQuerySettings();
  PollForCommands(RelayQuerySettings(), !ClientSettingBool("_TVKClient_Comm_IgnoreForceRefresh", false));
  CheckStoredSitesAfterPoll();
}

// True when the relay was polled.
bool PollWhenDue() {
  if (!CommandPollEnabled()) return false;
  const std::int64_t now = NowMicroseconds();
  if (now >= lastCommandPoll && now - lastCommandPoll <= CommandPollInterval()) return false;
  PollNow(now);
  return true;
}

// Step 13.6: a download that depends on how the agent reached its relay before the selection
// ends: a direct one when the address toward the relay changed or its subnet no longer allows
// direct downloads, one through the relay when the relay changed.
void CancelDownloadsAfterRelayChange(const IPAddress& addressBefore, const std::string& relayBefore) {
  ClientDownloadManager& downloads = ClientDownloadManager::Instance();
  if (!(RelaySelectionTriggers::Instance().GetLocalAddress() == addressBefore) || !CheckDirectDownloadSubnetList(0))
    downloads.CancelDownloadsAfterRelaySelect(true);
  if (ClientSettings::GetCurrentRelay() != relayBefore) downloads.CancelDownloadsAfterRelaySelect(false);
}

// Step 13: a selection under way goes on; otherwise one runs only when due, and a UI client
// driving the agent may hold it back for a while. False when registering failed.
bool SelectRelayWhenDue(Site& actionSite, RegistrationMeasureLog* measureLog) {
  static ChildUIAcceleration limiter("relay selection", 5, 5);
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  RelaySelector& selector = RelaySelector::Instance();

  static std::int64_t lastIPListChange = triggers.LastIPListChange();
  if (const std::int64_t change = triggers.CheckIPListChange(); change != lastIPListChange) {
    lastIPListChange = change;
    passLeftWork = true;
    PauseUploadManager(1);
    PauseQueryManager(1);
    ConfigureRelayQuerySettings();
    OnNetworkConnectionEvent(RelayQuerySettings());
    PauseHttpsServer();
  }

  bool selectNeeded = false, delay = false;
  const RelaySelector::State current = selector.GetState();
  const bool running = current != RelaySelector::NotStarted && current != RelaySelector::Finished;
  if (!running && !triggers.IsRegistrationNeeded(selectNeeded, delay)) return true;

  ControlManager& control = ControlManager::Instance();
  const bool wasUnregistered = triggers.IsUnregistered();
  if (control.IsChildUIAccelerated() && !wasUnregistered) {
    if (limiter.ShouldSkip()) {
      triggers.SetRegistrationDeadlineFromNow(60'000'000);
      return true;
    }
  } else if (limiter.SkipCount() != 0) {
    limiter.Reset();
    if (DebugMessageLevelAbove9())
      EmitDebugMessage(UText("Resuming normal relay selection processing (child UI acceleration ended)."));
  }

  triggers.SetRegistrationDeadlineFromNow(0);
  passLeftWork = true;
  const IPAddress addressBefore = triggers.GetLocalAddress();
  const std::string relayBefore = ClientSettings::GetCurrentRelay();
  bool stepRunning = false;
  const bool persistentEnabled = ClientSettingBool("_TVKClient_PersistentConnection_Enabled", false);
  PersistentConnection& connection = ThePersistentConnection();
  connection.SetEnabled(persistentEnabled);
  if (!BeginRelaySelect(actionSite.URL(), actionSite.SiteFolder(), !selectNeeded, measureLog, delay, stepRunning))
    return false;
  // The relay may have changed: the connection goes to the one now selected.
  if (persistentEnabled || connection.IsEnabled()) connection.Configure(!triggers.IsUnregistered());
  if (wasUnregistered && !triggers.IsUnregistered()) RequestGathersAfterRegistration();
  if (!triggers.IsUnregistered()) {
    CancelDownloadsAfterRelayChange(addressBefore, relayBefore);
    if (TheOmbrel().Enabled()) TheOmbrel().RefreshSettings();
    // A selection that left the agent registered gives the IP-change resets their budget again.
    RelayIPChangeWatch::ResetCountAtStart();
    // The digests of the masthead in force sign and verify from now on.
    ApplyPendingSigningDigests();
    // Actions held back by the relay they were to reach are looked at again.
    if (ClientSettings::GetCurrentRelay() != relayBefore) {
      ActionList::Instance().ResetIterator();
      EvaluationManager::Instance().SetProcessingAction();
    }
  }
  // Material replaced by the exchange of this registration is taken by the requests made from
  // now on; the workers take it when a later pass configures them for the relay now selected.
  ClientAuthentication::TakeChangedFlag(true);
  PauseUploadManager(1);
  PauseQueryManager(1);
  // Serving peers goes on while a selection takes several passes.
  if (!stepRunning) PauseHttpsServer();
  ClientCpuBudget::Check();
  return true;
}

// Steps 5 and 18: the user-interface timing while a UI client is connected or power save is on.
void UpdateEvaluationModeForUI() {
  const bool uiActive = UISessionCalls::IsConnected() || UISessionCalls::PowerSaveLevel() != UIPowerSaveLevel::Normal;
  const ClientSettings::ResourceMode mode = ClientSettings::GetResourceMode();
  if (mode == ClientSettings::ResourceMode::Idle && uiActive) {
    EvaluationManager::Instance().SetUITiming();
  } else if (mode == ClientSettings::ResourceMode::UserInterface && !uiActive) {
    EvaluationManager::Instance().SetIdleTiming();
  }
}

// End-of-cycle step 4: the settings that may have changed while the cycle ran. A changed query
// group pauses the query manager, which the next pass configures again.
void ReloadChangedSettings() {
  // The actions run in the cycle count once: left counted, evaluation would stay with the
  // action site alone from the next site installation on.
  ActionManager::ResetCounter();
  // Every completed cycle comes here: the resource settings are read again after a change,
  // a hand edit of the files included.
  RefreshSettingsFiles();
  static std::uint64_t resourcesRead = 0;
  const std::uint64_t generation = SettingsFile::Chain().Generation();
  if (generation != resourcesRead) {
    resourcesRead = generation;
    ClientSettings::LoadResourceSettings();
    // A password setting changed with them is checked to decode.
    PasswordSettings::Refresh();
  }
  // A proxy user, password or address edited while the agent runs: the requests of the loop take
  // it now, and the upload and query managers are paused so that the next pass gives them their
  // connection afresh.
  ProxySettings::Refresh();
  if (ProxySettings::ChangeCount() != proxyChangesTaken) {
    proxyChangesTaken = ProxySettings::ChangeCount();
    ConfigureRelayQuerySettings();
    PauseUploadManager(1);
    PauseQueryManager(1);
    passLeftWork = true;
  }
  if (ClientSettings::RefreshOmbrelSettings()) TheOmbrel().RefreshSettings();
  if (ClientSettings::RefreshHttpServerSettings()) {
    PauseHttpsServer();
    passLeftWork = true;
  }
  if (ClientSettings::RefreshQuerySettings()) {
    PauseQueryManager(1);
    passLeftWork = true;
  }
  // A zone changed on the computer reaches the times of the next cycle.
  PrimeLocalTimeZone();
  InitializeAppUsageSummary();
  UpdateAppUsageRecording();
}

// Step 5, run when the previous cycle left the agent idle.
PowerSave& ThePowerSave() {
  static PowerSaveSleeper sleeper;
  static PowerSave powerSave(ControlManager::Instance(), RelaySelectionTriggers::Instance(), sleeper);
  return powerSave;
}

void UpdatePowerSaveMode() { ThePowerSave().UpdatePowerSaveMode(); }

// The pass leaves nothing in hand but the evaluation at its own pace: no command taken or
// deferred, no action step, and nothing that would keep the agent from dozing.
bool PassLeftNothingInHand(const ServiceRunState& state, bool commandTaken, const CommandSwitch& commands) {
  if (commandTaken || commands.HasDeferred() || state.actionBusy || state.moreWork) return false;
  return !ThePowerSave().Busy();
}

// Nor any content to evaluate: no item that is not a container of others (a content file
// without items still has its digest's).
bool NoContentToEvaluate() {
  const AdviceList* items = AdviceList::Existing();
  if (!items) return true;
  for (std::uint32_t i = 0, count = items->Count(); i < count; ++i)
    if (items->At(i).flags & NotationFlags::Leaf) return false;
  return true;
}

// How long an idle pass sleeps at most: what the loop looks at on every pass and nobody
// signals (a new host name, a state another step polls that this list misses) is seen within
// this time.
constexpr std::int64_t kLongestIdleSleep = 5'000'000;

// Microseconds until a step of the pass is next due, as the steps' own schedules tell.
std::int64_t MicrosecondsToNextStep(const ControlManager& control) {
  if (passLeftWork || control.IsCommandPending() || FastQueriesWaiting()) return 0;
  for (const auto& request : control.gatherRequests)
    if (request.load()) return 0;
  std::int64_t next = kLongestIdleSleep;
  auto note = [&next](std::int64_t wait) { next = std::min(next, std::max<std::int64_t>(wait, 0)); };
  const std::int64_t now = NowMicroseconds();
  note(now < lastConsoleUserCheck ? 0 : lastConsoleUserCheck + kConsoleUserInterval + 1 - now);
  note(MicrosecondsToQuietWindow());
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  note(triggers.MicrosecondsToNextCheck());
  if (CommandPollEnabled())
    note(now < lastCommandPoll ? 0 : lastCommandPoll + CommandPollInterval() + 1 - now);
  if (!triggers.IsUnregistered()) note(MicrosecondsToScheduledGather());
  note(ReportManager::Instance().MicrosecondsToNextPost());
  note(ArchiveManager::MicrosecondsToNextWork(static_cast<std::uint64_t>(ClientSettings::GetComputerId())));
  if (PowerHistory* history = AgentPowerHistory()) note(history->MicrosecondsToNextWork());
  return next;
}

}  // namespace

void PollForCommandsAtStartUp() { PollNow(NowMicroseconds()); }

std::vector<PerPassCallback>& PerPassCallbacks() {
  static std::vector<PerPassCallback> callbacks;
  return callbacks;
}

bool ComputerNameChanged(std::string& stored) {
  const HostNameInfo now;
  const std::string current = now.name.AsUText().ToStdString();
  if (current == stored) return false;
  stored = current;
  return true;
}

bool ParseQuietStartTime(UText text, unsigned& hours, unsigned& minutes) {
  const std::string value = text.ToStdString();
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return false;
  auto digits = [](const std::string& part, unsigned& out) {
    if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<unsigned>(std::stoul(part));
    return true;
  };
  return digits(value.substr(0, colon), hours) && digits(value.substr(colon + 1), minutes) && hours <= 23 &&
         minutes <= 59;
}

std::optional<QuietWindow> QuietModeWindow(bool enabled, UText startTime, std::uint32_t seconds, std::time_t now) {
  unsigned hours = 0, minutes = 0;
  if (!enabled || !ParseQuietStartTime(startTime, hours, minutes) || seconds < 1 || seconds > 72000) return std::nullopt;
  std::tm local{};
  ::localtime_r(&now, &local);
  local.tm_hour = static_cast<int>(hours);
  local.tm_min = static_cast<int>(minutes);
  local.tm_sec = 0;
  local.tm_isdst = -1;
  QuietWindow window;
  window.start = std::mktime(&local);
  window.end = window.start + seconds;
  if (window.end > now + 86400) {
    --local.tm_mday;
    local.tm_isdst = -1;
    window.start = std::mktime(&local);
    window.end = window.start + seconds;
  }
  return window;
}

bool NoteTimeMark(std::int64_t now) {
  static std::int64_t mark = 0;
  const bool regressed = now < mark;
  if (regressed) EmitDebugMessage(UText("TimeMark regression"));
  mark = now;
  return regressed;
}

void InstallServiceLoopHooks() {
  // A user-interface client that starts accelerating the agent gets its timing at once.
  TheControlHooks().updateWorkMode = UpdateEvaluationModeForUI;
}

void RunServiceLoop(ServiceRunState& state, ClientMeasureLogger* measureLogger, bool startupNormalSpeed) {
  ControlManager& control = ControlManager::Instance();
  EvaluationManager& evaluation = EvaluationManager::Instance();
  proxyChangesTaken = ProxySettings::ChangeCount();
  // Each registration answer reconciles the report sequence with the measurement log.
  std::optional<ClientRegistrationMeasureLog> registrationLog;
  if (measureLogger) registrationLog.emplace(*measureLogger);
  std::string computerName = HostNameInfo().name.AsUText().ToStdString();
  CommandSwitch commands(measureLogger);
  // Set by the end of a cycle that left the agent idle with no deferred command.
  bool powerSaveGate = false;
  // After ten seconds of idle passes, however long each slept; again when work left 512 kB more
  // resident than the idle passes keep, at most once per two idle minutes.
  ResidentMemory::IdleRelease idleRelease(1, 512, 12);
  // A pass that ends idle but ran a report, or used this much of the main thread's time, did work.
  constexpr std::int64_t kIdlePassCpuMicroseconds = 5'000;
  constexpr std::chrono::seconds kIdleBeforeRelease(10);
  // The start of the current run of idle passes; the clock's minimum while the agent works.
  constexpr std::chrono::steady_clock::time_point kNotIdle = std::chrono::steady_clock::time_point::min();
  std::chrono::steady_clock::time_point idleSince = kNotIdle;
  while (!control.IsStopping()) {
    const std::int64_t passCpuStart = ThreadCpuMicroseconds();
    const std::int64_t reportRunBefore = ReportManager::Instance().State().lastDueCheckRun;
    // Reset before anything is looked at: what comes during the pass ends the sleep after it.
    ServiceLoopWakeEvent().Reset();
    passLeftWork = false;
    // 2. - 6.
    if (ComputerNameChanged(computerName)) LogMessage(UText("Computer Name changed to: " + computerName));
    CheckConsoleUser();
    NoteTimeMark(NowMicroseconds());
    // The "connected" option follows what the settings now say.
    ConnectionState::Refresh();
    if (powerSaveGate) {
      UpdatePowerSaveMode();
      ClientCpuBudget::Check();
      UpdateEvaluationModeForUI();
    }
    ClientCpuBudget::Check();
    Site* actionSite = ActionSiteOwner::Get();
    if (!actionSite) {
      control.RequestStop(4);
      return;
    }
    KeepActionSiteFolder(*actionSite);
    ClientCpuBudget::Check();

    // 7. - 13.
    evaluation.SwitchActivity(4);
    if (RunQuietMode(state)) passLeftWork = true;
    evaluation.SwitchActivity(12);
    // A settings file changed by another writer is read again, and the options read before
    // it changed are read again from it; so is an edit that landed in the file the last save
    // took out of place.
    SettingsFile::Chain().LookAtReplacedFile();
    RefreshSettingsFiles();
    EnsureClientOptionTables().RefreshIfStale();
    // A lock file an administrator removed would let a second agent start on this folder.
    if (!KeepSingleInstanceLock()) {
      control.RequestStop(26);
      return;
    }
    ClientCpuBudget::Check();
    if (control.IsStopping()) return;
    if (!RelaySelectionTriggers::Instance().IsUnregistered()) {
      ResumeUploadManagerWhenPaused();
      ClientCpuBudget::Check();
      ReconfigureQueryManagerWhenPaused();
      ClientCpuBudget::Check();
      ReconfigureHttpServer(GetActionMastheadLocation());
      ClientCpuBudget::Check();
    }
    evaluation.SwitchActivity(5);
    {
      UploadManager* uploads = AgentUploadManager();
      ArchiveManager::DoWork(static_cast<std::uint64_t>(ClientSettings::GetComputerId()), uploads,
                             !uploads || uploads->IsPaused(), state.actionBusy);
    }
    if (control.IsStopping()) return;
    evaluation.SwitchActivity(6);
    RunClientAPIPhase();
    evaluation.SwitchActivity(11);
    RunFastQueries();
    if (control.IsStopping()) return;
    evaluation.SwitchActivity(2);
    if (!SelectRelayWhenDue(*actionSite, registrationLog ? &*registrationLog : nullptr)) {
      control.RequestStop(5);
      return;
    }

    // 14. - 16.
    evaluation.SwitchActivity(12);
    if ((IsClientResetPending() || IsStartupResetPending()) && !ResetClient(measureLogger, state)) {
      control.RequestStop(6);
      return;
    }
    if (PollWhenDue()) passLeftWork = true;
    evaluation.SwitchActivity(3);
    if (!RelaySelectionTriggers::Instance().IsUnregistered() && RunGatherPhase()) passLeftWork = true;
    if (control.IsStopping()) return;

    // 17. - 20. Failures of these activities end them for this pass only.
    try {
      evaluation.SwitchActivity(12);
      for (PerPassCallback callback : PerPassCallbacks()) callback();
      // A registration count or report sequence number the settings file refused is stored
      // once it takes writes again.
      ClientSettings::StoreHeldCounts();
      evaluation.SwitchActivity(8);
      UpdateEvaluationModeForUI();
      if (evaluation.RelevanceStep()) evaluation.RunEvaluationSlice();
      // With nothing to evaluate, every pass ends a cycle: a compliance request or a deferred
      // command waiting for one is not left waiting. A walk reading a file's items in is not
      // left so: the cycle's end restarts the walk, which drops the half-read file, and the
      // list would never get its items.
      const AdviceList* items = AdviceList::Existing();
      const BackgroundEvaluation* walk = BackgroundEvaluation::Existing();
      const bool readingIn = walk && walk->IsMerging();
      if (evaluation.CycleCompleted() || !items || (items->Count() == 0 && !readingIn)) {
        TheClientAPIManager().NotifyEvaluationComplete();
        // The start-up speed serves the first completed cycle only.
        if (startupNormalSpeed) {
          ClientSettings::WriteUIntSetting(UText("_TVKClient_Resource_StartupNormalSpeed"), 0);
          evaluation.SetNormalSpeed(false);
          startupNormalSpeed = false;
        }
        commands.CompleteDeferred();
        ReloadChangedSettings();
        if (!commands.HasDeferred()) powerSaveGate = ClientSettings::GetResourceMode() == ClientSettings::ResourceMode::Idle;
      }
      evaluation.SwitchActivity(10);
      ReportManager::Instance().RunIfDue(measureLogger, ReportConnection(), nullptr);
      evaluation.SwitchActivity(7);
      RunActionPhase(state, measureLogger);
      ActionHistory::PurgeWhenDue();
    } catch (...) {
      LogMessage(UText("Unexpected error: " + DescribeCurrentException()));
    }
    if (control.IsStopping()) return;

    // 21. - 22.
    evaluation.SwitchActivity(12);
    UpdateEvaluationModeForUI();
    const ControlCommand next = CommandSwitch::TakeNext();
    commands.Run(next);
    if (commands.HasDeferred()) powerSaveGate = false;
    if (PowerHistory* history = AgentPowerHistory()) RunPowerHistoryStep(*history);
    SiteDatabase::SettleSaves();
    if (!control.IsStopping() && PassLeftNothingInHand(state, next.code != 0, commands)) {
      // What start-up or the last work left resident goes back once the agent has idled a while,
      // its evaluation going over unchanged content at the idle pace or over none. Looked at
      // once per ten idle seconds, however long the passes slept.
      if (ThreadCpuMicroseconds() - passCpuStart > kIdlePassCpuMicroseconds ||
          ReportManager::Instance().State().lastDueCheckRun != reportRunBefore)
        idleRelease.NoteWork();
      const auto now = std::chrono::steady_clock::now();
      if (idleSince == kNotIdle) idleSince = now;
      if (now - idleSince >= kIdleBeforeRelease) {
        idleSince = now;
        if (idleRelease.NoteIdlePass()) {
          ResidentMemory::ReleaseIdlePages();
          idleRelease.NoteReleased();
        }
      }
      if (NoContentToEvaluate()) evaluation.SleepIdlePass(MicrosecondsToNextStep(control));
    } else {
      idleSince = kNotIdle;
      idleRelease.NoteBusyPass();
    }
  }
}
