// State files the real agent cannot use and replaces: a site database that is no database is
// moved aside and made anew, and a settings file of random bytes gives no settings; each is
// told in the client log, one line each, before the agent goes on against the fake relay.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <random>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class DiscardedStateEndToEnd : public AgentEndToEndBase {
 protected:
  // One line of bytes no reader can take: it begins as no comment or section does, and holds
  // no "=" of a setting.
  static std::string RandomBytes(std::size_t size) {
    std::mt19937 generator(174);
    std::string bytes(size, 'x');
    for (std::size_t i = 1; i < size; ++i) {
      bytes[i] = static_cast<char>(generator() & 0xFF);
      if (bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '=' || bytes[i] == '\0') bytes[i] = 'x';
    }
    return bytes;
  }
};

TEST_F(DiscardedStateEndToEnd, ADamagedSiteDatabaseAndSettingsFileAreReplacedWithALineEach) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(60))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string database = root.StorageFolder() + "/__TVKData/SiteData.db";
  const std::string settings = root.StorageFolder() + "/tvkclient.config";
  ASSERT_TRUE(std::filesystem::exists(database));
  WriteFile(database, RandomBytes(8192));
  // Two lines of bytes among its settings: the file itself is kept, lines of no setting and all.
  WriteFile(settings, ReadFile(settings) + RandomBytes(300) + "\n" + RandomBytes(300) + "\n");

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") >= 2; },
                        std::chrono::seconds(60)))
      << root.LogText();
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "SiteDataDb: Error while accessing the SQLite DB: "), 1u) << log;
  EXPECT_NE(log.find(". Reset it.\n"), std::string::npos) << log;
  EXPECT_EQ(CountOf(log, "The settings file " + settings +
                             " holds 2 lines that are not settings: they are ignored and are not kept when the "
                             "settings are written."),
            1u)
      << log;
  EXPECT_TRUE(std::filesystem::exists(database + ".bak"));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
