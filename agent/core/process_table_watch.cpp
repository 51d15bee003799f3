// The process-table watch.
#include "agent/core/process_table_watch.h"

#include "platform/sys/process_facts.h"
#include "settings/subsection_store.h"
#include "settings/settings_roots.h"

ProcessTableWatch::ProcessTableWatch(const ProcessFacts& facts, std::vector<std::string> highPriorityNames,
                                     std::vector<std::string> trickleNames)
    : facts_(facts), highPriority_(std::move(highPriorityNames)), trickle_(std::move(trickleNames)) {}

void ProcessTableWatch::SetLists(std::vector<std::string> highPriorityNames, std::vector<std::string> trickleNames) {
  if (highPriorityNames == highPriority_ && trickleNames == trickle_) return;
  highPriority_ = std::move(highPriorityNames);
  trickle_ = std::move(trickleNames);
  scanned_ = false;
}

bool ProcessTableWatch::Refresh() {
  // With no names to look for, a walk of the whole table could find nothing.
  if (highPriority_.empty() && trickle_.empty()) {
    const bool changed = !scanned_ || !running_.empty();
    scanned_ = true;
    running_.clear();
    return changed;
  }
  std::set<std::string> running;
  // Without names to look for the table tells nothing, and reading it would spend the
  // evaluation's whole processor allowance on a busy host.
  if (highPriority_.empty() && trickle_.empty()) {
    const bool changed = !scanned_;
    scanned_ = true;
    running_.clear();
    return changed;
  }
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

namespace {

std::vector<std::string> NamesSetting(CachedClientSetting& setting) {
  bool exists = false;
  const std::string text = setting.Text(exists);
  std::vector<std::string> names;
  std::string current;
  auto take = [&] {
    const std::size_t first = current.find_first_not_of(" \t");
    if (first != std::string::npos) names.push_back(current.substr(first, current.find_last_not_of(" \t") - first + 1));
    current.clear();
  };
  for (const char c : exists ? text : std::string()) {
    if (c == ',' || c == ';')
      take();
    else
      current += c;
  }
  take();
  return names;
}

class SettingsProcessTable : public ProcessTableWatch {
 public:
  SettingsProcessTable() : ProcessTableWatch(SystemProcessFacts(), {}, {}) {}
  bool Refresh() override {
    SetLists(NamesSetting(highPriority_), NamesSetting(trickle_));
    return ProcessTableWatch::Refresh();
  }

 private:
  // Looked at at each refresh; read again only after the settings change.
  CachedClientSetting highPriority_{"_TVKClient_Resource_HighPriorityProcesses"};
  CachedClientSetting trickle_{"_TVKClient_Resource_TrickleProcesses"};
};

}  // namespace

ProcessWatch& AgentProcessTable() {
  static SettingsProcessTable table;
  return table;
}
