// The real agent takes what reaches it from outside its main thread: the lines other threads
// post into the client log, and the relay's commands on its UDP listen port. The tests that
// bind the fixed listen port run in a network namespace of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/network_namespace.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

constexpr std::uint16_t kListenPort = 52311;

std::string BigEndian(std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  return std::string(bytes, 4);
}

// The relay's command messages, as a relay sends them.
std::string Tvk10(std::uint32_t id, std::uint32_t code, std::uint32_t parameter) {
  return "TVK10" + BigEndian(id) + BigEndian(code) + BigEndian(parameter) + "DONE";
}
std::string Tvk11(std::uint32_t id, std::uint32_t code, std::uint32_t first, std::uint32_t second) {
  return "TVK11" + BigEndian(id) + BigEndian(code) + BigEndian(first) + BigEndian(second) + "DONE";
}
std::string Tvk13(std::uint32_t id, std::uint32_t code, const std::string& text, const std::string& data) {
  return "TVK13" + BigEndian(id) + BigEndian(code) + BigEndian(static_cast<std::uint32_t>(text.size())) +
         BigEndian(static_cast<std::uint32_t>(data.size())) + text + data + "DONE";
}

void SendDatagram(const std::string& bytes, const char* address = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kListenPort);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  EXPECT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A UDP socket of the agent's bound to the listen port ("ss -uan" reads the same tables).
bool ListensOnUdpPort(std::uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X ", port);
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);)
      if (line.find(hex) != std::string::npos && line.find(hex) < 50) return true;
  }
  return false;
}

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

// Enters a network namespace of its own before the fixture's relay starts.
struct InNetworkNamespace {
  InNetworkNamespace() : failure(TestPeer::EnterNetworkNamespace()) {}
  std::string failure;
};

class AgentCommands : public InNetworkNamespace, public AgentEndToEndBase {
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
  bool RequestsReach(const std::string& prefix, std::size_t count) const {
    return PollUntil([&] { return RequestsTo(prefix) >= count; }, std::chrono::seconds(30));
  }
};

// What a relay's registration answer says of the server and relay versions: both new enough for
// fast queries.
std::string RegisterRoute(const std::string& extraHeaders = std::string()) {
  return PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                     "\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-clientregister-version\": "
                     "\"11.0.0.0\", \"x-vantor-localrelay-version\": \"11.0.0.0\"" + extraHeaders,
                     "");
}

// Each command kind that arrives by UDP makes the agent act at once; what the listener must drop
// changes nothing.
TEST_F(AgentCommands, UdpCommandsActAndMalformedOrRepeatedOnesChangeNothing) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {RegisterRoute()}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();
  EXPECT_TRUE(ListensOnUdpPort(kListenPort));

  const std::string gather = "/cgi-bin/gather.exe/vuzazuvede?", report = "/cgi-bin/post.exe",
                    registration = "/cgi-bin/qxmastrel/clientregister.exe";
  struct Case {
    const char* name;
    std::string packet;
    std::string line;                   // the agent's, "" for none
    std::vector<std::string> requests;  // one more of each reaches the relay
  } cases[] = {
      {"ForceRefresh", Tvk10(1, 4, 2), "ForceRefresh command received.  Version difference", {gather, report}},
      {"GatherAction", Tvk10(2, 2, 5), "GatherAction command received.  Version difference", {gather}},
      {"GatherHash of no site here", Tvk11(3, 9, 0x12345678, 0), "GatherHash command received. No matching site", {}},
      {"fast-query notice", Tvk11(4, 23, 77, 0), "", {"/retrieve-query-content?query-id=77"}},
      {"ResendReport", Tvk10(5, 12, 0), "ResendReport command received", {registration}},
  };
  for (const Case& c : cases) {
    const std::size_t lines = c.line.empty() ? 0 : CountOf(root.LogText(), c.line);
    std::vector<std::size_t> requests;
    for (const std::string& request : c.requests) requests.push_back(RequestsTo(request));
    SendDatagram(c.packet);
    if (!c.line.empty())
      EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), c.line) > lines; })) << c.name << "\n" << root.LogText();
    for (std::size_t i = 0; i < c.requests.size(); ++i)
      EXPECT_TRUE(RequestsReach(c.requests[i], requests[i] + 1)) << c.name << " " << c.requests[i];
  }
  // The registration gave the listener its configuration again.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "] SetupListener success: IPV4/6") == 2; }))
      << root.LogText();

  const std::string before = root.LogText();
  const std::size_t gathers = RequestsTo(gather), registrations = RequestsTo(registration);
  const std::string dropped[] = {
      Tvk10(5, 12, 0),                                   // the id just taken
      Tvk10(6, 12, 0).substr(0, 20),                     // one byte short
      Tvk10(7, 12, 0).substr(0, 17) + "DONX",            // no end mark
      Tvk10(8, 31, 0),                                   // above the short form's codes
      Tvk11(8, 12, 0, 0),                                // its id, recorded by the one before
      Tvk11(9, 12, 0, 0) + "x",                          // a byte too many
      "TVK13" + BigEndian(10) + BigEndian(12) + BigEndian(0xfffffff0u) + BigEndian(0x20) + "DONE",  // lengths wrap
      Tvk10(11, 3, 0),                                   // a code the command table does not list
      std::string(600, 'x'),                             // beyond a datagram's read
  };
  for (const std::string& packet : dropped) SendDatagram(packet);
  // A command sent after them is taken: they were read before it, and are gone.
  SendDatagram(Tvk10(12, 2, 9));
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "GatherAction command received.") == 2; }))
      << root.LogText();
  ASSERT_TRUE(RequestsReach(gather, gathers + 1));
  const std::string after = root.LogText();
  EXPECT_EQ(CountOf(after, "ResendReport command received"), 1u) << after;
  EXPECT_EQ(RequestsTo(registration), registrations);
  EXPECT_EQ(RequestsTo(gather), gathers + 1);
  EXPECT_EQ(CountOf(after, "command received"), CountOf(before, "command received") + 1) << after;
  EXPECT_TRUE(ListensOnUdpPort(kListenPort));

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
