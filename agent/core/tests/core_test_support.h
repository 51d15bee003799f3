// Shared pieces of the agent core tests: one root folder for the whole test process (the
// storage folder's derived locations are fixed once per process), the agent's settings file
// in it, the event and client log files, and children: the test binary started again to run
// one disabled test as a process of its own, with the same root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CoreTests {

// The folder that stands in for "/"; a child finds its parent's through the environment.
const std::string& Root();
// "/var/opt/TVKClient" and its "__TVKData/__Global/Logs" under the root.
std::string StorageFolder();
std::string DataFolder();
std::string LogsFolder();
// Where the event message log goes when the settings turn it on.
std::string EventLogPath();

// A modification time later than every earlier one this process gave the settings file: the
// settings chain reads a file again only when it looks newer.
long NextSettingsStamp();
// Replaces the agent's settings file with these "Client" settings (name, value) and drops
// every cached option; the event message log and the resource settings are read again.
void UseClientSettings(const std::vector<std::pair<std::string, std::string>>& settings);
// The event message log on at `detail`, written to EventLogPath() (which is removed first).
void UseEventLog(unsigned detail, const std::vector<std::pair<std::string, std::string>>& more = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
void RemoveLogs();
// Today's date in the form of `format` for date(1), optionally `offset` such as "11 days ago".
std::string DateText(const std::string& format, const std::string& offset = "");

// Today's "YYYYMMDD.log" in the logs folder.
std::string TodaysLogPath();
// The entries of a client log after its last banner, without their indent; heading lines
// are left out.
std::vector<std::string> LogEntries(const std::string& path);

// What configparser reads from the settings file for one global option, "<absent>" if none.
std::string GlobalOptionInFile(const std::string& name);

// The client log entries of today's file that came after the previous call.
class NewLogEntries {
 public:
  std::vector<std::string> Take();

 private:
  std::size_t seen_ = 0;
};

struct ChildResult {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs the disabled test `name` ("Suite.DISABLED_Case") of this binary with the extra
// environment assignments; `prefix` goes in front of the command (faketime, setpriv).
ChildResult RunChild(const std::string& name, const std::vector<std::string>& environment = {},
                     const std::string& prefix = "");

// The test-wide fixture: an empty logs folder, default settings, the event log off.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace CoreTests
