// The process-contract calls around starting an action's script: the script runs in a new
// contract that the agent then abandons, so that stopping the agent leaves it running. This
// platform has no contracts: activation gives -1 (start without one) and the rest does
// nothing. Tests install a layer that records the calls.
#pragma once

class ProcessContracts {
 public:
  // The template descriptor, or -1 when the child starts without a new contract.
  virtual int ActivateTemplate() = 0;
  // In both processes after the fork; async-signal-safe in the child.
  virtual void CloseTemplate(int descriptor) = 0;
  virtual void AbandonLatest() = 0;

  static ProcessContracts& Installed();
  // Null puts the platform's own back.
  static void Install(ProcessContracts* contracts);

 protected:
  ~ProcessContracts() = default;
};
