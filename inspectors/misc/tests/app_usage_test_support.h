// Shared pieces of the application-usage tests: the agent's settings written below the
// settings tests' private root (settings/tests/process_root.h), a fixture /proc tree whose
// processes link to real executables in a temporary folder, a clock the test moves, an
// observer that records, and python's struct module as the second reader of the statistics
// files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inspectors/misc/app_usage_sources.h"
#include "inspectors/misc/app_usage_summary.h"

// A fresh folder for one test, below the usage folder of the process's storage folder.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string At(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& path);

// The four usage settings ("" leaves one out), written as the agent's configuration file:
// the summary on, path mode and application usage off, and the given tracking list.
struct UsageSettings {
  explicit UsageSettings(std::string list) : apps(std::move(list)) {}
  UsageSettings& Summary(std::string text) { summary = std::move(text); return *this; }
  UsageSettings& PathMode() { path = "1"; return *this; }
  UsageSettings& AppUsage() { appUsage = "1"; return *this; }

  std::string apps;
  std::string summary = "1";
  std::string path;
  std::string appUsage;
};
void WriteUsageSettings(const UsageSettings& settings);

// A /proc tree with processes whose "exe" links name executables and whose "stat" and
// "status" records give their names.
class ProcTree {
 public:
  explicit ProcTree(std::string root);
  void Start(std::int64_t pid, const std::string& executable);
  void Stop(std::int64_t pid);
  const std::string& Root() const { return root_; }

 private:
  std::string root_;
};

class TestClock : public AppUsageClock {
 public:
  std::int64_t Now() const override { return now; }
  void Advance(std::int64_t microseconds) { now += microseconds; }
  std::int64_t now = 1700000000LL * 1000000;
};

class CountingBudget : public CpuBudget {
 public:
  void Check() override { ++checks; }
  int checks = 0;
};

class RecordingObserver : public AppUsageObserver {
 public:
  void InstanceEvent(AppUsageInstanceEvent kind, const AppUsageSummary&, std::uint32_t instance, UText, UText path,
                     const ExecutableIdentity&) override;
  void RefreshDone(const AppUsageSummary&) override { ++refreshes; }
  // "start 0 /path", "stop 1 /path", ...
  std::vector<std::string> events;
  int refreshes = 0;
};

// Every record of a statistics file as python's struct module reads it, one line each:
// "run first last seen duration size version path".
std::string PythonRecords(const std::string& path);
