// The operator sites follow the deployment's masthead in the running agent: an action that
// subscribes a masthead naming one more operator gives that administrator a site in the same
// run, which the agent then gathers; a later masthead without the operator takes the site away
// again. Each change outlives a stop of the agent (SIGTERM or kill -9) and the start after it,
// and neither is made twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// An action that makes alice and bob administrators of this computer.
std::string AdministratorsScript() {
  const std::string date = " on \"Sun, 27 Dec 2026 10:00:00 +0000\"";
  return "administrator add \"alice\"" + date + "\r\nadministrator add \"bob\"" + date;
}

// An operator record of the masthead's operator list.
std::string OperatorRecord(int number, const std::string& name) {
  return ":seq=" + std::to_string(number) + ":cn=" + name + ":type=Operator:dbname=" + name + ":actions=Enable:\r\n";
}

class OperatorSitesEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  // The deployment's action-site masthead with an operator list holding `records`, signed as
  // the deployment signs its masthead.
  std::string Masthead(const std::string& records) const {
    const std::string host = "127.0.0.1:" + std::to_string(relay.HttpPort());
    return deployment.Sign(
        "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
        "X-Tarnel-Site-Name: ActionSite\r\nOrganization: Local Deployment\r\nFrom: operator@127.0.0.1\r\n"
        "X-Tarnel-Site-Gather-Url: http://" + host + "/cgi-bin/gather.exe/vuzazuvede\r\n"
        "X-Tarnel-Site-Registration-Url: http://" + host + "/cgi-bin/register.exe\r\n"
        "X-Tarnel-Site-Report-Url: http://" + host + "/cgi-bin/post.exe\r\n\r\n"
        "--mh\r\nContent-Type: text/plain\r\n\r\nLocal deployment.\r\n"
        "--mh\r\nContent-Type: text/plain\r\nContent-ID: Operator-List\r\n\r\nversion=2\r\n" + records +
        "\r\n--mh--\r\n");
  }
  std::string OperatorSiteFolder(int number) const {
    return root.StorageFolder() + "/__TVKData/opsite" + std::to_string(number);
  }
  std::size_t Logged(const std::string& text) const { return CountOf(root.LogText(), text); }
  // Stops the agent as the case does, and waits until it has gone.
  static void Stop(AgentProcess& agent, const StopCase& c) {
    agent.Signal(c.signal);
    EXPECT_EQ(agent.Wait(), c.signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
  }
};

TEST_P(OperatorSitesEndToEnd, AnOperatorAReplacedMastheadAddsOrDropsGainsOrLosesItsSiteAtOnce) {
  const StopCase& c = GetParam();
  const std::string alice = OperatorRecord(3, "alice"), bob = OperatorRecord(4, "bob");
  root.WriteMasthead(Masthead(alice));
  const std::string more = root.Path() + "/more.kvmh", fewer = root.Path() + "/fewer.kvmh";
  WriteFile(more, Masthead(alice + bob));
  WriteFile(fewer, Masthead(alice));
  const std::string addBob = root.Path() + "/add-bob", dropBob = root.Path() + "/drop-bob";
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {{60, AdministratorsScript()},
                                     {61, "subscribe \"" + more + "\"", "", "exists file \"" + addBob + "\""},
                                     {62, "subscribe \"" + fewer + "\"", "", "exists file \"" + dropBob + "\""}})));
  const std::string bobSite = "Adding operator site (bob)";
  const std::string bobGone = "Removing operator site (operator no longer valid)";
  const std::string subscribed = "Command succeeded subscribe";

  // The masthead the agent starts with names alice alone: once both are administrators, hers is
  // the only operator site.
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(EventLogged("(action:60) DoWork: Action completed.", std::chrono::seconds(60)))
        << root.LogText() << ReadFile(EventLog());
    EXPECT_EQ(Logged("Adding operator site (alice)"), 1u) << root.LogText();
    EXPECT_EQ(Logged(bobSite), 0u) << root.LogText();
    EXPECT_TRUE(std::filesystem::exists(OperatorSiteFolder(3)));

    // A masthead naming bob too: his site comes in this run, and the agent asks the relay for it.
    WriteFile(addBob, "");
    ASSERT_TRUE(PollUntil([&] { return Logged(subscribed) == 1; }, std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(Logged(bobSite), 1u) << root.LogText();
    EXPECT_TRUE(std::filesystem::exists(OperatorSiteFolder(4)));
    EXPECT_TRUE(PollUntil(
        [&] {
          for (const std::string& path : RequestedPaths())
            if (path.rfind("/cgi-bin/gather.exe/opsite4", 0) == 0) return true;
          return false;
        },
        std::chrono::seconds(150)))
        << root.LogText();
    EXPECT_EQ(ReadFile(root.MastheadPath()), ReadFile(more));
    ASSERT_TRUE(EventLogged("(action:61) DoWork: Action completed.", std::chrono::seconds(30))) << ReadFile(EventLog());
    Stop(agent, c);
  }

  // Started again, the agent keeps bob's site as it stored it: it is not made a second time.
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Logged("Starting Service Loop.") == 2; }, std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_EQ(Logged(bobSite), 1u) << root.LogText();
    EXPECT_TRUE(std::filesystem::exists(OperatorSiteFolder(4)));

    // A masthead without bob: his site goes in this run, alice's stays.
    WriteFile(dropBob, "");
    ASSERT_TRUE(PollUntil([&] { return Logged(subscribed) == 2; }, std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(Logged(bobGone), 1u) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return !std::filesystem::exists(OperatorSiteFolder(4)); })) << root.LogText();
    EXPECT_TRUE(std::filesystem::exists(OperatorSiteFolder(3)));
    EXPECT_EQ(ReadFile(root.MastheadPath()), ReadFile(fewer));
    ASSERT_TRUE(EventLogged("(action:62) DoWork: Action completed.", std::chrono::seconds(30))) << ReadFile(EventLog());
    Stop(agent, c);
  }

  // And after the next start bob has no site again, nor is one removed a second time.
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return Logged("Starting Service Loop.") == 3; }, std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_EQ(Logged(bobSite), 1u) << root.LogText();
  EXPECT_EQ(Logged(bobGone), 1u) << root.LogText();
  EXPECT_FALSE(std::filesystem::exists(OperatorSiteFolder(4)));
  EXPECT_TRUE(std::filesystem::exists(OperatorSiteFolder(3)));
  EXPECT_EQ(Logged("Adding operator site (alice)"), 1u) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, OperatorSitesEndToEnd,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
