// ControlManager: the agent's one stop-and-wake object. Anything (any thread, and the
// SIGTERM/SIGINT handler) asks the service loop to stop with a numbered reason; the loop and
// the evaluator sleep through it in slices that a stop ends at once; and the control commands
// the UI channel's mailbox receives from the relay are sorted here into those acted on at once
// and the one handed to the service loop. It is also the inner port of the evaluator's timing
// port. The parts of the agent that feed it and that it tells (the evaluation manager, the
// mailbox, the fast queries, the action entries, the gather state, peer sharing) reach it
// through ControlHooks, whose defaults answer as if those parts had nothing to say.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <thread>

#include "data/versions/many_version.h"
#include "platform/net/ip_address.h"
#include "platform/threads/event.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/deferred_action.h"
#include "relevance/types/version.h"
#include "text/strings/auto_ustring.h"

class SlotCensus;

// The text of a stop reason (1 to 36); "No reason specified" for any other code.
const char* StopReasonText(std::int32_t code);

// Stop reasons the agent's own code passes.
namespace StopReason {
inline constexpr std::int32_t kUnexpectedError = 7;
inline constexpr std::int32_t kStopWhileSleeping = 9;
inline constexpr std::int32_t kExitActionWhileEvaluating = 11;
inline constexpr std::int32_t kErrorWhileEvaluating = 12;
inline constexpr std::int32_t kServiceManagerStop = 15;
inline constexpr std::int32_t kServiceManagerShutdown = 16;
inline constexpr std::int32_t kTopLevelError = 27;
}  // namespace StopReason

// The client command codes this object tells apart.
namespace CommandCode {
inline constexpr std::uint32_t kGatherAction = 2;
inline constexpr std::uint32_t kForceRefresh = 4;
inline constexpr std::uint32_t kRegister = 7;
inline constexpr std::uint32_t kDownloadAvailable = 8;
inline constexpr std::uint32_t kGatherHash = 9;
inline constexpr std::uint32_t kResendReport = 12;
inline constexpr std::uint32_t kGatherActionMV = 13;
inline constexpr std::uint32_t kForceRefreshMV = 14;
inline constexpr std::uint32_t kGatherHashMV = 16;
inline constexpr std::uint32_t kDownloadCRC = 21;
inline constexpr std::uint32_t kWakeFromDeepSleep = 22;
inline constexpr std::uint32_t kOmbrelDownload = 30;
}  // namespace CommandCode

// The control manager's gather requests, by index.
namespace GatherRequest {
inline constexpr int kAllSites = 0;
inline constexpr int kActionSite = 1;
inline constexpr int kMailboxSite = 2;
inline constexpr int kForcedPass = 3;
}  // namespace GatherRequest

// One control command as the mailbox gives it and the service loop takes it.
struct ControlCommand {
  static constexpr std::size_t kBlockSize = 384;

  std::uint32_t code = 0;
  std::uint32_t first = 0, second = 0, third = 0;
  AutoUString<UTF8> text;
  // Filled by the mailbox and carried unread.
  std::uint8_t block[kBlockSize] = {};
};

// What the gather state answers about a site hash.
struct GatherHashAnswer {
  bool found = false;
  std::string siteName;
  std::string version;
};

// The calls into the parts of the agent built on top of this one. Each part sets its own
// fields once at start-up (main thread); a null field answers with the default noted.
struct ControlHooks {
  // Evaluation manager: the stop notification (nothing), the activity code swap (the code
  // given back as the previous one is 0), the command-arrival note (nothing).
  // Read by the signal watcher's thread: set and read it through std::atomic_ref.
  void (*noteStopRequested)() = nullptr;
  std::uint32_t (*swapActivityCode)(std::uint32_t code) = nullptr;
  void (*noteCommandArrived)() = nullptr;
  // Child-UI acceleration: the evaluation manager's work-mode decision when it starts, the
  // action history's "Resuming normal ... processing" lines when it ends (nothing).
  void (*updateWorkMode)() = nullptr;
  void (*logAccelerationEnded)() = nullptr;
  // UI channel: whether the mailbox holds a message (no); take the next message into the
  // record, true when a command was taken (none); a pending UI action or query message (no);
  // user activity within the last minute (no); the UI channel's wake event, which its threads
  // set for a WakeFromDeepSleep command and for the user's activity (a private one).
  bool (*mailboxHasMessage)() = nullptr;
  bool (*mailboxTakeCommand)(ControlCommand& command) = nullptr;
  bool (*uiActionPending)() = nullptr;
  bool (*queryMessagePending)() = nullptr;
  bool (*userActiveWithinMinute)() = nullptr;
  Event& (*wakeEvent)() = nullptr;
  // Fast queries: the number waiting (0), and whether the evaluation is interrupted (no).
  std::uint32_t (*waitingFastQueries)() = nullptr;
  bool (*fastEvaluationInterrupted)() = nullptr;
  // Action entries waiting for a download id or a download checksum retry at once (nothing).
  void (*retryDownloadsWithId)(std::uint64_t id) = nullptr;
  void (*retryDownloadsWithChecksum)(std::uint32_t checksum) = nullptr;
  // Gather state: whether the site with this hash needs gathering (no, no site matches).
  bool (*siteNeedsGathering)(std::uint32_t first, std::uint32_t second, bool multiVersion,
                             GatherHashAnswer& answer) = nullptr;
  // Peer sharing's download command (nothing).
  void (*ombrelDownloadCommand)(UText text) = nullptr;
  // The listener reconfiguration after a registration change (nothing).
  void (*configureListener)() = nullptr;
  // The lock-state check of the client settings with the apparent server time. No step says
  // what the check changes, so the agent leaves it empty: a clock correction touches no lock.
  void (*checkLockStateTime)(std::int64_t apparentServerTime) = nullptr;
};
ControlHooks& TheControlHooks();
// The table's members, each by name with whether it is filled.
void CensusOfControlHooks(SlotCensus& census);

// The evaluation manager's activity code for a scope (waits and dozes: 1), the previous one
// again however the scope ends.
class ActivityCodeScope {
 public:
  explicit ActivityCodeScope(std::uint32_t code);
  ~ActivityCodeScope();
  ActivityCodeScope(const ActivityCodeScope&) = delete;
  ActivityCodeScope& operator=(const ActivityCodeScope&) = delete;

 private:
  std::uint32_t previous_ = 0;
};

// The UI channel's wake event, which ends a deep sleep: the channel's own threads set it, for a
// WakeFromDeepSleep command as it comes in and for the user's activity, since the main thread
// is the one asleep. Without the hook, an event of the control manager's own.
Event& DeepSleepWakeEvent();

// Commands obtained by polling the relay, drained by the service loop when the mailbox gave
// none. A mailbox command of the same kind clears the polled one. Main thread only.
class PolledCommands {
 public:
  struct GatherRequest {
    AutoUString<UTF8> siteUrl;
    std::uint32_t version = 0;
    bool multiVersion = false;
  };

  static PolledCommands& Instance();

  PolledCommands& Record(std::uint32_t code, std::uint32_t value, std::uint32_t first, std::uint32_t second);
  // The polled commands, as polling finds them.
  void RequestRegister(std::uint32_t value);
  void RequestForceRefresh(std::uint32_t version, std::uint32_t argument, bool multiVersion);
  void RequestResendReport(std::uint32_t value, std::uint32_t first, std::uint32_t second);
  void RequestGather(UText siteUrl, std::uint32_t version, bool multiVersion);
  // Register, force refresh, resend report, then the gather requests in order; code 0 when
  // none is left. A gather request names its site by the complemented checksum of the URL
  // of the first loaded site with that URL (ignoring case); none such gives code 0.
  ControlCommand Next();

  std::uint32_t GatherRequestCount() const { return static_cast<std::uint32_t>(gathers_.size()); }
  // The stored values a poll compares its answer with.
  std::uint32_t RegisterValue() const { return registerValue_; }
  std::uint32_t ForceRefreshVersion() const { return forceRefreshVersion_; }
  std::uint32_t ResendReportValue() const { return resendReport_[0]; }
  // The waiting gather request for this URL (byte for byte), or null.
  GatherRequest* FindGather(UText siteUrl);

 private:
  std::list<GatherRequest> gathers_;
  std::uint32_t registerValue_ = 0;
  std::uint32_t forceRefreshVersion_ = 0, forceRefreshArgument_ = 0;
  std::uint32_t resendReport_[3] = {};
  bool registerPending_ = false, forceRefreshPending_ = false, forceRefreshMultiVersion_ = false,
       resendReportPending_ = false;
};

// The complemented CRC-32 of the system over a text.
std::uint32_t ComplementedChecksum(UText text);
// The same over a multi-version number's components up to the last non-zero one.
std::uint32_t ManyVersionChecksum(const ManyVersion& version);

class ControlManager final : public TimingInspectorInterrupterPortHelper {
 public:
  // The process's manager; made on first use, when it also becomes the agent's stop query
  // and starts reading the resource settings' accelerate flag.
  static ControlManager& Instance();

  explicit ControlManager(PolledCommands& polled = PolledCommands::Instance());
  ~ControlManager() override;
  ControlManager(const ControlManager&) = delete;
  ControlManager& operator=(const ControlManager&) = delete;

  // Any thread. The first non-zero reason stays; the evaluation manager is told and the stop
  // event is set.
  ControlManager& RequestStop(std::int32_t reason);
  // The signal handler's form: only atomic stores and a write to the watcher's descriptor;
  // the watcher thread tells the evaluation manager and sets the stop event.
  void RequestStopFromSignal(std::int32_t reason) noexcept;
  bool IsStopping() const { return stopRequested_.load(); }
  bool KeepRunning() const { return !IsStopping(); }
  // The recorded code; 15 and 16 read as 0.
  std::int32_t GetStopReason() const;
  const char* GetStopReasonText() const { return StopReasonText(stopReason_.load()); }
  // Set by every stop request; the UI channel, client API and plug-in threads poll it.
  bool IsStoppingByteSet() const { return stoppingByte_.load(); }
  // Set once a stop was requested; the deep sleep waits on it.
  Event& StopEvent() { return stopEvent_; }

  // The milliseconds not slept. The wait ends early on a stop, and, when the mask and the
  // accelerate flag both allow it, on a pending command, UI message or fast query.
  std::uint32_t WaitForWork(std::uint32_t total, std::uint32_t slice, std::uint32_t mask);
  // WaitForWork with mask 1 and 250 ms slices that `wake` also ends, at once and in one wait
  // unless the accelerate flag asks for the early looks between slices.
  std::uint32_t WaitForWorkOrWake(std::uint32_t total, Event& wake);
  // Takes a mailbox message when none is pending and acts on it; true when a command waits
  // for the service loop.
  bool HandlePendingCommand();
  // The waiting command, or one with code 0.
  ControlCommand TakeCommand();
  ControlManager& SetNoWait(bool noWait);
  // ControlAction with code 10 on a stop, a pending command or child-UI acceleration.
  void CheckForInterruption();

  // The timing port's inner port.
  std::uint32_t Sleep(std::uint32_t milliseconds) override { return WaitForWork(milliseconds, 250, 1); }
  bool IsInterruptRequested() override { return IsStopping(); }
  void ThrowIfInterruptRequested() override { CheckForInterruption(); }
  [[noreturn]] void Interrupt() override;

  // "_TVKClient_Resource_AccelerateForPendingMessage": 1 is on, anything else off.
  void LoadAccelerateForPendingMessage();
  void SetAccelerateForPendingMessage(bool on) { accelerate_ = on; }
  bool IsCommandPending() const { return commandPending_.load(); }
  // The listener reconfiguration drops a waiting command.
  void ClearCommandPending() { commandPending_.store(false); }

  // Child-UI acceleration: on while the user works with the agent's UI.
  void SetChildUIAcceleration(bool on);
  bool IsChildUIAccelerated() const { return childUIAcceleration_; }

  // Gather requests served by the loop's gather phase: all sites (0), the action site (1), the
  // mailbox site (2), a forced pass (3).
  std::atomic<bool> gatherRequests[4]{};
  // Set by action commands for the service loop: [0] gathering enabled, [1] a site subscribed.
  std::atomic<std::uint8_t> commandFlags[2]{};
  // Set when the server suspects a rollback and asks for a site gather and report refresh.
  std::atomic<bool> refreshRequested{false};

  // Set when the cloud instance metadata should be read again; the cloud context clears it.
  std::atomic<bool> cloudRefresh{false};

  // The masthead's two versions; an empty text leaves the first as it is and sets the
  // second to 0.0.0.0.
  void SetVersionFromText(UText text);
  void SetSecondVersionFromText(UText text);
  const VersionComponents& FirstVersion() const { return firstVersion_; }
  const VersionComponents& SecondVersion() const { return secondVersion_; }

  // The agent's address toward its relay.
  void SetLocalAddressRecord(const IPAddress& address) { localAddress_ = address; }
  const IPAddress& LocalAddressRecord() const { return localAddress_; }

  // Why the agent wakes first after its start-up (site initialisation 15, client reset 14 or
  // 16): the first code stays.
  void SetInitialWakeReason(std::int32_t code) {
    std::int32_t none = 0;
    initialWakeReason_.compare_exchange_strong(none, code);
  }
  std::int32_t InitialWakeReason() const { return initialWakeReason_.load(); }

  // The tunnel redirection of the settings: kept, and valid, only with both ports non-zero.
  struct TunnelRedirection {
    std::uint32_t sourcePort = 0;
    std::uint32_t destinationPort = 0;
    bool valid = false;
  };
  void SetTunnelRedirectionPorts(std::uint32_t sourcePort, std::uint32_t destinationPort) {
    const bool valid = sourcePort != 0 && destinationPort != 0;
    tunnelRedirection_ = valid ? TunnelRedirection{sourcePort, destinationPort, true} : TunnelRedirection{};
  }
  const TunnelRedirection& GetTunnelRedirection() const { return tunnelRedirection_; }

  // SIGTERM and SIGINT request a stop with reason 15 through this manager.
  void InstallStopSignalHandlers();

 private:
  void QueueForMainLoop(const ControlCommand& command);
  bool EndsWaitEarly();
  void ActOnCommand(const ControlCommand& command);
  void StartWatcher();
  void WatchSignals();
  void NotifyStop();

  PolledCommands& polled_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::int32_t> stopReason_{0};
  std::atomic<bool> stoppingByte_{false};
  std::atomic<bool> commandPending_{false};
  std::atomic<std::int32_t> initialWakeReason_{0};
  bool childUIAcceleration_ = false;
  bool accelerate_ = false;
  bool noWait_ = false;
  ControlCommand command_;
  VersionComponents firstVersion_;
  VersionComponents secondVersion_;
  IPAddress localAddress_ = IPAddress::V4(0, 0, 0, 0);
  TunnelRedirection tunnelRedirection_;
  Event stopEvent_;
  // The signal path: the handler writes here and the watcher thread reads.
  int wakeDescriptor_ = -1;
  std::atomic<bool> watcherQuit_{false};
  std::thread watcher_;
};

// Process-wide answers over the one manager, as plain function pointers for blocking reads
// and transfers.
bool StopRequestedCallback();
bool PeerSharingStopTest();
// The fast evaluation's own interruption; the manager is not asked.
bool QueryReportUploadStopTest();

// The reset requests: one by the client (computer id reset or changed, epoch change), one by
// site initialisation; both cleared by the client reset.
void RequestClientReset();
void RequestStartupReset();
bool IsClientResetPending();
bool IsStartupResetPending();
void ClearClientResetRequests();
