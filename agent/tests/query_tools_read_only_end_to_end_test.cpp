// The query tools only read the agent's storage: after the agent has gathered and stopped, a
// file stands where a site's folder belongs, and evalq, asked by hand or started as the agent's
// query child, leaves every entry of the storage folder as it was: names, kinds, sizes and
// modification times. The agent's own next start is what sets the file aside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::WriteFile;

// Every entry below `folder`, links not followed: its kind, size and modification time.
std::map<std::string, std::string> Listing(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status {};
    if (::lstat(entry.path().c_str(), &status) != 0) continue;
    entries[entry.path().string()] = std::to_string(status.st_mode & S_IFMT) + " " + std::to_string(status.st_size) +
                                     " " + std::to_string(status.st_mtim.tv_sec) + "." +
                                     std::to_string(status.st_mtim.tv_nsec);
  }
  return entries;
}

std::string Describe(const std::map<std::string, std::string>& listing) {
  std::string text;
  for (const auto& [path, facts] : listing) text += path + " " + facts + "\n";
  return text;
}

class QueryToolsReadOnlyEndToEnd : public AgentEndToEndBase {};

TEST_F(QueryToolsReadOnlyEndToEnd, EvalqLeavesAFileWhereASiteFolderBelongsAlone) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 900, "#!/bin/sh\nexit 0\n")));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::vector<std::string> questions = {"number of sites", "exists site \"ActionSite\""};
  // The site's row is read, and the database stays as the agent left it.
  std::map<std::string, std::string> before = Listing(root.StorageFolder());
  const std::string sound = EvalqOutput(root, questions);
  EXPECT_NE(sound.find("A: True"), std::string::npos) << sound;
  EXPECT_EQ(Describe(Listing(root.StorageFolder())), Describe(before)) << sound;

  // The site database still names the site whose folder is now a file.
  std::filesystem::remove_all(ActionSiteFolder());
  WriteFile(ActionSiteFolder(), "not a folder");
  before = Listing(root.StorageFolder());
  const std::string asked = EvalqOutput(root, questions);
  EXPECT_NE(asked.find("A: False"), std::string::npos) << asked;
  EXPECT_EQ(Describe(Listing(root.StorageFolder())), Describe(before)) << asked;

  const std::string child = TestPeer::Run("env 'TVK_ROOT=" + root.Path() + "' '" + EVALQ_PROGRAM + "' -qc < /dev/null 2>&1");
  EXPECT_EQ(Describe(Listing(root.StorageFolder())), Describe(before)) << child;
}

}  // namespace
