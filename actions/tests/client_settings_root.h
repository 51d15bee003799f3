// The settings of the test process: the settings file chain is fixed at its first use, so
// every test that reads or writes settings shares one temporary root, whose agent settings
// file each test replaces, and reads the results back from that file with python3.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "agent/core/event_message_log.h"
#include "agent/core/tests/core_test_support.h"
#include "settings/client_option_table.h"
#include "settings/subsection_store.h"

namespace client_settings_root {

inline const std::string& SettingsRoot() {
  // The name outlives every static object, so that the folder can go when the process ends.
  static char name[] = "/tmp/tvk_action_settings_XXXXXX";
  static const std::string root = [] {
    // Beside the agent core's tests, the process has one root already: share it, since the
    // settings files and storage folders are fixed at their first use.
    if (const char* core = std::getenv("TVK_CORE_TEST_ROOT")) {
      name[0] = '\0';
      return std::string(core);
    }
    std::string made = ::mkdtemp(name) ? name : "";
    std::atexit([] {
      std::error_code ignored;
      if (name[0]) std::filesystem::remove_all(name, ignored);
    });
    return made;
  }();
  return root;
}

inline std::string EventLog() { return SettingsRoot() + "/events.log"; }
inline std::string AgentSettingsFile() { return SettingsRoot() + "/var/opt/TVKClient/tvkclient.config"; }

// The agent's settings file with these "Client" settings, the event log on at `detail`, and
// `more` (further sections) after them, read afresh.
inline void UseClientSettings(const std::vector<std::pair<std::string, std::string>>& more,
                              const std::string& detail = "2", const std::string& sections = "") {
  const long stamp = CoreTests::NextSettingsStamp();
  std::vector<std::pair<std::string, std::string>> settings = {{"_TVKClient_EMsg_Detail", detail},
                                                               {"_TVKClient_EMsg_File", EventLog()}};
  settings.insert(settings.end(), more.begin(), more.end());
  std::string text;
  for (const auto& [name, value] : settings)
    text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
  text += sections;
  const std::string file = AgentSettingsFile();
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  RefreshSettingsFiles();
  EnsureClientOptionTables().InvalidateAll();
  ConfigureEventMessageLog();
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace client_settings_root
