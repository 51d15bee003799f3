// The census of what an agent left behind: every path below its storage, common and installed
// folders that no row of the inventory names. A test that lived the agent through a feature
// asserts it is empty.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "agent/tests/agent_process.h"
#include "platform/files/stored_inventory.h"

namespace AgentTests {

// One path a line, each with its full name; empty when every path has its row.
inline std::string PathsWithoutARow(const AgentRoot& root) {
  namespace fs = std::filesystem;
  const struct {
    std::string folder;
    StoredBase base;
  } bases[] = {{root.StorageFolder(), StoredBase::Storage},
               {root.Path() + "/var/opt/TVKCommon", StoredBase::Common},
               {root.Path() + "/etc/opt/TVKClient", StoredBase::Installed}};
  std::string unnamed;
  for (const auto& [folder, base] : bases) {
    std::error_code error;
    for (auto at = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         at != fs::recursive_directory_iterator(); at.increment(error)) {
      const std::string relative = at->path().string().substr(folder.size() + 1);
      if (!StoredInventory::RowOf(base, relative)) unnamed += "  " + at->path().string() + "\n";
    }
  }
  return unnamed;
}

}  // namespace AgentTests
