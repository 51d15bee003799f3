// The command switch: once per pass the service loop takes at most one command (the control
// manager's waiting command first, then the commands polled from the relay) and carries it
// out. A gather command does not wait for its gathering: it leaves the deferred command,
// which the end of the evaluation cycle that the gather started completes.
#pragma once

#include "agent/core/control_manager.h"

class MeasureLogger;

class CommandSwitch {
 public:
  // `measureLog` hears the reports the commands run, as the loop's own reports do.
  explicit CommandSwitch(MeasureLogger* measureLog = nullptr) : measureLog_(measureLog) {}

  // The next command of either source, or one with code 0.
  static ControlCommand TakeNext();

  void Run(const ControlCommand& command);
  // The end-of-cycle completion: the report and the restart for 0, 2 and 9, the forced
  // refresh's report for 4.
  void CompleteDeferred();
  std::uint32_t Deferred() const { return deferred_.code; }
  bool HasDeferred() const { return deferred_.code != 0; }

 private:
  void Gather(const ControlCommand& command, bool multiVersion, const char* name);
  void ForceRefresh(const ControlCommand& command, bool multiVersion, const char* name);
  void GatherHash(const ControlCommand& command, bool multiVersion, const char* name);
  void Defer(std::uint32_t code) { deferred_ = ControlCommand(); deferred_.code = code; }
  void ClearDeferred() { deferred_ = ControlCommand(); }

  ControlCommand deferred_;
  MeasureLogger* measureLog_ = nullptr;
};
