// The hash-verify acceleration guard (see hash_verify_acceleration.h).
#include "actions/downloads/hash_verify_acceleration.h"

#include "agent/core/evaluation_manager.h"
#include "agent/core/option_groups.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"

namespace {

// The option rows of the four modes: work 9 + 2m, sleep 10 + 2m.
constexpr std::uint32_t kFirstWorkOption = 9;

// Switches to `faster` when the current mode's share is below the faster one's.
bool FasterShare(std::int32_t current, std::int32_t faster) {
  double now = 0;
  double candidate = 0;
  if (!ResourceModeWorkShare(current, now) || !ResourceModeWorkShare(faster, candidate)) return false;
  return now < candidate;
}

class AgentResourceModes final : public ResourceModeSwitch {
 public:
  std::int32_t CurrentMode() override { return static_cast<std::int32_t>(ClientSettings::GetResourceMode()); }
  // The evaluation manager records the mode and gives its throttles the mode's work and sleep.
  void SwitchTo(std::int32_t mode) override {
    EvaluationManager& evaluation = EvaluationManager::Instance();
    switch (mode) {
      case 0: evaluation.SetIdleTiming(); break;
      case 1: evaluation.SetNormalTiming(); break;
      case 2: evaluation.SetUITiming(); break;
      case 3: evaluation.EnterFastHashVerifyMode(); break;
      default: break;
    }
  }
};

}  // namespace

ResourceModeSwitch& EvaluationResourceModes() {
  static AgentResourceModes modes;
  return modes;
}

bool ResourceModeWorkShare(std::int32_t mode, double& share) {
  if (mode < 0 || mode > 3) return false;
  const std::uint32_t row = kFirstWorkOption + 2 * static_cast<std::uint32_t>(mode);
  const double work = GetUIntClientOption(row);
  const double sleep = GetUIntClientOption(row + 1);
  if (work + sleep == 0) return false;
  share = work / (work + sleep);
  return true;
}

void HashVerifyAcceleration::Begin() {
  if (savedMode != -1) return;
  const std::int32_t mode = modes_.CurrentMode();
  savedMode = mode;
  if (kind == ChildUI) {
    if (mode != 0 && !(mode == 1 && FasterShare(1, 2))) return;
    modes_.SwitchTo(2);
    EmitDebugMessage(UText("SSA - Starting childUI acceleration for hash verify."));
  } else if (kind == FastHashVerify) {
    if (mode != 0 && !((mode == 1 || mode == 2) && FasterShare(mode, 3))) return;
    modes_.SwitchTo(3);
    EmitDebugMessage(UText("Fast Verify Hash - Starting acceleration for hash verify."));
  }
}

void HashVerifyAcceleration::End() {
  if (savedMode == -1) return;
  if (modes_.CurrentMode() == savedMode) return;
  modes_.SwitchTo(savedMode == 1 ? 1 : 0);
  EmitDebugMessage(UText("Ending childUI acceleration for hash verify."));
}
