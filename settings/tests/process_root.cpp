#include "settings/tests/process_root.h"

#include <cstdlib>
#include <filesystem>

#include "platform/files/storage_locations.h"
#include "settings/subsection_store.h"
#include "settings/tests/settings_test_support.h"

namespace {

struct Root {
  Root() {
    char name[] = "/tmp/tvk_settings_root_XXXXXX";
    path = ::mkdtemp(name) ? name : "";
    ::setenv("TVK_ROOT", path.c_str(), 1);
    // As the agent's start-up sets it before anything derives a stored location from it.
    StorageLocations::SetStorageLocation(FileLocation(path + "/var/opt/TVKClient"));
  }
  ~Root() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

Root& TheRoot() {
  static Root root;
  return root;
}

// Set before main, so that no process-wide settings object sees the real root.
const bool rootSet = (TheRoot(), true);

}  // namespace

const std::string& ProcessRoot() { return TheRoot().path; }

void ResetAgentConfiguration(const std::string& text) {
  const std::string path = ProcessRoot() + "/var/opt/TVKClient/tvkclient.config";
  // A setting of no meaning first, so that the chain forgets what it held: a file merely
  // emptied keeps the agent's own GlobalOptions.
  WriteFileStamped(path, "[Software\\Vantor\\MastrelClient\\Reset]\nvalue = 1\n");
  RefreshSettingsFiles();
  WriteFileStamped(path, text);
  RefreshSettingsFiles();
}

std::string AgentConfigurationText() { return ReadWhole(ProcessRoot() + "/var/opt/TVKClient/tvkclient.config"); }
