// The machine's address list as the agent's start-up finds it is what its loop compares with:
// an agent started again through the relay it stored, with every address-list change taken as
// a network-connection event, makes no such event of the list it started with, even one that
// moved while it was starting; a change after that still is one, and the agent polls its relay
// for commands. Each run is in a network namespace of its own, where the test adds addresses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kEvent[] = " Client detected possible network connection event. ";
constexpr char kPoll[] = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=FetchCommands";

class IPListAtStartUp : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  std::size_t RequestsTo(const std::string& prefix) const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths()) count += path.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }
  std::size_t Polls() const { return RequestsTo(kPoll); }
  std::size_t Events() const { return CountOf(ReadFile(EventLog()), kEvent); }
  // A link of its own, up, with `address` on it.
  static void AddAddress(const std::string& link, const std::string& address) {
    for (const std::string& command : {"ip link add " + link + "a type veth peer name " + link + "b",
                                       "ip addr add " + address + "/24 dev " + link + "a", "ip link set " + link + "b up",
                                       "ip link set " + link + "a up"}) {
      int status = -1;
      const std::string output = TestPeer::Run(command + " 2>&1", &status);
      ASSERT_EQ(status, 0) << command << ": " << output;
    }
  }
};

TEST_F(IPListAtStartUp, TheListTheAgentStartedWithIsNoChangeAndALaterChangeIs) {
  AddDefaultSettings(SettingLine("_TVKClient_Comm_EnableConnectionTriggers", "1") +
                     SettingLine("_TVKClient_RelaySelect_AlwaysOnIPListChange", "1") +
                     SettingLine("_TVKClient_RelaySelect_DelayOnIPChange", "0"));
  // The event's message is written from event message detail 100 on.
  SetEventDetail(100);
  // A registration server and relay new enough to be polled for commands.
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
      {PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                   "\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": "
                   "\"11.0.0.0\", \"x-vantor-localrelay-version\": \"11.0.0.0\"",
                   "")}));

  // The first run selects the relay and stores it.
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  // The start-up's own poll only: periodic polling is off.
  const std::size_t events = Events(), polls = Polls();
  ASSERT_EQ(polls, 1u) << root.LogText();
  const std::string gathered = "Successful Synchronization with site 'ActionSite'";
  const std::size_t gathers = CountOf(root.LogText(), gathered);

  // The next start is held in its own start-up sleep, after its log's banner looked at the
  // addresses; an address added while it sleeps is one of those it starts with.
  AppendSettingByHand(root, "_TVKClient_Resource_StartupSleepSeconds", "5");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Initialize: Performing StartupSleep") == 1; },
                        std::chrono::seconds(60)))
      << root.LogText();
  AddAddress("start", "10.66.0.5");

  // Registered through the stored relay, the agent's first pass runs without a connection event:
  // the gather start-up asks of that pass comes after the pass's address check.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), gathered) > gathers; }, std::chrono::seconds(60)))
      << root.LogText() << ReadFile(EventLog());
  EXPECT_EQ(CountOf(root.LogText(), "Starting Service Loop."), 2u) << root.LogText();
  EXPECT_NE(root.LogText().find("10.66.0.5"), std::string::npos) << "the start saw the new address\n"
                                                                   << root.LogText();
  EXPECT_EQ(Events(), events) << ReadFile(EventLog());
  EXPECT_EQ(Polls(), polls + 1) << "the start-up's poll, no event's\n" << root.LogText();

  // An address added now is a change: within the minute the list is looked at, the event and
  // its command poll.
  AddAddress("later", "10.67.0.5");
  ASSERT_TRUE(PollUntil([&] { return Polls() == polls + 2; }, std::chrono::seconds(100))) << root.LogText();
  EXPECT_EQ(Events(), events + 1) << ReadFile(EventLog());

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
