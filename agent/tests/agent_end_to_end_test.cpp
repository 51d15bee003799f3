// The real agent process through a whole cycle against the fake relay on 127.0.0.1: the agent
// program built to trust the tests' local deployment registers, gathers the action site that
// holds one signed action, runs the action's shell script, posts its report, and stops on
// SIGTERM with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

class AgentEndToEnd : public AgentEndToEndBase {};

TEST_F(AgentEndToEnd, RegistersGathersRunsTheSignedActionReportsAndStopsOnSigterm) {
  const std::string written = root.Path() + "/written-by-action";
  const std::string content = ActionFile(deployment, 17, "#!/bin/sh\necho ran >> " + written + "\n");
  relay.SetScript(StandardRelayScript(deployment, Base(), content));

  AgentProcess agent(root, LocalAgent());
  const std::string registration = Base() + "/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe";
  ASSERT_TRUE(agent.WaitForLog("Registered with url '" + registration)) << root.LogText() << agent.StandardError();
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite' (version 1) - '" + Base() +
                               "/cgi-bin/gather.exe/vuzazuvede'"))
      << root.LogText();
  ASSERT_TRUE(EventLogged("ActionDebugMessage: (action:17) DoWork: Action completed.")) << ReadFile(EventLog());
  // A completed cycle with no action counted or running takes the evaluation out of its
  // processing-action mode, so that it falls back to the idle timing.
  EXPECT_TRUE(EventLogged("EvaluationManager::UpdateProcessingAction (off)")) << ReadFile(EventLog());
  // The client log hears of the end just after the work step does.
  ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:17) ending action")) << root.LogText();
  const std::string log = root.LogText();
  for (const char* line : {"   Entering Service Loop.\n", "ActionLogMessage: (action:17) Action signature verified for Execution",
                           "ActionLogMessage: (action:17) starting action", "Script ended (exit code = 0) (tarnel 17)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // What the relay heard: the registration, the start-up's poll for the commands that waited
  // at the relay, the gather and the one content file, in that order.
  const std::vector<std::string> paths = RequestedPaths();
  ASSERT_GE(paths.size(), 4u);
  EXPECT_EQ(paths[0].rfind("/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe&", 0), 0u) << paths[0];
  EXPECT_EQ(paths[1], "/cgi-bin/qxmastrel/clientregister.exe?RequestType=FetchCommands&ComputerID=123&CanHandleMVPings=1");
  EXPECT_EQ(paths[2].rfind("/cgi-bin/gather.exe/vuzazuvede?Time=", 0), 0u) << paths[2];
  EXPECT_EQ(paths[3], "/files/actions.qvf");

  // The report cycle posts to the masthead's report URL, and the relay's acceptance is taken.
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  const std::string report = FirstReportBody();
  for (const char* line : {"ResultsMessageVersion: 1.3\r\n", "\r\nComputerID: 123\r\n", "\r\nReportEncoding: UTF-8\r\n",
                           "\r\n===\r\nSiteName: ActionSite\r\nSiteVersion: 1\r\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  EXPECT_NE(report.find("SiteURL: " + Base() + "/cgi-bin/gather.exe/vuzazuvede\r\n"), std::string::npos) << report;
  // The action (version-7 content, by its minimum client version) has its result line.
  EXPECT_NE(report.find("SiteSubType: ActionResults\r\n\r\n17: :"), std::string::npos) << report;
  EXPECT_NE(report.find(":id=17:"), std::string::npos) << report;
  // Many passes have gone by since the action completed: it ran once, and is not taken again.
  EXPECT_EQ(ReadFile(written), "ran\n");
  EXPECT_EQ(CountOf(root.LogText(), "ActionLogMessage: (action:17) starting action"), 1u) << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_NE(root.LogText().find("   Client shutdown (Service manager stop request)\n"), std::string::npos)
      << root.LogText();
}

// The host list of the common folder keeps the agent under the present host name only: its
// component leaves the entries of former names once its stored values are re-encrypted, and an
// entry left with another component stays.
TEST_F(AgentEndToEnd, StartUpTakesTheAgentOffTheFormerHostNames) {
  const std::string common = root.Path() + "/var/opt/TVKCommon";
  std::filesystem::create_directories(common);
  ::chmod(common.c_str(), 0755);
  const std::string hostList = common + "/TVKHostname.id";
  std::ofstream(hostList) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Hostnames>\n"
                             "<Host><Name>former-host</Name><Component>Client</Component></Host>\n"
                             "<Host><Name>shared-host</Name><Component>Client</Component><Component>Other</Component>"
                             "</Host>\n</Hostnames>\n";
  ::chmod(hostList.c_str(), 0600);
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\n")));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("   Entering Service Loop.\n")) << root.LogText() << agent.StandardError();
  const std::string list = ReadFile(hostList);
  EXPECT_EQ(list.find("former-host"), std::string::npos) << list;
  const std::size_t shared = list.find("shared-host");
  ASSERT_NE(shared, std::string::npos) << list;
  const std::string entry = list.substr(shared, list.find("</Host>", shared) - shared);
  EXPECT_NE(entry.find("Other"), std::string::npos) << list;
  EXPECT_EQ(entry.find("Client"), std::string::npos) << list;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Each registration's relay chain goes to the dated file of the relay-chain folder the start-up
// made in the global folder, the one the agent's folder layout names; nothing is written beside
// the agent's other folders.
TEST_F(AgentEndToEnd, RegistrationWritesItsRelayChainInTheGlobalFolder) {
  relay.SetScript("{\"routes\": [" + RegisterRoute(", \"x-vantor-zozureva-relay-chain\": \"r:5(relaya)\"") + "]}");
  AgentProcess agent(root, LocalAgent());
  const std::string folder = root.StorageFolder() + "/__TVKData/__Global/RelayChain";
  auto chainText = [&] {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().extension() == ".txt") text += ReadFile(entry.path());
    return text;
  };
  ASSERT_TRUE(PollUntil([&] { return chainText().find(" - S - r:5(relaya) - c:123(") != std::string::npos; }))
      << chainText() << root.LogText();
  EXPECT_FALSE(std::filesystem::exists(root.StorageFolder() + "/RelayChain"));
  EXPECT_EQ(root.LogText().find("RelayChain: Unexpected error"), std::string::npos) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A shell action's script is written to a file of the agent's storage folder, not of its site,
// that only the agent may run; the file goes when the action ends.
TEST_F(AgentEndToEnd, AShellScriptRunsFromAFileOfTheStorageFolderThatGoesWithTheAction) {
  const std::string seen = root.Path() + "/seen";
  const std::string content =
      ActionFile(deployment, 17, "#!/bin/sh\necho \"$0\" > " + seen + "\nstat -c %a \"$0\" >> " + seen + "\n");
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:17) ending action", std::chrono::seconds(60))) << root.LogText();
  const std::string lines = ReadFile(seen);
  const std::string file = lines.substr(0, lines.find('\n'));
  EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(root.StorageFolder())) << lines;
  EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("__tvk", 0), 0u) << lines;
  EXPECT_EQ(lines.substr(lines.find('\n') + 1), "700\n") << lines;
  EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists(file); })) << file;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

}  // namespace
