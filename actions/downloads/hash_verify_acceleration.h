// HashVerifyAcceleration: while a download step reads files to verify their hashes, the
// evaluation runs in a faster resource mode (the UI mode for the user-interface child, the
// fast-verify mode otherwise) when that mode works a larger share of the time; the step's end
// restores the mode. The guard acts at most once per step.
#pragma once

#include <cstdint>

// The evaluation manager's resource modes as the guard sees them: 0 idle, 1 normal, 2 UI,
// 3 fast hash verification.
class ResourceModeSwitch {
 public:
  virtual ~ResourceModeSwitch() = default;
  virtual std::int32_t CurrentMode() = 0;
  virtual void SwitchTo(std::int32_t mode) = 0;
};

// The evaluation manager's own modes (the agent's current resource mode), which the download
// steps switch.
ResourceModeSwitch& EvaluationResourceModes();

class HashVerifyAcceleration {
 public:
  enum Kind : std::int32_t { ChildUI = 1, FastHashVerify = 2 };

  HashVerifyAcceleration(ResourceModeSwitch& modes, std::int32_t guardKind) : kind(guardKind), modes_(modes) {}

  void Begin();
  void End();

  std::int32_t savedMode = -1;
  std::int32_t kind;

 private:
  ResourceModeSwitch& modes_;
};

// The work share work / (work + sleep) of a mode from its "_TVKClient_Resource_Work*" and
// "_TVKClient_Resource_Sleep*" settings; false when the sum is 0.
bool ResourceModeWorkShare(std::int32_t mode, double& share);
