// Restarting or shutting down the computer for an action. A request is recorded, the running
// scan finishes, and then the restart-only state sends a last report and runs the system's
// shutdown command, again every 90 seconds, asking a present user anew instead, or giving up
// after the configured number of forced attempts (the action then waits for a restart that
// comes some other way), until the boot time shows that the computer restarted. The shutdown command goes through a small layer that tests replace with a recorder.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class SlotCensus;

struct ServiceRunState;

// Action-script command ids of the two requests.
namespace RestartCommand {
inline constexpr std::int32_t kRestart = 28;
inline constexpr std::int32_t kShutdown = 29;
}  // namespace RestartCommand

// The system's shutdown command as built: what it asks for and its full command line.
struct ShutdownCommand {
  bool restart = true;
  std::uint32_t graceSeconds = 60;
  std::string title;
  // "/usr/sbin/shutdown -y -g<grace> -i 6 \"<title>\"" (-i 5 for a shutdown).
  std::string CommandLine() const;
};

// Runs a shutdown command; its result is not examined.
class ShutdownCommandLayer {
 public:
  virtual ~ShutdownCommandLayer() = default;
  virtual void Run(const ShutdownCommand& command) = 0;
};
// This system's form: "shutdown -r" or "-P" "+<minutes>" (the grace period rounded up) and the
// title, without a shell.
class SystemShutdownCommand final : public ShutdownCommandLayer {
 public:
  void Run(const ShutdownCommand& command) override;
};
// The layer in use (the system's unless replaced); null restores the system's.
void SetShutdownCommandLayer(ShutdownCommandLayer* layer);
ShutdownCommandLayer& TheShutdownCommandLayer();

// The request's fields; all clear at start except the final report, which is pending.
struct ComputerRestartRequest {
  bool restartRequested = false;
  std::int32_t restartCommand = 0;
  std::uint64_t restartActionId = 0;
  bool restartForced = false;
  std::int64_t lastRestartAttempt = 0;
  std::uint32_t forcedRestartCount = 0;
  bool restartDelayGiven = false;
  std::uint32_t restartDelaySeconds = 0;
  bool finalReportPending = true;
};
ComputerRestartRequest& TheRestartRequest();

// What the restart-only step needs of the parts above the action manager; null fields answer
// as if there were nothing to do (no report, every action id valid, nothing evaluated).
struct RestartHooks {
  void (*requestImmediateReport)() = nullptr;
  void (*runReport)(ServiceRunState& state) = nullptr;
  // Whether the last enabled item with this action id, in a site whose actions are enabled, has
  // item flags 0x100 and 0x1000.
  bool (*actionIdValid)(std::uint64_t actionId) = nullptr;
  // Evaluates the action again so that its user is asked anew about the restart.
  void (*askAgain)(std::uint64_t actionId, std::int32_t command) = nullptr;
  // The forced attempts reached their limit: the action no longer asks for its command (the
  // scan would register it again at once) and keeps waiting for the restart.
  void (*abandoned)(std::uint64_t actionId) = nullptr;
  // Test seams. Local time in microseconds; null is the system clock.
  std::int64_t (*now)() = nullptr;
  // Test seam: where the state's lines go besides the client log (nothing when null).
  void (*echo)(const std::string& line) = nullptr;
};
RestartHooks& TheRestartHooks();
// The table's members, each by name with whether it is filled.
void CensusOfRestartHooks(SlotCensus& census);

// The user's OK to a restart or shutdown request: ignored while a restart is already requested,
// otherwise recorded for the end of the scan.
void RegisterAnsweredRestart(std::int32_t command, std::uint64_t actionId, bool forced);
// A completed action's request, registered at once (the restart-only state is switched on); an
// answered request still waiting for the end of a scan is taken up in it.
void RegisterCompletedActionRestart(std::int32_t command, std::uint64_t topActionId, bool forced);
// The end of a scan with a request recorded: false (try again at the next scan's end) while an
// action the user answered OK is still unconstrained in the list; else the restart-only state
// is switched on and the boot time recorded unless a restart is already marked.
bool EnterRestartOnlyAtScanEnd(bool answeredActionUnfinished);
// Records the current boot time as the restart marker.
void RecordRestartMarker();
// One call of the work step while the restart-only state is on.
void RunRestartOnlyStep(ServiceRunState& state);
