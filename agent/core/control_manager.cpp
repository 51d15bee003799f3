// The control manager: stop requests, the interruptible wait, the control commands.
#include "agent/core/control_manager.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_selection_triggers.h"
#include "data/codecs/checksum_receiver.h"
#include "platform/slot_census.h"
#include "platform/threads/loop_wake.h"
#include "platform/threads/stop_query.h"
#include "relevance/engine/inspector_context.h"
#include "settings/client_settings.h"
#include "settings/debug_messages.h"
#include "sites/site.h"

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the stop signal handler stores only lock-free atomics");

namespace {

struct StopReasonRow {
  std::int32_t code;
  const char* text;
};

constexpr StopReasonRow kStopReasons[] = {
    {1, "No initial action site"},
    {2, "Initial registration failure"},
    {3, "Initial reset failure"},
    {4, "No action site"},
    {5, "Registration failure"},
    {6, "Reset failure"},
    {7, "Unexpected error"},
    {8, "Stop event detected"},
    {9, "Stop event detected while sleeping"},
    {10, "WM_QUIT message received"},
    {11, "Exit action while evaluating relevance"},
    {12, "Unexpected error while evaluating relevance"},
    {13, "WM_ENDSESSION message received"},
    {14, "WM_ENDSESSION message received while displaying UI"},
    {15, "Service manager stop request"},
    {16, "Service manager shutdown request"},
    {17, "Minimum system requirements not met"},
    {18, "Missing engine"},
    {19, "Incompatible engine"},
    {20, "Storage creation error"},
    {21, "Failed loading action site masthead"},
    {22, "Unexpected error loading action site masthead"},
    {23, "Failed loading action site from masthead"},
    {24, "Failed loading action site"},
    {25, "Unexpected error loading sites"},
    {26, "An instance of TVKClient.exe is already running"},
    {27, "Unexpected error at top level"},
    {28, "Failed setting up FIPS compatible OpenSSL"},
    {29, "Missing action site masthead"},
    {30, "New masthead extracted from plist, or ProfileDriven GlobalOption found"},
    {31, "Fatal communication error"},
    {32, "Failed to setup Windows Sockets"},
    {33, "Failed to load libTVKcrypto shared library"},
    {34, "Failed to register to the Authenticating Relay with the provided password"},
    {35, "Failed to read the Allowed Sites file"},
    {36, "Failed to load the current client certificate because it has expired"},
};

// The manager the signal handler talks to; set before the handlers are installed.
std::atomic<ControlManager*> signalTarget{nullptr};

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  if (ControlManager* manager = signalTarget.load()) manager->RequestStopFromSignal(StopReason::kServiceManagerStop);
  errno = saved;
}

void AccelerateSettingHook() { ControlManager::Instance().LoadAccelerateForPendingMessage(); }

void LogLine(const std::string& text) { LogMessage(UText(text)); }

struct ResetRequests {
  std::atomic<bool> client{false};
  std::atomic<bool> startup{false};
};
ResetRequests& TheResetRequests() {
  static ResetRequests requests;
  return requests;
}

}  // namespace

const char* StopReasonText(std::int32_t code) {
  for (const StopReasonRow& row : kStopReasons)
    if (row.code == code) return row.text;
  return "No reason specified";
}

ControlHooks& TheControlHooks() {
  static ControlHooks hooks;
  return hooks;
}

Event& DeepSleepWakeEvent() {
  if (const auto hook = TheControlHooks().wakeEvent) return hook();
  static Event own;
  return own;
}

std::uint32_t ComplementedChecksum(UText text) {
  ChecksumReceiver crc;
  crc.Begin();
  crc.Receive(text);
  return ~crc.crc;
}

ActivityCodeScope::ActivityCodeScope(std::uint32_t code) {
  if (auto swap = TheControlHooks().swapActivityCode) previous_ = swap(code);
}

ActivityCodeScope::~ActivityCodeScope() {
  if (auto swap = TheControlHooks().swapActivityCode) swap(previous_);
}

// ---- PolledCommands

PolledCommands& PolledCommands::Instance() {
  static PolledCommands commands;
  return commands;
}

PolledCommands& PolledCommands::Record(std::uint32_t code, std::uint32_t value, std::uint32_t first,
                                       std::uint32_t second) {
  switch (code) {
    case CommandCode::kForceRefresh:
    case CommandCode::kForceRefreshMV:
      forceRefreshVersion_ = value;
      forceRefreshArgument_ = first;
      forceRefreshMultiVersion_ = code == CommandCode::kForceRefreshMV;
      forceRefreshPending_ = false;
      break;
    case CommandCode::kRegister:
      registerValue_ = value;
      registerPending_ = false;
      break;
    case CommandCode::kResendReport:
      resendReport_[0] = value;
      resendReport_[1] = first;
      resendReport_[2] = second;
      resendReportPending_ = false;
      break;
    default:
      break;
  }
  return *this;
}

void PolledCommands::RequestRegister(std::uint32_t value) {
  registerValue_ = value;
  registerPending_ = true;
}

void PolledCommands::RequestForceRefresh(std::uint32_t version, std::uint32_t argument, bool multiVersion) {
  forceRefreshVersion_ = version;
  forceRefreshArgument_ = argument;
  forceRefreshMultiVersion_ = multiVersion;
  forceRefreshPending_ = true;
}

void PolledCommands::RequestResendReport(std::uint32_t value, std::uint32_t first, std::uint32_t second) {
  resendReport_[0] = value;
  resendReport_[1] = first;
  resendReport_[2] = second;
  resendReportPending_ = true;
}

void PolledCommands::RequestGather(UText siteUrl, std::uint32_t version, bool multiVersion) {
  GatherRequest request;
  request.siteUrl = AutoUString<UTF8>(siteUrl);
  request.version = version;
  request.multiVersion = multiVersion;
  gathers_.push_back(std::move(request));
}

PolledCommands::GatherRequest* PolledCommands::FindGather(UText siteUrl) {
  for (GatherRequest& request : gathers_)
    if (UTextEquals(request.siteUrl.AsUText(), siteUrl)) return &request;
  return nullptr;
}

// The multi-version number's components up to the last non-zero one, each as four bytes,
// least significant first.
std::uint32_t ManyVersionChecksum(const ManyVersion& version) {
  ChecksumReceiver crc;
  crc.Begin();
  const ManyVersion::Range range = version.Trimmed();
  for (const std::uint32_t* at = range.begin; at != range.end; ++at) {
    const char bytes[4] = {static_cast<char>(*at & 0xFF), static_cast<char>((*at >> 8) & 0xFF),
                           static_cast<char>((*at >> 16) & 0xFF), static_cast<char>((*at >> 24) & 0xFF)};
    crc.Receive(UText(bytes, 4));
  }
  return ~crc.crc;
}

ControlCommand PolledCommands::Next() {
  ControlCommand command;
  if (registerPending_) {
    registerPending_ = false;
    command.code = CommandCode::kRegister;
    return command;
  }
  if (forceRefreshPending_) {
    forceRefreshPending_ = false;
    command.code = forceRefreshMultiVersion_ ? CommandCode::kForceRefreshMV : CommandCode::kForceRefresh;
    command.first = forceRefreshArgument_;
    return command;
  }
  if (resendReportPending_) {
    resendReportPending_ = false;
    command.code = CommandCode::kResendReport;
    command.first = resendReport_[1];
    command.second = resendReport_[2];
    return command;
  }
  if (gathers_.empty()) return command;
  const GatherRequest request = std::move(gathers_.front());
  gathers_.pop_front();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    try {
      if (!UTextEqualsIgnoringCase(UText(site->URL()), request.siteUrl.AsUText())) continue;
      command.second = ComplementedChecksum(UText(site->URL()));
    } catch (const std::exception&) {
      continue;
    }
    command.code = request.multiVersion ? CommandCode::kGatherHashMV : CommandCode::kGatherHash;
    command.first = request.version;
    return command;
  }
  return command;
}

// ---- ControlManager

ControlManager& ControlManager::Instance() {
  // Never destroyed: threads that wait on its events, as the compliance request watcher does,
  // may still run while the agent exits, and a wait that ended then would detach from an event
  // already gone.
  static ControlManager& manager = [] () -> ControlManager& {
    static auto* instance = new ControlManager;
    InstallStopQuery(StopRequestedCallback);
    ClientSettings::InstallResourceSettingsHook(AccelerateSettingHook);
    return *instance;
  }();
  return manager;
}

ControlManager::ControlManager(PolledCommands& polled) : polled_(polled) {}

ControlManager::~ControlManager() {
  if (signalTarget.load() == this) signalTarget.store(nullptr);
  if (watcher_.joinable()) {
    watcherQuit_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
    watcher_.join();
  }
  if (wakeDescriptor_ >= 0) ::close(wakeDescriptor_);
}

ControlManager& ControlManager::RequestStop(std::int32_t reason) {
  stopRequested_.store(true);
  std::int32_t none = 0;
  stopReason_.compare_exchange_strong(none, reason);
  NotifyStop();
  stoppingByte_.store(true);
  return *this;
}

void ControlManager::RequestStopFromSignal(std::int32_t reason) noexcept {
  stopRequested_.store(true);
  std::int32_t none = 0;
  stopReason_.compare_exchange_strong(none, reason);
  stoppingByte_.store(true);
  if (wakeDescriptor_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeDescriptor_, &one, sizeof one);
  }
}

void ControlManager::NotifyStop() {
  // The signal watcher reads it while the main thread may still be installing it.
  if (auto note = std::atomic_ref<void (*)()>(TheControlHooks().noteStopRequested).load()) note();
  stopEvent_.Set();
}

std::int32_t ControlManager::GetStopReason() const {
  const std::int32_t reason = stopReason_.load();
  return reason == StopReason::kServiceManagerStop || reason == StopReason::kServiceManagerShutdown ? 0 : reason;
}

void ControlManager::InstallStopSignalHandlers() {
  if (!watcher_.joinable()) StartWatcher();
  signalTarget.store(this);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void ControlManager::StartWatcher() {
  wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeDescriptor_ < 0) throw UnixPlatform::EventError(errno);
  // The watcher takes no signal: the handler must run on a thread that may be interrupted.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  watcher_ = std::thread([this] { WatchSignals(); });
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void ControlManager::WatchSignals() {
  bool notified = false;
  while (!watcherQuit_.load()) {
    pollfd descriptor{wakeDescriptor_, POLLIN, 0};
    if (::poll(&descriptor, 1, -1) < 0 && errno != EINTR) break;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeDescriptor_, &count, sizeof count);
    if (watcherQuit_.load()) break;
    if (stopRequested_.load() && !notified) {
      notified = true;
      NotifyStop();
    }
  }
}

void ControlManager::Interrupt() { throw ControlAction(ControlAction::kInterruptEvaluation); }

void ControlManager::CheckForInterruption() {
  if (IsStopping() || HandlePendingCommand() || childUIAcceleration_)
    throw ControlAction(ControlAction::kInterruptEvaluation);
}

ControlManager& ControlManager::SetNoWait(bool noWait) {
  noWait_ = noWait;
  return *this;
}

void ControlManager::LoadAccelerateForPendingMessage() {
  std::uint32_t value = 0;
  accelerate_ = ClientSettings::ReadIntSetting(UText("_TVKClient_Resource_AccelerateForPendingMessage"), value, 0,
                                               4294967295u, 0) &&
                value == 1;
}

void ControlManager::SetChildUIAcceleration(bool on) {
  if (childUIAcceleration_ == on) return;
  const ControlHooks& hooks = TheControlHooks();
  if (!on) {
    EmitDebugMessage(UText("Ending childUI acceleration."));
    if (hooks.logAccelerationEnded) hooks.logAccelerationEnded();
    childUIAcceleration_ = false;
    return;
  }
  childUIAcceleration_ = true;
  if (hooks.updateWorkMode) hooks.updateWorkMode();
  EmitDebugMessage(UText("Starting childUI acceleration."));
}

bool ControlManager::EndsWaitEarly() {
  const ControlHooks& hooks = TheControlHooks();
  if (HandlePendingCommand()) return true;
  if (hooks.uiActionPending && hooks.uiActionPending()) return true;
  if (hooks.queryMessagePending && hooks.queryMessagePending()) return true;
  return hooks.waitingFastQueries && hooks.waitingFastQueries() > 0;
}

std::uint32_t ControlManager::WaitForWork(std::uint32_t total, std::uint32_t slice, std::uint32_t mask) {
  if (noWait_) return total;
  const ControlHooks& hooks = TheControlHooks();
  SetChildUIAcceleration(hooks.userActiveWithinMinute && hooks.userActiveWithinMinute());
  const ActivityCodeScope sleeping(1);
  std::uint32_t remaining = total;
  while (remaining != 0 && !IsStopping()) {
    const bool looksEarly = (mask & (accelerate_ ? 1u : 0u)) != 0;
    if (looksEarly && EndsWaitEarly()) break;
    if (!looksEarly && slice != 0 && slice < remaining) {
      // Nothing is looked at between slices: one wait, so that the thread does not wake for
      // nothing. A stop ends it at once, the slice it came in counting as slept.
      const auto start = std::chrono::steady_clock::now();
      if (!Event::Wait(stopEvent_, std::uint64_t{remaining} * 1000)) return 0;
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      const std::uint64_t slept = (static_cast<std::uint64_t>(waited.count()) / slice + 1) * slice;
      remaining -= static_cast<std::uint32_t>(std::min<std::uint64_t>(slept, remaining));
      continue;
    }
    // A slice of 0 would never use the time up: it sleeps the rest at once.
    const std::uint32_t step = slice == 0 || slice > remaining ? remaining : slice;
    Event::Wait(stopEvent_, std::uint64_t{step} * 1000);
    remaining -= step;
  }
  return remaining;
}

std::uint32_t ControlManager::WaitForWorkOrWake(std::uint32_t total, Event& wake) {
  if (noWait_) return total;
  const ControlHooks& hooks = TheControlHooks();
  SetChildUIAcceleration(hooks.userActiveWithinMinute && hooks.userActiveWithinMinute());
  const ActivityCodeScope sleeping(1);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(total);
  constexpr std::chrono::microseconds kSlice(250000);
  while (!IsStopping()) {
    if (accelerate_ && EndsWaitEarly()) break;
    const Clock::time_point now = Clock::now();
    if (now >= end) return 0;
    std::chrono::microseconds left = std::chrono::ceil<std::chrono::microseconds>(end - now);
    if (accelerate_) left = std::min(left, kSlice);
    if (Event::WaitAny2(stopEvent_, wake, static_cast<std::uint64_t>(left.count())) == &wake) break;
  }
  const Clock::time_point now = Clock::now();
  return now >= end ? 0 : static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
}

bool ControlManager::HandlePendingCommand() {
  if (commandPending_.load()) return true;
  const ControlHooks& hooks = TheControlHooks();
  if (!hooks.mailboxHasMessage || !hooks.mailboxHasMessage()) return false;
  ControlCommand taken;
  if (!hooks.mailboxTakeCommand || !hooks.mailboxTakeCommand(taken)) return false;
  command_ = taken;
  if (hooks.noteCommandArrived) hooks.noteCommandArrived();
  ActOnCommand(command_);
  return commandPending_.load();
}

void ControlManager::ActOnCommand(const ControlCommand& command) {
  const ControlHooks& hooks = TheControlHooks();
  switch (command.code) {
    case 0:
      return;
    case CommandCode::kGatherAction:
    case CommandCode::kGatherActionMV: {
      Site* site = ActionSiteOwner::Get();
      if (!site) return;
      const bool multi = command.code == CommandCode::kGatherActionMV;
      const std::uint32_t current = multi ? ManyVersionChecksum(site->manyVersion) : site->currentVersion;
      if (command.first == current) {
        LogLine(std::string(multi ? "GatherActionMV" : "GatherAction") +
            " command received.  Version up to date, gathering skipped.");
        return;
      }
      QueueForMainLoop(command);
      return;
    }
    case CommandCode::kDownloadAvailable: {
      const std::uint64_t id = (std::uint64_t{command.second} << 32) | command.first;
      LogLine("DownloadPing command received (ID=" + std::to_string(id) + ")");
      if (hooks.retryDownloadsWithId) hooks.retryDownloadsWithId(id);
      return;
    }
    case CommandCode::kGatherHash:
    case CommandCode::kGatherHashMV: {
      const bool multi = command.code == CommandCode::kGatherHashMV;
      GatherHashAnswer answer;
      const bool needed =
          hooks.siteNeedsGathering && hooks.siteNeedsGathering(command.first, command.second, multi, answer);
      if (needed) {
        QueueForMainLoop(command);
        return;
      }
      LogLine(std::string(multi ? "GatherHashMV" : "GatherHash") + " command received. " +
          (answer.found ? "Already have site '" + answer.siteName + "' (version " + answer.version + ")"
                        : std::string("No matching site")));
      return;
    }
    case CommandCode::kDownloadCRC:
      LogLine("DownloadCRCPing command received");
      if (hooks.retryDownloadsWithChecksum) hooks.retryDownloadsWithChecksum(command.first);
      return;
    case CommandCode::kWakeFromDeepSleep:
      LogLine("WakeFromDeepSleep command received");
      // The channel set the event when the command came in; taken here, after the sleep it
      // ended or while awake, it must not cut the next sleep short.
      DeepSleepWakeEvent().Reset();
      return;
    case CommandCode::kOmbrelDownload:
      if (hooks.ombrelDownloadCommand) hooks.ombrelDownloadCommand(command.text.AsUText());
      return;
    default:
      QueueForMainLoop(command);
      return;
  }
}

void ControlManager::QueueForMainLoop(const ControlCommand& command) {
  if (auto* port = dynamic_cast<TimingInspectorInterrupterPort*>(InspectorContext::Current())) port->RestartIfRunning();
  polled_.Record(command.code, command.third, command.first, command.second);
  commandPending_.store(true);
  WakeServiceLoop();
}

ControlCommand ControlManager::TakeCommand() {
  if (!HandlePendingCommand()) return ControlCommand();
  commandPending_.store(false);
  LogNewCommandArrived(command_.code, command_.first, command_.second);
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  if (triggers.IsUnregistered() && triggers.RegistrationReason() == 0)
    triggers.SetRegistrationReason(TriggerReason::kServerIsNowUp);
  return command_;
}

void ControlManager::SetVersionFromText(UText text) {
  if (text.Length() != 0) Version::ParseString(text, firstVersion_);
}

void ControlManager::SetSecondVersionFromText(UText text) {
  if (text.Length() != 0)
    Version::ParseString(text, secondVersion_);
  else
    secondVersion_ = VersionComponents();
}

// ---- process-wide answers and flags

bool StopRequestedCallback() { return ControlManager::Instance().IsStopping(); }
bool PeerSharingStopTest() { return ControlManager::Instance().IsStopping(); }
bool QueryReportUploadStopTest() {
  auto interrupted = TheControlHooks().fastEvaluationInterrupted;
  return interrupted && interrupted();
}

void RequestClientReset() { TheResetRequests().client.store(true); }
void RequestStartupReset() { TheResetRequests().startup.store(true); }
bool IsClientResetPending() { return TheResetRequests().client.load() || TheResetRequests().startup.load(); }
bool IsStartupResetPending() { return TheResetRequests().startup.load(); }
void ClearClientResetRequests() {
  TheResetRequests().client.store(false);
  TheResetRequests().startup.store(false);
}

// Each member of the table, by name, and whether it is filled.
void CensusOfControlHooks(SlotCensus& census) {
  static_assert(HoldsOnly<ControlHooks, void*>(19), "a new member of ControlHooks belongs in its census");
  const ControlHooks& hooks = TheControlHooks();
  census.Member("ControlHooks", "noteStopRequested", hooks.noteStopRequested);
  census.Member("ControlHooks", "swapActivityCode", hooks.swapActivityCode);
  census.Member("ControlHooks", "noteCommandArrived", hooks.noteCommandArrived);
  census.Member("ControlHooks", "updateWorkMode", hooks.updateWorkMode);
  census.Member("ControlHooks", "logAccelerationEnded", hooks.logAccelerationEnded);
  census.Member("ControlHooks", "mailboxHasMessage", hooks.mailboxHasMessage);
  census.Member("ControlHooks", "mailboxTakeCommand", hooks.mailboxTakeCommand);
  census.Member("ControlHooks", "uiActionPending", hooks.uiActionPending);
  census.Member("ControlHooks", "queryMessagePending", hooks.queryMessagePending);
  census.Member("ControlHooks", "userActiveWithinMinute", hooks.userActiveWithinMinute);
  census.Member("ControlHooks", "wakeEvent", hooks.wakeEvent);
  census.Member("ControlHooks", "waitingFastQueries", hooks.waitingFastQueries);
  census.Member("ControlHooks", "fastEvaluationInterrupted", hooks.fastEvaluationInterrupted);
  census.Member("ControlHooks", "retryDownloadsWithId", hooks.retryDownloadsWithId);
  census.Member("ControlHooks", "retryDownloadsWithChecksum", hooks.retryDownloadsWithChecksum);
  census.Member("ControlHooks", "siteNeedsGathering", hooks.siteNeedsGathering);
  census.Member("ControlHooks", "ombrelDownloadCommand", hooks.ombrelDownloadCommand);
  census.Member("ControlHooks", "configureListener", hooks.configureListener);
  census.Seam("ControlHooks", "checkLockStateTime");
}
