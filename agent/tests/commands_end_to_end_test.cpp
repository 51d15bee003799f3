// The real agent takes what reaches it from outside its main thread: the lines other threads
// post into the client log, and the relay's commands on its UDP listen port. The tests that
// bind the fixed listen port run in a network namespace of their own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/lan_namespace.h"
#include "testsupport/network_namespace.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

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

// A wake-on-LAN forward request of the relay for `subnet`/`prefix` naming `macs`.
std::string Tvk12(std::uint32_t id, std::uint32_t subnet, std::uint8_t prefix, const std::vector<std::string>& macs) {
  std::string slots;
  for (const std::string& mac : macs) slots += mac;
  slots.resize(20 * 6, '\0');
  return "TVK12" + BigEndian(id) + BigEndian(20) + BigEndian(subnet) + std::string(1, static_cast<char>(prefix)) +
         BigEndian(static_cast<std::uint32_t>(macs.size())) + slots + "DONE";
}

// Another host of the agent's network: a network namespace of its own at 10.66.7.2, joined to
// the test's namespace (10.66.7.1) by a veth pair. It sends datagrams to the agent's listen port.
class LanHost {
 public:
  bool Ready() const { return lan_.Ready(); }
  const std::string& Output() const { return lan_.Output(); }
  // Sends the datagrams to the agent at 10.66.7.1 in one go.
  void Send(const std::vector<std::string>& datagrams) const {
    std::string hex;
    for (const std::string& datagram : datagrams) hex += TestPeer::Hex(datagram) + "\n";
    const std::string out = TestPeer::RunWithStdin(
        lan_.Exec("python3 -c 'import socket, sys\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "for line in sys.stdin.read().split():\n"
        "    s.sendto(bytes.fromhex(line), (\"10.66.7.1\", " + std::to_string(kListenPort) + "))' 2>&1"),
        hex);
    EXPECT_EQ(out, "");
  }
  // Sends them `perSecond` a second, as a host that keeps flooding does.
  void SendPaced(const std::vector<std::string>& datagrams, int perSecond) const {
    std::string hex;
    for (const std::string& datagram : datagrams) hex += TestPeer::Hex(datagram) + "\n";
    const std::string out = TestPeer::RunWithStdin(
        lan_.Exec("python3 -c 'import socket, sys, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "start = time.monotonic()\n"
        "for i, line in enumerate(sys.stdin.read().split()):\n"
        "    time.sleep(max(0, start + i / " + std::to_string(perSecond) + " - time.monotonic()))\n"
        "    s.sendto(bytes.fromhex(line), (\"10.66.7.1\", " + std::to_string(kListenPort) + "))' 2>&1"),
        hex);
    EXPECT_EQ(out, "");
  }

 private:
  TestPeer::LanNamespace lan_{"10.66.7", "lan"};
};

// The UDP payloads of the IPv4 packets that arrive at one interface, read with a packet socket
// bound to it.
class InterfaceCapture {
 public:
  explicit InterfaceCapture(const std::string& interface) {
    fd_ = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(::if_nametoindex(interface.c_str()));
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~InterfaceCapture() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Open() const { return fd_ >= 0; }
  struct Datagram {
    std::string destination;  // dotted address and port
    std::string payload;
  };
  // The next UDP datagram within `timeout`; false when none came.
  bool Next(Datagram& datagram, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char packet[2048];
      const ssize_t n = ::recv(fd_, packet, sizeof packet, 0);
      if (n < static_cast<ssize_t>(sizeof(iphdr))) continue;
      const auto* ip = reinterpret_cast<const iphdr*>(packet);
      const std::size_t header = ip->ihl * 4u;
      if (ip->protocol != IPPROTO_UDP || static_cast<std::size_t>(n) < header + sizeof(udphdr)) continue;
      const auto* udp = reinterpret_cast<const udphdr*>(packet + header);
      char address[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &ip->daddr, address, sizeof address);
      datagram.destination = std::string(address) + ":" + std::to_string(ntohs(udp->dest));
      datagram.payload.assign(packet + header + sizeof(udphdr), static_cast<std::size_t>(n) - header - sizeof(udphdr));
      return true;
    }
  }

 private:
  int fd_ = -1;
};

class AgentLogDrain : public AgentEndToEndBase {};

// The UI session posts a line for each database it cannot open (the global folder takes no new
// file); the main thread writes them to the client log in the order they were posted, each with
// the time it was posted.
TEST_F(AgentLogDrain, LinesPostedForTheMainThreadReachTheLogInOrderWithTheirTime) {
  const std::string global = root.StorageFolder() + "/__TVKData/__Global";
  for (const char* folder : {"/Logs", "/RelayChain", "/Upload"}) std::filesystem::create_directories(global + folder);
  const TestPeer::ImmutableFile pinned(global);
  ASSERT_TRUE(pinned.Made()) << "chattr +i is refused on " << global;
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

class AgentCommands : public InNetworkNamespace, public AgentEndToEndBase {
 protected:
  AgentCommands() = default;
  explicit AgentCommands(const TestPeer::FakeRelayOptions& options) : AgentEndToEndBase(options) {}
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
  // The relay serves query `id`, asking "(6 * 7)" of the client context, signed by alice; the
  // `extra` routes come first.
  void ServeClientContextQuery(std::uint32_t id, const std::vector<std::string>& extra = {});
  // The report of query `id` the relay received ("" when none).
  std::string QueryReport(std::uint32_t id) const {
    for (std::size_t i = 0;; ++i) {
      const std::string body = ReportBody(i);
      if (body.empty() || body.find("TarnelContext: " + std::to_string(id)) != std::string::npos) return body;
    }
  }
};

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
    if (!c.line.empty()) {
      EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), c.line) > lines; })) << c.name << "\n" << root.LogText();
    }
    for (std::size_t i = 0; i < c.requests.size(); ++i)
      EXPECT_TRUE(RequestsReach(c.requests[i], requests[i] + 1)) << c.name << " " << c.requests[i];
  }
  // The registration gave the listener its configuration again. The listener's line reaches the
  // log once the main thread is through the relay selection that the registration was part of,
  // whose probes wait out the processor-time throttle.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "] SetupListener success: IPV4/6") == 2; },
                        std::chrono::seconds(90)))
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

// With no content at all, each pass ends a cycle: a relay's ForceRefresh still gathers and
// reports at once, and so does the next one after a restart.
TEST_F(AgentCommands, AForceRefreshOfAnAgentWithNoContentIsAnsweredWithAReport) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {}), {RegisterRoute()}));
  const std::string gather = "/cgi-bin/gather.exe/vuzazuvede?", report = "/cgi-bin/post.exe";
  for (int life = 0; life < 2; ++life) {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();
    // Past the reports the start-up sends on its own.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::size_t gathers = RequestsTo(gather), reports = RequestsTo(report);
    SendDatagram(Tvk10(100 + life, 4, 50 + life));
    EXPECT_TRUE(RequestsReach(gather, gathers + 1)) << root.LogText();
    EXPECT_TRUE(RequestsReach(report, reports + 1)) << root.LogText();
    agent.Signal(life == 0 ? SIGKILL : SIGTERM);
    agent.Wait();
  }
}

// The time lines ("F <seconds>,0") of the measurement log.
std::vector<long> MeasureLogTimes(const std::string& log) {
  const std::string lines = "\r\n" + log;
  std::vector<long> times;
  for (std::size_t at = lines.find("\r\nF "); at != std::string::npos; at = lines.find("\r\nF ", at + 1))
    times.push_back(std::atol(lines.c_str() + at + 4));
  return times;
}

// A relay's ForceRefresh report, like the loop's own, marks its range start in the measurement
// log before its properties are evaluated, so that what the log holds of the run before it and
// after it stays apart; also after a kill -9 and a restart.
TEST_F(AgentCommands, AForceRefreshReportMarksItsRangeInTheMeasurementLog) {
  // The loop posts no report of its own after the start-up's.
  const std::string defaults = root.StorageFolder() + "/tvkclient.config.default";
  std::string settings = ReadFile(defaults);
  const std::string interval = SettingLine("_TVKClient_Report_MinimumInterval", "0");
  settings.replace(settings.find(interval), interval.size(), SettingLine("_TVKClient_Report_MinimumInterval", "3600"));
  WriteFile(defaults, settings);
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {}), {RegisterRoute()}));
  const std::string report = "/cgi-bin/post.exe", measureLog = root.StorageFolder() + "/measure.log";
  for (int life = 0; life < 2; ++life) {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();
    ASSERT_TRUE(RequestsReach(report, 1)) << root.LogText();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const std::size_t reports = RequestsTo(report), marks = MeasureLogTimes(ReadFile(measureLog)).size();
    const long sent = static_cast<long>(std::time(nullptr));
    SendDatagram(Tvk10(120 + life, 4, 60 + life));
    EXPECT_TRUE(RequestsReach(report, reports + 1)) << root.LogText();
    // The command's immediate report in the next pass and the forced refresh's own at the end of
    // the cycle it started each mark the log before their properties.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::vector<long> times = MeasureLogTimes(ReadFile(measureLog));
    ASSERT_EQ(times.size(), marks + 2) << ReadFile(measureLog) << root.LogText();
    for (std::size_t i = marks; i < times.size(); ++i) {
      EXPECT_GE(times[i], sent - 1) << ReadFile(measureLog);
      EXPECT_LE(times[i], static_cast<long>(std::time(nullptr)) + 1) << ReadFile(measureLog);
    }
    agent.Signal(life == 0 ? SIGKILL : SIGTERM);
    agent.Wait();
  }
}

// "TVK13": a relay command with text and data.
std::string Tvk13(std::uint32_t id, std::uint32_t code, const std::string& text, const std::string& data) {
  return "TVK13" + BigEndian(id) + BigEndian(code) + BigEndian(static_cast<std::uint32_t>(text.size())) +
         BigEndian(static_cast<std::uint32_t>(data.size())) + text + data + "DONE";
}

// The relay's peer-sharing download command carries the file's hash as its data; through the
// listener, the session and the control manager it reaches peer sharing whole, whatever text
// the command carries beside it.
TEST_F(AgentCommands, ThePeerSharingDownloadCommandHandsOnTheHashItsDataCarries) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {RegisterRoute()}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  const std::string sha1 = "3f786850e387550fdab836ed7e6dc881de23001b";
  const std::string sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  SendDatagram(Tvk13(801, 30, std::string(90, 'T'), sha1));
  EXPECT_TRUE(agent.WaitForLog("OmbrelDownloadCommand received (hash=" + sha1 + ")")) << root.LogText();
  // Another file's command after the code's spacing, with no text at all.
  SendDatagram(Tvk13(802, 30, "", sha256));
  EXPECT_TRUE(agent.WaitForLog("OmbrelDownloadCommand received (hash=" + sha256 + ")", std::chrono::seconds(30)))
      << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "OmbrelDownloadCommand received (hash=)"), 0u) << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The main thread's context switches so far, from its status in /proc.
// The times the main thread went to sleep; being preempted on a busy machine is no wake-up.
std::uint64_t MainThreadSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
  const std::string name = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, name.size(), name) == 0) return std::stoull(line.substr(name.size()));
  return 0;
}

// With nothing to evaluate, the service loop sleeps until one of its steps is due instead of
// waking at every pause of the idle timing (480 ms), and a command that arrives meanwhile wakes
// it at once.
TEST_F(AgentCommands, AnIdleLoopSleepsUntilAStepIsDueAndACommandWakesIt) {
  const std::string empty = "Content-Type: multipart/digest; boundary=b\r\n\r\n--b--\r\n";
  relay.SetScript(StandardRelayScript(deployment, Base(), empty, {RegisterRoute()}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // Six seconds hold twelve idle pauses. An evaluation cycle over no content still takes its
  // few passes at the pause's pace, but between cycles the loop sleeps until a step is due
  // (here only its own five-second bound).
  const std::uint64_t before = MainThreadSwitches(agent.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(6));
  const std::uint64_t switches = MainThreadSwitches(agent.Pid()) - before;
  EXPECT_LE(switches, 6u) << root.LogText();

  const std::string line = "GatherAction command received.  Version difference";
  const auto sent = std::chrono::steady_clock::now();
  SendDatagram(Tvk10(1, 2, 5));
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), line) == 1; })) << root.LogText();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1500)) << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A gather that a command asks for after a completed sync names the version the agent has, in
// the same life and after a restart, and fetches no file again. A restarted agent looks at its
// action site in its first pass, before its scheduled time.
TEST_F(AgentCommands, AGatherAfterASyncNamesTheSiteVersionAlsoAfterARestart) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {RegisterRoute()}));
  const std::string gather = "/cgi-bin/gather.exe/vuzazuvede?";
  for (std::uint32_t life = 0; life < 2; ++life) {
    const std::size_t gathersBefore = RequestsTo(gather);
    AgentProcess agent(root, LocalAgent());
    // The first pass gathers: the new site in the first life, the stored one after the restart.
    ASSERT_TRUE(RequestsReach(gather, gathersBefore + 1)) << root.LogText();
    ASSERT_TRUE(PollUntil([&] {
      return CountOf(root.LogText(), "Successful Synchronization with site 'ActionSite'") >= 2 * life + 1;
    })) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "] SetupListener success: IPV4/6") == life + 1; }))
        << root.LogText();
    if (life == 0) {
      ASSERT_TRUE(agent.WaitForLog("Successful Synchronization with site 'ActionSite'")) << root.LogText();
      // The site's action runs in this life: a running action puts a gather off until it ends.
      ASSERT_TRUE(agent.WaitForLog("(action:17) ending action")) << root.LogText();
    }
    const std::size_t before = RequestsTo(gather);
    const std::string synchronized = "Successful Synchronization with site 'ActionSite'";
    const std::size_t synchronizations = CountOf(root.LogText(), synchronized);
    SendDatagram(Tvk10(40 + life, 2, 5));
    ASSERT_TRUE(RequestsReach(gather, before + 1)) << root.LogText();
    // The stop waits for the gather's end: one cut off by the stop is taken again at the next start.
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), synchronized) > synchronizations; }))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  std::vector<std::string> versions;
  for (const std::string& request : relay.Requests()) {
    if (request.find("\"path\": \"" + gather) == std::string::npos) continue;
    const std::string key = "\"x_vantor_client_site_version\": \"";
    const std::size_t at = request.find(key);
    versions.push_back(at == std::string::npos ? "none" : request.substr(at + key.size(), request.find('"', at + key.size()) - at - key.size()));
  }
  EXPECT_EQ(versions, (std::vector<std::string>{"0", "1", "1", "1"})) << root.LogText();
  EXPECT_EQ(RequestsTo("/files/actions.qvf"), 1u);
  EXPECT_EQ(root.LogText().find("CRC mismatch"), std::string::npos);
}

// A forwarder of its subnet broadcasts the magic packet of each MAC the relay asks it to wake
// there, with the subnet's password; a request for another subnet wakes nothing.
TEST_F(AgentCommands, WakeOnLanForwardRequestsOfTheOwnSubnetAreBroadcast) {
  // A link of its own to the subnet; what the agent sends there arrives at the other end.
  for (const char* command : {"ip link add wol0 type veth peer name wol1", "ip addr add 10.77.0.5/24 dev wol0",
                              "ip link set wol1 up", "ip link set wol0 up"}) {
    int status = -1;
    const std::string output = TestPeer::Run(std::string(command) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << ": " << output;
  }
  InterfaceCapture capture("wol1");
  ASSERT_TRUE(capture.Open());
  AddDefaultSettings(SettingLine("_TVKClient_Comm_WakeOnLanForwardingEnable", "1") +
                     SettingLine("_TVKClient_Comm_WakeOnLanForwardingSubnetPassword", "secretpw-and-more") +
                     SettingLine("_TVKClient_Comm_WakeOnLanForwardingDebugLogging", "1"));
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
      {RegisterRoute(", \"x-tvk-wakeonlan-adapterinfo\": \"02-00-00-00-00-05_10.77.0.0/24_10.77.0.5_1\"")}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog(
      "Configuring listener as wake-on-lan forwarder(AdapterInfo=02-00-00-00-00-05_10.77.0.0/24_10.77.0.5_1)."))
      << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  const std::string other("\x0a\x00\x00\x00\x00\x01", 6), own("\x0a\x00\x00\x00\x00\x02", 6);
  // Another host of the network asks for a MAC of the own subnet: only the relay may.
  LanHost lan;
  ASSERT_TRUE(lan.Ready()) << lan.Output();
  lan.Send({Tvk12(9, 0x0a4d0000, 24, {other})});
  SendDatagram(Tvk12(1, 0x0a580000, 24, {other}));  // 10.88.0.0/24
  SendDatagram(Tvk12(2, 0x0a4d0000, 24, {own}));    // 10.77.0.0/24
  std::string magic = "TVKWol" + std::string(6, '\xff');
  for (int i = 0; i < 16; ++i) magic += own;
  magic += "secretpwDONE";
  InterfaceCapture::Datagram datagram;
  std::vector<std::string> seen;
  while (capture.Next(datagram, std::chrono::seconds(20))) {
    seen.push_back(datagram.destination + " " + TestPeer::Hex(datagram.payload.substr(0, 18)));
    if (datagram.payload == magic) break;
  }
  ASSERT_EQ(datagram.payload, magic) << ::testing::PrintToString(seen) << root.LogText()
                                     << ReadFile(root.Path() + "/events.log");
  EXPECT_EQ(datagram.destination, "10.77.0.255:52311");
  // The request for the other subnet and the other host's request, read first, never entered
  // the table: nothing was sent for them.
  EXPECT_EQ(seen.size(), 1u) << ::testing::PrintToString(seen);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// With connection triggers on, a change of the machine's addresses is a network connection
// event: the agent polls the relay for commands at once, then selects its relay again.
TEST_F(AgentCommands, AddressChangeIsAConnectionEventThatPollsForCommands) {
  AddDefaultSettings(SettingLine("_TVKClient_Comm_EnableConnectionTriggers", "1") +
                     SettingLine("_TVKClient_RelaySelect_AlwaysOnIPListChange", "1") +
                     SettingLine("_TVKClient_RelaySelect_DelayOnIPChange", "0"));
  // The event's message is written from event message detail 100 on.
  SetEventDetail(100);
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {RegisterRoute()}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  const std::string poll = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=FetchCommands",
                    registration = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe";
  // The start-up's own poll, and none since.
  const std::size_t polls = RequestsTo(poll);
  ASSERT_EQ(polls, 1u) << root.LogText();
  const std::size_t registrations = RequestsTo(registration);

  for (const char* command : {"ip link add net0 type veth peer name net1", "ip addr add 10.66.0.5/24 dev net0",
                              "ip link set net1 up", "ip link set net0 up"}) {
    int status = -1;
    const std::string output = TestPeer::Run(std::string(command) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << command << ": " << output;
  }
  // The address list is looked at once a minute.
  ASSERT_TRUE(PollUntil([&] { return RequestsTo(poll) == polls + 1; }, std::chrono::seconds(100))) << root.LogText();
  EXPECT_TRUE(RequestsReach(registration, registrations + 1)) << root.LogText();
  // The selection's registration names the new address to the relay.
  EXPECT_TRUE(agent.WaitForLog("_10.66.0.0%2f24_10.66.0.5_")) << root.LogText();
  // The event is a message of its own, not a debug line.
  const std::string events = ReadFile(root.Path() + "/events.log");
  EXPECT_NE(events.find(" Client detected possible network connection event. \n"), std::string::npos) << events;
  EXPECT_EQ(events.find("DebugMessage Client detected possible network connection event."), std::string::npos);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The relay's command messages in the form a held connection carries them: hex lines of the feed.
void Feed(const std::string& feed, const std::string& line) {
  std::ofstream out(feed, std::ios::app);
  out << line << "\n";
}

TestPeer::FakeRelayOptions RelayOnOnePort() {
  TestPeer::FakeRelayOptions options;
  options.tlsOnHttp = true;
  return options;
}

class AgentPersistentConnection : public AgentCommands {
 protected:
  AgentPersistentConnection() : AgentCommands(RelayOnOnePort()) {}
  // The held requests the relay has received: "/" with the persistent header.
  std::vector<std::string> HeldRequests() const {
    std::vector<std::string> held;
    for (const std::string& line : relay.Requests())
      if (line.find("\"path\": \"/\",") != std::string::npos && line.find("\"kind\": \"tls\"") != std::string::npos)
        held.push_back(line);
    return held;
  }
  std::size_t RelayLogCount(const std::string& part) const {
    std::size_t count = 0;
    for (const std::string& line : relay.Requests()) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
  }
};

// An agent entitled to a persistent connection opens it to its relay a minute after
// registering, takes the relay's heartbeats and commands over it, and when the relay drops it
// opens it again after the retry interval and the minute's wait.
TEST_F(AgentPersistentConnection, OpensTakesHeartbeatsAndCommandsAndReconnectsWhenDropped) {
  const std::string feed = relayFolder + "/feed";
  AddDefaultSettings(SettingLine("_TVKClient_PersistentConnection_Enabled", "1") +
                     SettingLine("_TVKClient_PersistentConnection_RetryIntervalSeconds", "1"));
  const std::string held = "{\"path\": \"/\", \"status\": 200, \"headers\": {\"x-vantor-zozureva-status\": \"1\", "
                           "\"x-vantor-persistent-hb-frequency\": \"600\"}, \"persistent\": {\"feed\": " +
                           JsonText(feed) + "}}";
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {held, RegisterRoute(", \"x-tvk-persistent-connection\": \"0\"")}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("RegisterOnce: Client is entitled to open a persistent connection.")) << root.LogText();
  // The socket opened at start-up is on the port of an agent never registered; the listener
  // drops it and binds the port the registration stored.
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();
  EXPECT_TRUE(ListensOnUdpPort(kListenPort)) << TestPeer::Run("cat /proc/net/udp /proc/net/udp6; ss -uanp") << root.LogText();
  EXPECT_FALSE(ListensOnUdpPort(6603)) << TestPeer::Run("ss -uanp");
  EXPECT_EQ(CountOf(root.LogText(), "Creation of persistent listener socket failed."), 0u);

  ASSERT_TRUE(agent.WaitForLog("OpenPersistentConnection: socket opened successfully.", std::chrono::seconds(100)))
      << root.LogText();
  const std::string log = root.LogText();
  EXPECT_NE(log.find("] Establishing persistent connection"), std::string::npos) << log;
  // Not before the minute after the registration that allowed it.
  ASSERT_EQ(HeldRequests().size(), 1u);
  const std::string request = HeldRequests().front();
  EXPECT_NE(request.find("\"x-tvk-persistent-header\": \"1\""), std::string::npos) << request;
  EXPECT_NE(request.find("\"x-vantor-zozureva-computerid\": \"123\""), std::string::npos) << request;

  // A heartbeat and a command in one write; the stream is cut into messages at their ends.
  const std::string gather = "/cgi-bin/gather.exe/vuzazuvede?";
  const std::size_t gathers = RequestsTo(gather);
  Feed(feed, TestPeer::Hex(Tvk10(201, 27, 600) + Tvk10(202, 2, 5)));
  EXPECT_TRUE(agent.WaitForLog("] Persistent heartbeat received.")) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("GatherAction command received.")) << root.LogText();
  EXPECT_TRUE(RequestsReach(gather, gathers + 1));
  // A frame that is no message and a repeated id change nothing; the message after them is taken.
  Feed(feed, TestPeer::Hex(std::string("TVK10not-a-messageDONE") + Tvk10(202, 2, 5) + Tvk10(203, 2, 7)));
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "GatherAction command received.") == 2; }))
      << root.LogText();
  EXPECT_TRUE(RequestsReach(gather, gathers + 2));

  // Dropped by the relay: closed at once, opened again a retry interval and a minute later.
  Feed(feed, "close");
  ASSERT_TRUE(agent.WaitForLog("ClosePersistentConnection: close socket.")) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return RelayLogCount("\"kind\": \"persistent-closed\"") == 1; }));
  const auto dropped = std::chrono::steady_clock::now();
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "OpenPersistentConnection: socket opened successfully.") == 2; },
                        std::chrono::seconds(100)))
      << root.LogText();
  EXPECT_GE(std::chrono::steady_clock::now() - dropped, std::chrono::seconds(55));
  EXPECT_EQ(HeldRequests().size(), 2u);
  // The new connection takes commands too.
  Feed(feed, TestPeer::Hex(Tvk10(204, 2, 6)));
  EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "GatherAction command received.") == 3; }))
      << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The relay's reachability ping over UDP before the connection is due: the relay reaches the
// agent without one, so none is opened.
TEST_F(AgentPersistentConnection, AReachabilityPingOverUdpKeepsTheConnectionClosed) {
  AddDefaultSettings(SettingLine("_TVKClient_PersistentConnection_Enabled", "1"));
  const std::string held = "{\"path\": \"/\", \"status\": 200, \"headers\": {\"x-vantor-zozureva-status\": \"1\"}, "
                           "\"persistent\": {\"feed\": " + JsonText(relayFolder + "/feed") + "}}";
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {held, RegisterRoute(", \"x-tvk-persistent-connection\": \"0\"")}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("RegisterOnce: Client is entitled to open a persistent connection.")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  SendDatagram(Tvk10(401, 25, 0));
  EXPECT_TRUE(agent.WaitForLog("IsReachable ping received.")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] OpenPersistentConnection: UDP received.", std::chrono::seconds(100)))
      << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Establishing persistent connection"), 0u) << root.LogText();
  EXPECT_TRUE(HeldRequests().empty());

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The processes whose parent is `parent`, each as its command line with blanks between the
// arguments.
std::vector<std::string> ChildCommandLines(pid_t parent) {
  std::vector<std::string> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::string command = ReadFile((entry.path() / "cmdline").string());
    for (char& c : command)
      if (c == '\0') c = ' ';
    children.push_back(command);
  }
  return children;
}

// A fast query the relay announces over UDP is fetched, evaluated by the query child beside
// the agent program, and its answer reaches the relay in the query report; the query
// manager's lines reach the client log.
TEST_F(AgentCommands, AnnouncedFastQueryIsAnsweredToTheRelay) {
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  const std::string query = SignedQuery(deployment, 78, "(6 * 7)");
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
      {RegisterRoute(), PrefixRoute("/retrieve-query-content?query-id=78", "\"x-vantor-zozureva-status\": \"1\"", query)}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  SendDatagram(Tvk11(301, 23, 78, 0));
  ASSERT_TRUE(agent.WaitForLog("Successfully completed processing query with id 78", std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_NE(root.LogText().find("] Starting processing query id 78"), std::string::npos) << root.LogText();
  std::string answered;
  for (std::size_t i = 0; answered.empty(); ++i) {
    const std::string body = ReportBody(i);
    if (body.empty()) break;
    if (body.find("Query-Id: 78") != std::string::npos || body.find("1: 42\r\n") != std::string::npos) answered = body;
  }
  EXPECT_NE(answered.find("1: 42\r\n"), std::string::npos) << answered;
  // The child that answered is the evalq beside the agent program, waiting for the next query.
  const std::vector<std::string> children = ChildCommandLines(agent.Pid());
  EXPECT_TRUE(std::any_of(children.begin(), children.end(),
                          [](const std::string& c) { return c.find("/evalq -qc") != std::string::npos; }))
      << ::testing::PrintToString(children);

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

void AgentCommands::ServeClientContextQuery(std::uint32_t id, const std::vector<std::string>& extra) {
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  const std::string query =
      SignedQuery(deployment, id, "(6 * 7)", "Query-Context-IsLC: 1\r\nX-Applicable-When: true\r\n");
  std::vector<std::string> routes = extra;
  routes.push_back(RegisterRoute());
  routes.push_back(PrefixRoute("/retrieve-query-content?query-id=" + std::to_string(id),
                               "\"x-vantor-zozureva-status\": \"1\"", query));
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"), routes));
}

// A query marked for the client context is answered by the agent's own evaluation on its main
// thread; with the evaluation log on, each of its expressions is an item of that log.
TEST_F(AgentCommands, ClientContextQueryIsAnsweredAndTraced) {
  AddDefaultSettings(SettingLine("_TVKClient_EMsg_EvalLog", "1"));
  ServeClientContextQuery(79);
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  SendDatagram(Tvk11(302, 23, 79, 0));
  ASSERT_TRUE(agent.WaitForLog("Vantor Query Report of query with id 79 posted successfully", std::chrono::seconds(60)))
      << root.LogText();
  const std::string answered = QueryReport(79);
  EXPECT_NE(answered.find("1: 42\r\n"), std::string::npos) << answered;
  const std::string events = ReadFile(root.Path() + "/events.log");
  EXPECT_NE(events.find("Vantor Query in Client Context:Applicability Evaluation of query 79"), std::string::npos)
      << events;
  EXPECT_NE(events.find("Vantor Query in Client Context:Question Evaluation of query 79"), std::string::npos) << events;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The line of the agent's log that begins with `start`, without its line end ("" when none).
std::string LogLineFrom(const std::string& log, const std::string& start) {
  const std::size_t at = log.find(start);
  if (at == std::string::npos) return "";
  return log.substr(at, log.find_first_of("\r\n", at) - at);
}

// A query's applicability lists name its outcome: in the client context an error in any list
// is the error's line, in the query child the last failing list's; a query whose lists all
// hold is answered.
TEST_F(AgentCommands, TheApplicabilityListsOfAQueryNameItsOutcome) {
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  const std::string error = " is not applicable because of an error in the applicability relevance";
  const struct {
    std::uint32_t id;
    bool clientContext;
    std::vector<std::string> applicability;
    std::string outcome;  // after "Query with id {id}"
  } cases[] = {
      {101, true, {"(1", "false"}, error},
      {102, true, {"false", "(1"}, error},
      {103, true, {"false", "true"}, " is not applicable"},
      {104, false, {"(1", "false"}, " is not applicable"},
      {105, false, {"false", "(1"}, error},
      {106, true, {"true", "TRUE"}, ""},
  };
  std::vector<std::string> routes = {RegisterRoute()};
  for (const auto& c : cases) {
    std::string headers = c.clientContext ? "Query-Context-IsLC: 1\r\n" : "";
    for (const std::string& expression : c.applicability) headers += "X-Applicable-When: " + expression + "\r\n";
    routes.push_back(PrefixRoute("/retrieve-query-content?query-id=" + std::to_string(c.id),
                                 "\"x-vantor-zozureva-status\": \"1\"", SignedQuery(deployment, c.id, "(6 * 7)", headers)));
  }
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"), routes));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  std::uint32_t notice = 310;
  for (const auto& c : cases) {
    const std::string id = std::to_string(c.id);
    SendDatagram(Tvk11(notice++, 23, c.id, 0));
    if (c.outcome.empty()) {
      ASSERT_TRUE(agent.WaitForLog("Vantor Query Report of query with id " + id + " posted successfully",
                                   std::chrono::seconds(60)))
          << root.LogText();
      EXPECT_NE(QueryReport(c.id).find("1: 42\r\n"), std::string::npos) << QueryReport(c.id);
      continue;
    }
    const std::string line = "Query with id " + id + c.outcome;
    ASSERT_TRUE(agent.WaitForLog(line, std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(LogLineFrom(root.LogText(), "Query with id " + id + " "), line);
    EXPECT_EQ(QueryReport(c.id), "") << id;
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// An error text holding a line break and a percent sign is escaped in the query report, by the
// query child and by the agent's own evaluation alike: the line break cannot begin a line of
// its own that reads as another question's answer.
TEST_F(AgentCommands, AnErrorAnswerKeepsToItsLineOfTheReport) {
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  const std::string question = "error \"a%0d%0a2: b %25\"";
  const struct {
    std::uint32_t id;
    std::string headers;
    std::string line;
  } cases[] = {
      {111, "", "\r\n1e: User-defined error: a%0d%0a2: b %25\r\n"},
      {112, "Query-Context-IsLC: 1\r\nX-Applicable-When: true\r\n",
       "\r\n1e: Error: User-defined error: a%0d%0a2: b %25\r\n"},
  };
  std::vector<std::string> routes = {RegisterRoute()};
  for (const auto& c : cases) {
    routes.push_back(PrefixRoute("/retrieve-query-content?query-id=" + std::to_string(c.id),
                                 "\"x-vantor-zozureva-status\": \"1\"", SignedQuery(deployment, c.id, question, c.headers)));
  }
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"), routes));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();

  std::uint32_t notice = 320;
  for (const auto& c : cases) {
    SendDatagram(Tvk11(notice++, 23, c.id, 0));
    ASSERT_TRUE(agent.WaitForLog("Vantor Query Report of query with id " + std::to_string(c.id) + " posted successfully",
                                 std::chrono::seconds(60)))
        << root.LogText();
    const std::string report = QueryReport(c.id);
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    EXPECT_EQ(report.find("\n2: b"), std::string::npos) << report;
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// With power save on, a query in hand keeps the agent awake until it is answered: the query
// announced while the agent dozes ends the doze, and the agent does not doze again before the
// query's report is posted (a doze pauses the query worker, which gives up the query it is
// fetching, and leaves a query for the main thread to the pass after the doze). The relay holds
// its answer to the report until the test has counted the dozes: every doze before the post is
// in the log by then, and none after it can be yet. (The post's own line comes later, when the
// main thread writes the worker's lines, maybe after a doze that began once the query was done.)
TEST_F(AgentCommands, AQueryInHandKeepsTheAgentFromDozingUntilItIsAnswered) {
  AddDefaultSettings(SettingLine("_TVKClient_Resource_PowerSaveEnable", "1") +
                     SettingLine("_TVKClient_Resource_PowerSaveTimeout0", "1") +
                     SettingLine("_TVKClient_Resource_AccelerateForPendingMessage", "1"));
  const std::string release = root.Path() + "/report.release";
  ServeClientContextQuery(83, {"{\"prefix\": \"/cgi-bin/post.exe\", \"contentType\": "
                               "\"application/x-vantor-zozureva-query\", \"holdUntil\": " + JsonText(release) +
                               ", \"status\": 200, \"headers\": {\"x-vantor-zozureva-status\": \"1\"}, \"body\": \"\"}"});
  AgentProcess agent(root, LocalAgent());
  const std::string dozing = "Entering Client Power save mode (1mins)";
  ASSERT_TRUE(agent.WaitForLog(dozing, std::chrono::seconds(60))) << root.LogText();
  const std::size_t dozes = CountOf(root.LogText(), dozing);

  SendDatagram(Tvk11(303, 23, 83, 0));
  EXPECT_TRUE(agent.WaitForLog("Interrupted Client power save mode", std::chrono::seconds(20))) << root.LogText();
  std::string answered;
  ASSERT_TRUE(PollUntil([&] { return !(answered = QueryReport(83)).empty(); }, std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), dozing), dozes) << root.LogText();
  WriteFile(release, "");
  ASSERT_TRUE(agent.WaitForLog("Vantor Query Report of query with id 83 posted successfully", std::chrono::seconds(60)))
      << root.LogText();
  EXPECT_NE(answered.find("1: 42\r\n"), std::string::npos) << answered;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// In deep sleep the agent waits on the UI channel's wake event, which the channel's own thread
// sets as a relay's WakeFromDeepSleep comes in: the ten minutes' sleep ends within seconds and
// the relay is polled for commands at once. The command, taken on the main thread afterwards,
// leaves nothing that would cut the next sleep short.
TEST_F(AgentCommands, AWakeFromDeepSleepEndsTheSleepAndLeavesTheNextOneWhole) {
  AddDefaultSettings(SettingLine("_TVKClient_Resource_PowerSaveDeepSleepEnable", "1") +
                     SettingLine("_TVKClient_Resource_PowerSaveTimeout0", "10"));
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                      {RegisterRoute()}));
  AgentProcess agent(root, LocalAgent());
  const std::string sleeping = "Entering Client Power DeepSleep mode (10mins)", woken = "Interrupted Client power save mode",
                    poll = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=FetchCommands";
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6", std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog(sleeping, std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), woken), 0u) << root.LogText();
  const std::size_t polls = RequestsTo(poll);

  const auto sent = std::chrono::steady_clock::now();
  SendDatagram(Tvk10(701, 22, 0));
  ASSERT_TRUE(agent.WaitForLog(woken, std::chrono::seconds(30))) << root.LogText();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(15)) << root.LogText();
  EXPECT_TRUE(RequestsReach(poll, polls + 1)) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("WakeFromDeepSleep command received")) << root.LogText();
  EXPECT_TRUE(EventLogged("Power save DeepSleep mode exited due to event.")) << ReadFile(EventLog());

  // The next sleep begins and lasts: the command taken after the first one ended set nothing.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), sleeping) == 2; }, std::chrono::seconds(90)))
      << root.LogText();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(CountOf(root.LogText(), woken), 1u) << root.LogText();

  // A stop ends the second sleep as well.
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(std::chrono::seconds(30)), 0) << agent.StandardError();
}

// A relay that sends the registration's answer or the gather's list steadily, above any
// trickle's pace, but would take an hour to end it holds the exchange no longer than the
// request's time-out: it fails as timed out and the main loop goes on to the relay's next
// command.
TEST_F(AgentCommands, ASlowRelayHoldsTheLoopNoLongerThanTheRequestsTimeOut) {
  const std::string content = ActionFile(deployment, 17, "#!/bin/sh\ntrue\n");
  const struct Case {
    const char* name;
    std::string route;       // the slow answer
    std::string packet;      // the command that starts the exchange
    std::string line;        // what the agent logs of the command
    std::string failed;      // what it logs once the exchange is cut off
  } cases[] = {
      {"gather", "{\"prefix\": \"/cgi-bin/gather.exe/vuzazuvede\", \"status\": 200, \"body\": \"\", "
                 "\"padTo\": 1500000, \"bytesPerSecond\": 400}",
       Tvk10(6000, 4, 2), "ForceRefresh command received.", "FAILED to Synchronize"},
      {"registration", "{\"prefix\": \"/cgi-bin/qxmastrel/clientregister.exe\", \"status\": 200, \"headers\": "
                       "{\"x-vantor-zozureva-computerid\": \"123,1,52311\"}, \"body\": \"\", \"padTo\": 1000000, "
                       "\"bytesPerSecond\": 400}",
       Tvk10(6001, 12, 0), "ResendReport command received", "RegisterOnce: GetURL failed"},
  };
  relay.SetScript(StandardRelayScript(deployment, Base(), content, {RegisterRoute()}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully")) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6")) << root.LogText();
  const std::string refresh = "ForceRefresh command received.";
  std::uint32_t id = 7000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.SetScript(StandardRelayScript(deployment, Base(), content, {c.route, RegisterRoute()}));
    const std::string before = root.LogText();
    const std::size_t started = CountOf(before, c.line), refreshes = CountOf(before, refresh);
    const std::size_t failures = CountOf(before, c.failed);
    SendDatagram(c.packet);
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), c.line) > started; }, std::chrono::seconds(90)))
        << root.LogText();
    const auto held = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    SendDatagram(Tvk10(++id, 4, 2));
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), c.failed) > failures; }, std::chrono::seconds(120)))
        << root.LogText();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - held);
    EXPECT_GE(seconds.count(), 55);
    EXPECT_LT(seconds.count(), 100) << root.LogText();
    // The relay answers at its usual pace again: the command it sent meanwhile is taken (after a
    // failed registration, once the relay selection's next attempt registers).
    relay.SetScript(StandardRelayScript(deployment, Base(), content, {RegisterRoute()}));
    const std::size_t taken = refreshes + (c.line == refresh ? 2 : 1);
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), refresh) >= taken; }, std::chrono::seconds(180)))
        << root.LogText();
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// An agent with a relay and another host on its network, which sends to its listen port.
class AgentCommandsFromTheNetwork : public AgentCommands {
 protected:
  void SetUp() override {
    AgentCommands::SetUp();
    relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n"),
                                        {RegisterRoute()}));
  }
  // Registered, reported and listening.
  ::testing::AssertionResult Listening(const AgentProcess& agent) const {
    for (const char* line : {"Full Report posted successfully", "] SetupListener success: IPV4/6"})
      if (!agent.WaitForLog(line)) return ::testing::AssertionFailure() << line << "\n" << root.LogText();
    return ::testing::AssertionSuccess();
  }
  LanHost lan;
};

// A host of the network that floods the listen port with a relay command under new ids gets
// one gather and report now and at most one more after the spacing, however many it sends; a
// flood of fast-query notices becomes fetches a second apart.
TEST_F(AgentCommandsFromTheNetwork, ABurstOfDatagramsIsSpacedNotActedOnEachTime) {
  ASSERT_TRUE(lan.Ready()) << lan.Output();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(Listening(agent));
  const std::string line = "ForceRefresh command received.";
  const std::string fetch = "/retrieve-query-content?query-id=";
  const std::size_t refreshes = CountOf(root.LogText(), line), fetches = RequestsTo(fetch);

  std::vector<std::string> burst;
  for (std::uint32_t id = 1000; id < 1200; ++id) burst.push_back(Tvk10(id, 4, 2));
  for (std::uint32_t id = 2000; id < 2100; ++id) burst.push_back(Tvk11(id, 23, id, 0));
  const auto sent = std::chrono::steady_clock::now();
  lan.Send(burst);
  // A single command still acts at once.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), line) == refreshes + 1; })) << root.LogText();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
  ASSERT_TRUE(RequestsReach(fetch, fetches + 1));
  // The same command once more after the spacing, then nothing.
  ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), line) == refreshes + 2; })) << root.LogText();
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(4500));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_EQ(CountOf(root.LogText(), line), refreshes + 2) << root.LogText();
  // The notices name different queries: they wait their turn, a second apart, and no more than
  // the bound are kept.
  const std::size_t fetched = RequestsTo(fetch) - fetches;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  EXPECT_GE(fetched, 2u);
  EXPECT_LE(static_cast<double>(fetched), seconds + 1) << fetched << " in " << seconds << " s";

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// A host of the network that floods the listen port with commands under ever new codes does not
// make the agent deaf to its relay: the relay's ForceRefresh and query notice are taken during
// the flood, and its ForceRefreshes 8 and 23 s after it as promptly, with no backlog of the
// flood left to work off.
TEST_F(AgentCommandsFromTheNetwork, AFloodOfUnknownCodesLeavesTheRelaysCommandsThrough) {
  ASSERT_TRUE(lan.Ready()) << lan.Output();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(Listening(agent));
  const std::string line = "ForceRefresh command received.";
  const std::string fetch = "/retrieve-query-content?query-id=4242";
  const std::size_t refreshes = CountOf(root.LogText(), line);

  // 100 a second for 12 s: codes above 30 and the codes below it that nothing acts on.
  std::vector<std::string> flood;
  const std::uint32_t idle[] = {0, 1, 3, 5, 6, 10, 11, 15, 17, 18, 19, 20};
  for (std::uint32_t i = 0; i < 1200; ++i)
    flood.push_back(Tvk11(10000 + i, i % 3 == 0 ? idle[i / 3 % std::size(idle)] : 1000 + i, i, i));
  std::thread flooding([&] { lan.SendPaced(flood, 100); });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  SendDatagram(Tvk10(601, 4, 2));
  SendDatagram(Tvk11(602, 23, 4242, 0));
  const bool refreshed = PollUntil([&] { return CountOf(root.LogText(), line) == refreshes + 1; });
  const bool fetched = RequestsReach(fetch, 1);
  flooding.join();
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_TRUE(refreshed) << root.LogText();
  EXPECT_TRUE(fetched);

  std::uint32_t id = 603;
  std::size_t taken = refreshes + 1;
  for (const int after : {8, 23}) {
    SCOPED_TRACE(after);
    std::this_thread::sleep_until(ended + std::chrono::seconds(after));
    SendDatagram(Tvk10(id++, 4, 2));
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), line) == taken + 1; })) << root.LogText();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    ++taken;
  }
  // Nothing of the flood reached the command handling.
  const std::string events = ReadFile(EventLog());
  EXPECT_NE(events.find("NewCommandArrived 4 "), std::string::npos) << events;
  EXPECT_FALSE(std::regex_search(events, std::regex("NewCommandArrived (\\d{4}|0|1|3|5|6|10|11|15|17|18|19|20) ")))
      << events;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// Query notices with ever new ids from a host of the network, at 5 and at 20 a second, stay
// spaced a second apart and do not crowd out the relay's own notice, which is fetched at once.
TEST_F(AgentCommandsFromTheNetwork, ForeignQueryNoticesDoNotStarveTheRelays) {
  ASSERT_TRUE(lan.Ready()) << lan.Output();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(Listening(agent));
  const std::string fetch = "/retrieve-query-content?query-id=";
  std::uint32_t foreignId = 3000, relayId = 700;
  for (const int perSecond : {5, 20}) {
    SCOPED_TRACE(perSecond);
    const std::size_t fetches = RequestsTo(fetch);
    std::vector<std::string> notices;
    for (int i = 0; i < 12 * perSecond; ++i, ++foreignId) notices.push_back(Tvk11(foreignId, 23, foreignId, 0));
    const auto started = std::chrono::steady_clock::now();
    std::thread flooding([&] { lan.SendPaced(notices, perSecond); });
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ++relayId;
    SendDatagram(Tvk11(relayId, 23, relayId, 0));
    const auto sent = std::chrono::steady_clock::now();
    const bool fetched = RequestsReach(fetch + std::to_string(relayId), 1);
    const auto took = std::chrono::steady_clock::now() - sent;
    flooding.join();
    EXPECT_TRUE(fetched);
    EXPECT_LT(took, std::chrono::seconds(5));
    // The foreign notices were fetched no faster than one a second.
    const std::size_t fetchedInAll = RequestsTo(fetch) - fetches;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GE(fetchedInAll, 3u);
    EXPECT_LE(static_cast<double>(fetchedInAll), seconds + 2) << fetchedInAll << " in " << seconds << " s";
  }

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

// The relay's reachability ping and a heartbeat interval from another host of the network change
// nothing; the same ping from the relay's address is taken.
TEST_F(AgentCommandsFromTheNetwork, AReachabilityPingOrHeartbeatFromAnotherHostIsIgnored) {
  ASSERT_TRUE(lan.Ready()) << lan.Output();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(Listening(agent));

  // A command after them shows they were read.
  lan.Send({Tvk10(501, 25, 0), Tvk10(502, 27, 0xFFFFFFFFu), Tvk10(503, 2, 5)});
  ASSERT_TRUE(agent.WaitForLog("GatherAction command received.")) << root.LogText();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(CountOf(root.LogText(), "IsReachable ping received."), 0u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Persistent heartbeat received."), 0u) << root.LogText();

  SendDatagram(Tvk10(504, 25, 0));
  EXPECT_TRUE(agent.WaitForLog("IsReachable ping received.")) << root.LogText();

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
