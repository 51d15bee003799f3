#include "agent/core/tests/core_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/startup_folders.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/main_thread.h"
#include "settings/client_option_table.h"
#include "settings/subsection_store.h"
#include "testsupport/peer.h"
#include "testsupport/reachable_program.h"

namespace CoreTests {

namespace {

struct TestRoot {
  TestRoot() {
    if (const char* inherited = std::getenv("TVK_CORE_TEST_ROOT")) {
      path = inherited;
      owner = false;
    } else {
      char name[] = "/tmp/tvk_core_XXXXXX";
      path = ::mkdtemp(name) ? name : "";
      ::setenv("TVK_CORE_TEST_ROOT", path.c_str(), 1);
    }
    ::setenv("TVK_ROOT", path.c_str(), 1);
  }
  ~TestRoot() {
    if (!owner) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
  bool owner = true;
};

TestRoot& TheRoot() {
  static TestRoot root;
  return root;
}

// Before main: nothing may see the real root.
const bool rootSet = (TheRoot(), true);

std::string SettingsFile() { return StorageFolder() + "/tvkclient.config"; }

std::string TestBinary() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

const std::string& Root() { return TheRoot().path; }
std::string StorageFolder() { return Root() + "/var/opt/TVKClient"; }
std::string DataFolder() { return StorageFolder() + "/__TVKData"; }
std::string LogsFolder() { return DataFolder() + "/__Global/Logs"; }
std::string EventLogPath() { return Root() + "/events/emsg.log"; }

long NextSettingsStamp() {
  static long stamp = 1900000000;
  return stamp++;
}

void UseClientSettings(const std::vector<std::pair<std::string, std::string>>& settings) {
  const long stamp = NextSettingsStamp();
  std::string text;
  for (const auto& [name, value] : settings)
    text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
  WriteFile(SettingsFile(), text);
  // A later modification time each time, so the settings chain always reads it again.
  struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ::utimensat(AT_FDCWD, SettingsFile().c_str(), times, 0);
  RefreshSettingsFiles();
  EnsureClientOptionTables().InvalidateAll();
  ConfigureEventMessageLog();
  ClientSettings::LoadResourceSettings();
}

void UseEventLog(unsigned detail, const std::vector<std::pair<std::string, std::string>>& more) {
  std::filesystem::remove_all(Root() + "/events");
  std::filesystem::create_directories(Root() + "/events");
  std::vector<std::pair<std::string, std::string>> settings = {{"_TVKClient_EMsg_Detail", std::to_string(detail)},
                                                               {"_TVKClient_EMsg_File", EventLogPath()}};
  settings.insert(settings.end(), more.begin(), more.end());
  UseClientSettings(settings);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }

void RemoveLogs() {
  // The process's log would go on writing into the file removed here.
  Log::Instance().Close();
  std::error_code ignored;
  std::filesystem::remove_all(LogsFolder(), ignored);
  std::filesystem::create_directories(LogsFolder());
}

std::string DateText(const std::string& format, const std::string& offset) {
  const std::string when = offset.empty() ? "" : " -d '" + offset + "'";
  return TestPeer::TrimTrailingNewlines(TestPeer::Run("LC_ALL=C date" + when + " '+" + format + "'"));
}

std::string TodaysLogPath() { return LogsFolder() + "/" + DateText("%Y%m%d") + ".log"; }

std::vector<std::string> LogEntries(const std::string& path) {
  const std::string text = ReadFile(path);
  const std::string stars(44, '*');
  const std::size_t last = text.rfind(stars + "\n");
  std::istringstream in(last == std::string::npos ? text : text.substr(last + stars.size() + 1));
  std::vector<std::string> entries;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("   ", 0) == 0) entries.push_back(line.substr(3));
  return entries;
}

std::string GlobalOptionInFile(const std::string& name) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import configparser,sys\n"
      "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "s='Software\\\\\\\\Vantor\\\\\\\\MastrelClient\\\\\\\\GlobalOptions'\n"
      "print(c.get(s,sys.argv[2]) if c.has_option(s,sys.argv[2]) else '<absent>')\" '" +
      SettingsFile() + "' '" + name + "'"));
}

std::vector<std::string> NewLogEntries::Take() {
  std::vector<std::string> all = LogEntries(TodaysLogPath());
  std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
  seen_ = all.size();
  return fresh;
}

ChildResult RunChild(const std::string& name, const std::vector<std::string>& environment, const std::string& prefix) {
  ChildResult result;
  const std::string errFile = Root() + "/child.err";
  std::string command = prefix + " env";
  for (const std::string& assignment : environment) command += " '" + assignment + "'";
  // A child run as another user may not reach the build folder: it runs a copy.
  const std::string binary = prefix.empty() ? TestBinary() : TestPeer::ReachableProgram(TestBinary());
  command += " '" + binary + "' --gtest_also_run_disabled_tests --gtest_filter='" + name + "' 2>'" + errFile + "'";
  result.out = TestPeer::Run(command, &result.status);
  result.err = ReadFile(errFile);
  std::filesystem::remove(errFile);
  return result;
}

void CoreTest::SetUp() {
  AssertMainThread();
  // An action run by an earlier test of the process may have left it in a folder since removed.
  if (::chdir(Root().c_str()) != 0) FAIL() << "cannot enter " << Root();
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  RemoveLogs();
  UseClientSettings({});
}

}  // namespace CoreTests
