// ProcessTableWatch: the evaluation manager's view of the process table, read through the
// process facts (the system's /proc, or a fixture tree). A scan reports a change when the set
// of running program names differs from the last scan's; the high-priority and trickle
// processes are the first running ones whose names the host's lists give. With both lists
// empty the table is not read.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "agent/core/evaluation_manager.h"

class ProcessFacts;

class ProcessTableWatch : public ProcessWatch {
 public:
  ProcessTableWatch(const ProcessFacts& facts, std::vector<std::string> highPriorityNames,
                    std::vector<std::string> trickleNames);

  bool Refresh() override;
  // New lists count as a change at the next refresh.
  void SetLists(std::vector<std::string> highPriorityNames, std::vector<std::string> trickleNames);
  std::string HighPriorityProcess() override { return FirstRunning(highPriority_); }
  std::string TrickleProcess() override { return FirstRunning(trickle_); }

 private:
  std::string FirstRunning(const std::vector<std::string>& names) const;

  const ProcessFacts& facts_;
  std::vector<std::string> highPriority_, trickle_;
  std::set<std::string> running_;
  bool scanned_ = false;
};

// The agent's watch: the system's process table, with the lists the client settings
// "_TVKClient_Resource_HighPriorityProcesses" and "_TVKClient_Resource_TrickleProcesses" give
// (program names separated by "," or ";"), read again at every refresh.
ProcessWatch& AgentProcessTable();
