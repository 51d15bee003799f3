// The real agent takes what reaches it from outside its main thread: the lines other threads
// post into the client log.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

class AgentLogDrain : public AgentEndToEndBase {};

// The UI session posts a line for each database it cannot open; the main thread writes them to
// the client log in the order they were posted, each with the time it was posted.
TEST_F(AgentLogDrain, LinesPostedForTheMainThreadReachTheLogInOrderWithTheirTime) {
  const std::string global = root.StorageFolder() + "/__TVKData/__Global";
  std::filesystem::create_directories(global + "/ActionHistory.db/in-the-way");
  std::filesystem::create_directories(global + "/UserSettings.db/in-the-way");
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n")));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("] UserSettings failed to initialize: ")) << root.LogText();
  const std::string log = root.LogText();
  const std::regex line("\\n   \\[ThreadTime:\\d\\d:\\d\\d:\\d\\d\\] (ActionHistoryIO|UserSettings) failed to initialize: ");
  std::string order;
  for (auto at = std::sregex_iterator(log.begin(), log.end(), line); at != std::sregex_iterator(); ++at)
    order += (*at)[1].str() + " ";
  EXPECT_EQ(order, "ActionHistoryIO UserSettings ") << log;
  // Written after the loop began: the main thread took them from the queue.
  EXPECT_LT(log.find("Entering Service Loop."), log.find("ActionHistoryIO failed")) << log;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
