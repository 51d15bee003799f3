// The process-table watch.
#include "agent/core/process_table_watch.h"

#include "platform/sys/process_facts.h"

ProcessTableWatch::ProcessTableWatch(const ProcessFacts& facts, std::vector<std::string> highPriorityNames,
                                     std::vector<std::string> trickleNames)
    : facts_(facts), highPriority_(std::move(highPriorityNames)), trickle_(std::move(trickleNames)) {}

bool ProcessTableWatch::Refresh() {
  std::set<std::string> running;
  for (const std::int64_t pid : facts_.ProcessIds()) {
    ProcessRecord record;
    // A process that ended during the scan is simply not running.
    if (facts_.ReadProcess(pid, record) && record.state != 'Z') running.insert(record.name);
  }
  const bool changed = !scanned_ || running != running_;
  scanned_ = true;
  running_ = std::move(running);
  return changed;
}

std::string ProcessTableWatch::FirstRunning(const std::vector<std::string>& names) const {
  for (const std::string& name : names)
    if (running_.count(name)) return name;
  return std::string();
}
