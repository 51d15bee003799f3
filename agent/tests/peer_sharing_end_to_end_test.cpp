// Peer sharing between two real agents: each in a network namespace of its own, joined by a veth
// link (both bind the fixed listen port), with one fake relay that demands client certificates.
// Both need the file of one action; they elect the one with the higher priority to fetch it from
// the relay, and the other fetches it from that agent's HTTPS server over mutual TLS.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/client_certificate_deployment.h"
#include "agent/tests/end_to_end_support.h"
#include "agent/tests/stored_census.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::Exists;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kAddressA[] = "10.77.0.1";
constexpr char kAddressB[] = "10.77.0.2";
constexpr int kActionId = 31;
const std::string kPayload = std::string(200000, 'p') + "shared payload\n";

// `route` (one JSON object) answering only requests from `address`.
std::string ForClient(const std::string& address, const std::string& route) {
  return "{\"client\": \"" + address + "\", " + route.substr(1);
}

std::string Registration(const std::string& address, int computerId) {
  return ForClient(address, PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                                        "\"x-vantor-zozureva-computerid\": \"" + std::to_string(computerId) +
                                            ",1,52311\", \"x-vantor-authenticating\": \"true\", "
                                            "\"x-vantor-clientregister-version\": \"11.0.5.203\", "
                                            "\"x-vantor-localrelay-version\": \"11.0.5.203\"",
                                        ""));
}

// An action in the agent's action-script language that prefetches `payload` by its hash and
// copies it to `copy`.
std::string PrefetchingAction(const LocalDeployment& deployment, const std::string& base, const std::string& copy,
                              const std::string& payload) {
  const std::string script = "prefetch payload.bin sha1:" + GatherTests::Sha1Hex(payload) +
                             " size:" + std::to_string(payload.size()) + " " + base +
                             "/files/payload.bin\r\ncopy __Download/payload.bin \"" + copy + "\"";
  const std::string action =
      "Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=rel\r\n"
      "x-tarnel-id: " + std::to_string(kActionId) + "\r\nx-relevant-when: true\r\n"
      "x-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n"
      "--rel\r\nContent-Type: text/plain\r\nSubject: Shared download\r\n\r\nFetches a file\r\n"
      "--rel\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n" +
      deployment.Sign("Content-Type: application/x-Tarnel-Windows-Shell\r\n\r\n" + script + "\r\n") + "\r\n--rel--\r\n";
  return "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n" + action + "--b--\r\n";
}

// A route of the relay answering a path prefix with `status`.
std::string StatusRoute(const std::string& prefix, int status, const std::string& body) {
  std::string route = PrefixRoute(prefix, "", body);
  const std::string ok = "\"status\": 200";
  return route.replace(route.find(ok), ok.size(), "\"status\": " + std::to_string(status));
}

// The route with its body sent at `bytesPerSecond` (unchanged for 0).
std::string Paced(std::string route, int bytesPerSecond) {
  if (bytesPerSecond == 0) return route;
  return route.insert(1, "\"bytesPerSecond\": " + std::to_string(bytesPerSecond) + ", ");
}

class PeerSharingEndToEnd : public AuthenticatingRelayEndToEnd {
 protected:
  void PrepareNetwork() override {
    int status = -1;
    // No duplicate-address detection: the link-local addresses the peers announce are usable at
    // once, not a second or more later (longer on a loaded machine).
    const std::string out = TestPeer::Run(std::string("sysctl -qw net.ipv6.conf.default.accept_dad=0 && "
                                                      "ip link add vA type veth peer name vB && ip addr add ") +
                                              kAddressA +
                                              "/24 dev vA && ip link set vA up && ip route add 224.0.0.0/4 dev vA 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << out;
  }
  std::string RelayAddress() const override { return kAddressA; }

  // `onlyIpv4`: the peers find each other by their IPv4 addresses on the link; otherwise by the
  // default mode's link-local IPv6 addresses.
  std::string Settings(int priority, const AgentRoot& agentRoot, bool onlyIpv4 = true) const {
    return (onlyIpv4 ? SettingLine("_TVKClient_Comm_IPCommunicationsMode", "OnlyIpv4") : std::string()) +
           SettingLine("_TVKClient_Ombrel_Enabled", "1") +
           SettingLine("_TVKClient_Ombrel_ResponseTimeoutSeconds", "5") +
           SettingLine("_TVKClient_Ombrel_Priority", std::to_string(priority)) +
           SettingLine("_TVKClient_Ombrel_DebugOutPath", agentRoot.Path() + "/ombrel.log");
  }

  // The program run by a wrapper that first makes a network namespace of its own and waits
  // there until the test has moved the other end of the link into it.
  AgentOptions SecondNamespaceOptions() const {
    const std::string wrapper = rootB.Path() + "/in-namespace.sh";
    WriteFile(wrapper, "#!/bin/sh\nexec unshare --net /bin/sh -c 'echo $$ > \"" + rootB.Path() +
                           "/namespace.pid\"; while [ ! -e \"" + rootB.Path() +
                           "/namespace.ready\" ]; do sleep 0.05; done; exec \"$@\"' sh " TVKCLIENT_LOCAL_PROGRAM
                           " \"$@\"\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    AgentOptions options = LocalAgentOptions();
    options.program = wrapper;
    return options;
  }
  // Moves the link's other end into the namespace of agent B and gives it its address.
  void JoinSecondNamespace() const {
    const std::string pidFile = rootB.Path() + "/namespace.pid";
    ASSERT_TRUE(PollUntil([&] { return Exists(pidFile) && !ReadFile(pidFile).empty(); }));
    std::string pid = ReadFile(pidFile);
    pid.erase(pid.find_last_not_of("\n") + 1);
    int status = -1;
    const std::string out = TestPeer::Run("ip link set vB netns " + pid + " && nsenter -t " + pid +
                                              " -n sh -c 'sysctl -qw net.ipv6.conf.vB.accept_dad=0 && ip link set lo up && ip addr add " + kAddressB +
                                              "/24 dev vB && ip link set vB up && ip route add 224.0.0.0/4 dev vB' 2>&1",
                                          &status);
    ASSERT_EQ(status, 0) << out;
    WriteFile(rootB.Path() + "/namespace.ready", "");
  }

  // `payloadStatus`: what the relay answers every request for the file itself; `bytesPerSecond`
  // paces the file's bytes (0: all at once).
  void SetSharedRoutes(const std::string& payload = kPayload, int payloadStatus = 200, int bytesPerSecond = 0) {
    const std::string hash = GatherTests::Sha1Hex(payload);
    // Each agent's action copies the file to a place of its own.
    const std::string content = PrefetchingAction(deployment, Base(), root.Path() + "/shared-copy", payload);
    const std::string contentB = PrefetchingAction(deployment, Base(), rootB.Path() + "/shared-copy", payload);
    std::vector<std::string> routes{
        Registration(kAddressA, 201),
        Registration(kAddressB, 202),
        authority->IssueRoute("/key-exchange"),
        PrefixRoute("/DownloadRequest", "",
                    "1\naid=" + std::to_string(kActionId) + ",index=1,sha1=" + hash + ",state=Available\n"),
        Paced(StatusRoute("/qxmirror/downloads/", payloadStatus, payload), bytesPerSecond),
        Paced(StatusRoute("/files/payload.bin", payloadStatus, payload), bytesPerSecond),
        ForClient(kAddressB, PrefixRoute("/files/actions.qvf", "", contentB)),
        ForClient(kAddressB, PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                                         deployment.Sign(FileList(Base(), "actions.qvf", contentB)))),
    };
    relay->SetScript(StandardRelayScript(deployment, Base(), content, routes));
  }

  // Requests for the payload itself, from `address`.
  std::size_t PayloadRequestsFrom(const std::string& address) const {
    std::size_t count = 0;
    for (const std::string& line : relay->Requests())
      if (line.find("\"client\": \"" + std::string(address) + "\"") != std::string::npos &&
          (line.find("\"path\": \"/qxmirror/downloads/") != std::string::npos ||
           line.find("\"path\": \"/files/payload.bin") != std::string::npos))
        ++count;
    return count;
  }

  std::string Diagnosis() const {
    return "--- A\n" + root.LogText() + "\n--- A ombrel\n" +
           (Exists(root.Path() + "/ombrel.log") ? ReadFile(root.Path() + "/ombrel.log") : "") + "\n--- B\n" +
           rootB.LogText() + "\n--- B ombrel\n" +
           (Exists(rootB.Path() + "/ombrel.log") ? ReadFile(rootB.Path() + "/ombrel.log") : "") + "\n--- A files\n" +
           TestPeer::Run("find '" + root.StorageFolder() + "' -path '*Download*' -o -path '*PeerCache*'") +
           "\n--- B download folder\n" +
           TestPeer::Run("cd '" + rootB.StorageFolder() + "/__Download' && find . -type f | head -20 && "
                         "for f in $(find . -type f -size -4k | head -10); do echo \"== $f\"; head -c 400 \"$f\"; echo; done") +
           "\n--- relay\n" + TestPeer::Run("cut -c1-300 '" + relay->LogPath() + "' | grep -v gather");
  }

  AgentRoot rootB;
};

TEST_F(PeerSharingEndToEnd, OneAgentFetchesFromTheRelayAndTheOtherFromItOverMutualTls) {
  Install(root, Settings(1000, root));
  Install(rootB, Settings(1, rootB));
  SetSharedRoutes();
  AgentProcess agentB(rootB, SecondNamespaceOptions());
  ASSERT_NO_FATAL_FAILURE(JoinSecondNamespace());
  AgentProcess agentA(root, LocalAgentOptions());

  ASSERT_TRUE(agentA.WaitForLog("Completed automatic client authentication key exchange.")) << Diagnosis();
  ASSERT_TRUE(agentB.WaitForLog("Completed automatic client authentication key exchange.")) << Diagnosis();
  const std::string copyA = root.Path() + "/shared-copy";
  const std::string copyB = rootB.Path() + "/shared-copy";
  ASSERT_TRUE(PollUntil([&] { return Exists(copyA) && Exists(copyB); }, std::chrono::seconds(120))) << Diagnosis();
  EXPECT_EQ(ReadFile(copyA), kPayload);
  EXPECT_EQ(ReadFile(copyB), kPayload);
  const std::string hash = GatherTests::Sha1Hex(kPayload);
  // The one with the higher priority fetched the file; the other fetched it from that peer.
  EXPECT_GE(PayloadRequestsFrom(kAddressA), 1u) << Diagnosis();
  EXPECT_EQ(PayloadRequestsFrom(kAddressB), 0u) << Diagnosis();
  EXPECT_NE(rootB.LogText().find(std::string("Ombrel: Download peer URL https://") + kAddressA + ":52311/" + hash),
            std::string::npos)
      << Diagnosis();
  // The downloader keeps the file for its peers.
  EXPECT_EQ(ReadFile(root.StorageFolder() + "/__PeerCache/" + hash), kPayload);
  // While it waited for its peer, the other told so once per change, not on every pass.
  const std::string logB = rootB.LogText();
  std::size_t waitingLines = 0;
  for (std::size_t at = logB.find("Non-Distributed - DownloadsAvailable"); at != std::string::npos;
       at = logB.find("Non-Distributed - DownloadsAvailable", at + 1))
    ++waitingLines;
  EXPECT_GE(waitingLines, 1u);
  EXPECT_LE(waitingLines, 3u) << logB;

  agentA.Signal(SIGTERM);
  agentB.Signal(SIGTERM);
  EXPECT_EQ(agentA.Wait(), 0) << agentA.StandardError();
  EXPECT_EQ(agentB.Wait(), 0) << agentB.StandardError();
  // What the peers stored (the key exchange's keys, the peer cache, the download areas) has its
  // rows in the inventory.
  EXPECT_EQ(PathsWithoutARow(root), "") << "paths of the fetching peer no row of the inventory names";
  EXPECT_EQ(PathsWithoutARow(rootB), "") << "paths of the other peer no row of the inventory names";
}

// A host at the peer's own address keeps many connections to the downloader's peer server open
// without ever speaking, opening a new one whenever one is closed: they take only a few of its
// connections, and the peer behind that address still fetches the file from it.
TEST_F(PeerSharingEndToEnd, SilentConnectionsFromThePeersAddressDoNotShutItOut) {
  Install(root, Settings(1000, root));
  Install(rootB, Settings(1, rootB));
  SetSharedRoutes();
  AgentProcess agentB(rootB, SecondNamespaceOptions());
  ASSERT_NO_FATAL_FAILURE(JoinSecondNamespace());
  AgentProcess agentA(root, LocalAgentOptions());
  std::string pid = ReadFile(rootB.Path() + "/namespace.pid");
  pid.erase(pid.find_last_not_of("\n") + 1);
  const std::string stop = rootB.Path() + "/silent.stop";
  std::thread silent([&] {
    TestPeer::Run("nsenter -t " + pid + " -n python3 -c 'import os, socket, time\n"
                  "socks = []\n"
                  "while not os.path.exists(\"" + stop + "\"):\n"
                  "    alive = []\n"
                  "    for s in socks:\n"
                  "        try:\n"
                  "            if s.recv(1, socket.MSG_DONTWAIT) == b\"\":\n"
                  "                s.close(); continue\n"
                  "        except BlockingIOError: pass\n"
                  "        except OSError:\n"
                  "            s.close(); continue\n"
                  "        alive.append(s)\n"
                  "    socks = alive\n"
                  "    if len(socks) < 64:\n"
                  "        try: socks.append(socket.create_connection((\"" + std::string(kAddressA) + "\", 52311), 1))\n"
                  "        except OSError: pass\n"
                  "    time.sleep(0.2)' 2>&1");
  });

  const std::string copyB = rootB.Path() + "/shared-copy";
  const bool copied = PollUntil([&] { return Exists(root.Path() + "/shared-copy") && Exists(copyB); },
                                std::chrono::seconds(150));
  WriteFile(stop, "");
  silent.join();
  ASSERT_TRUE(copied) << Diagnosis();
  EXPECT_EQ(ReadFile(copyB), kPayload);
  EXPECT_EQ(PayloadRequestsFrom(kAddressB), 0u) << Diagnosis();
  EXPECT_NE(rootB.LogText().find(std::string("Ombrel: Download peer URL https://") + kAddressA + ":52311/" +
                                 GatherTests::Sha1Hex(kPayload)),
            std::string::npos)
      << Diagnosis();

  agentA.Signal(SIGTERM);
  agentB.Signal(SIGTERM);
  EXPECT_EQ(agentA.Wait(), 0) << agentA.StandardError();
  EXPECT_EQ(agentB.Wait(), 0) << agentB.StandardError();
}

// In the default IP mode the peers announce their link-local IPv6 addresses: the peer URL names
// the address with its zone, and the fetch reaches the peer through that interface.
TEST_F(PeerSharingEndToEnd, ALinkLocalPeerIsReachedThroughItsZone) {
  Install(root, Settings(1000, root, false));
  Install(rootB, Settings(1, rootB, false));
  SetSharedRoutes();
  AgentProcess agentB(rootB, SecondNamespaceOptions());
  ASSERT_NO_FATAL_FAILURE(JoinSecondNamespace());
  AgentProcess agentA(root, LocalAgentOptions());

  const std::string copyB = rootB.Path() + "/shared-copy";
  ASSERT_TRUE(PollUntil([&] { return Exists(copyB); }, std::chrono::seconds(120))) << Diagnosis();
  EXPECT_EQ(ReadFile(copyB), kPayload);
  EXPECT_EQ(PayloadRequestsFrom(kAddressB), 0u) << Diagnosis();
  const std::string hash = GatherTests::Sha1Hex(kPayload);
  const std::string logB = rootB.LogText();
  const std::size_t url = logB.find("Ombrel: Download peer URL https://[fe80::");
  ASSERT_NE(url, std::string::npos) << Diagnosis();
  EXPECT_NE(logB.substr(url, logB.find('\n', url) - url).find("%25"), std::string::npos) << Diagnosis();
  EXPECT_EQ(ReadFile(rootB.Path() + "/ombrel.log").find("Falling back on Relay"), std::string::npos) << Diagnosis();

  agentA.Signal(SIGTERM);
  agentB.Signal(SIGTERM);
  EXPECT_EQ(agentA.Wait(), 0) << agentA.StandardError();
  EXPECT_EQ(agentB.Wait(), 0) << agentB.StandardError();
}

// The serving agent is killed while the other fetches the file from it. The link toward the
// second agent is paced so that the peer transfer takes seconds, and the file is larger than the
// socket buffers can hold, so the transfer is cut short. The failed peer fetch fails the job, and
// the second agent takes the file from the relay and verifies it.
TEST_F(PeerSharingEndToEnd, WhenThePeerVanishesMidTransferTheOtherFallsBackToTheRelay) {
  int status = -1;
  const std::string out =
      TestPeer::Run("tc qdisc add dev vA root tbf rate 12mbit burst 64kb latency 50ms 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  std::string payload(12 << 20, 'q');
  for (std::size_t i = 0; i < payload.size(); i += 4096) payload[i] = static_cast<char>('a' + i / 4096 % 26);
  Install(root, Settings(1000, root));
  Install(rootB, Settings(1, rootB));
  SetSharedRoutes(payload);
  AgentProcess agentB(rootB, SecondNamespaceOptions());
  ASSERT_NO_FATAL_FAILURE(JoinSecondNamespace());
  AgentProcess agentA(root, LocalAgentOptions());

  const std::string hash = GatherTests::Sha1Hex(payload);
  // Peer sharing's own log is written at once; the agent's log takes thread lines later.
  const std::string ombrelLogB = rootB.Path() + "/ombrel.log";
  const std::string peerUrl = std::string("Ombrel: Download peer URL https://") + kAddressA + ":52311/" + hash;
  ASSERT_TRUE(PollUntil([&] { return Exists(ombrelLogB) && ReadFile(ombrelLogB).find(peerUrl) != std::string::npos; },
                        std::chrono::seconds(120)))
      << Diagnosis();
  EXPECT_EQ(PayloadRequestsFrom(kAddressB), 0u) << Diagnosis();
  // Part of the file is on its way.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  agentA.Signal(SIGKILL);
  agentA.Wait();

  const std::string copyB = rootB.Path() + "/shared-copy";
  ASSERT_TRUE(PollUntil([&] { return Exists(copyB); }, std::chrono::seconds(120))) << Diagnosis();
  EXPECT_TRUE(ReadFile(copyB) == payload) << Diagnosis();
  EXPECT_GE(PayloadRequestsFrom(kAddressB), 1u) << Diagnosis();
  // The failed job goes back to the relay once, and that fetch completes the action.
  const std::string ombrelB = ReadFile(ombrelLogB);
  EXPECT_EQ(CountOf(ombrelB, "Ombrel: Falling back on Relay for Action " + std::to_string(kActionId) + "."), 1u)
      << Diagnosis();
  EXPECT_EQ(PayloadRequestsFrom(kAddressB), 1u) << Diagnosis();
  EXPECT_EQ(rootB.LogText().find("JobFailed - cancel and fail action"), std::string::npos) << Diagnosis();

  agentB.Signal(SIGTERM);
  EXPECT_EQ(agentB.Wait(), 0) << agentB.StandardError();
}

// Peer sharing on, and no peer holds the file: the agent fetches it from the relay itself, and
// the relay fails it. The action fails at that first failed job, with one request for the file
// and no going back to the relay, and the relay hears the action ended by its failed download.
TEST_F(PeerSharingEndToEnd, AFailedDownloadThatNoPeerHeldFailsTheActionAtItsFirstJob) {
  Install(root, Settings(1000, root) + SettingLine("_TVKClient_Download_RetryLimit", "0"));
  SetSharedRoutes(kPayload, 503);
  AgentProcess agent(root, LocalAgentOptions());
  const std::string failed = "(action:" + std::to_string(kActionId) + ") JobFailed - cancel and fail action";
  ASSERT_TRUE(agent.WaitForLog(failed, std::chrono::seconds(120))) << Diagnosis();
  std::string line;
  EXPECT_TRUE(PollUntil([&] {
    line = LastActionResultLine(ReportBodiesOf(*relay), kActionId);
    return line.find(":sysconstraint=13:") != std::string::npos;
  }, std::chrono::seconds(90))) << line << "\n" << Diagnosis();
  // Ended by its failed download, once, and never run.
  EXPECT_NE(line.find(":constrained=1:"), std::string::npos) << line;
  EXPECT_NE(line.find(":fac=1:"), std::string::npos) << line;
  EXPECT_EQ(line.find(":s=Executed:"), std::string::npos) << line;
  // Some passes more: nothing is fetched again.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(PayloadRequestsFrom(kAddressA), 1u) << Diagnosis();
  EXPECT_EQ(CountOf(root.LogText(), failed), 1u) << Diagnosis();
  EXPECT_EQ(root.LogText().find("Falling back on Relay"), std::string::npos) << Diagnosis();
  EXPECT_EQ(ReadFile(root.Path() + "/ombrel.log").find("Falling back on Relay"), std::string::npos) << Diagnosis();
  EXPECT_FALSE(Exists(root.Path() + "/shared-copy"));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}


// The relay's file comes slowly, for longer than the downloader's re-announcement interval (at
// least 120 seconds): while its job runs, the downloader tells its peer again that it is
// fetching the file, long before the peer's own wait (300 seconds) would run out and make it
// ask again.
TEST_F(PeerSharingEndToEnd, TheDownloaderAnnouncesItsDownloadAgainWhileItLasts) {
  Install(root, Settings(1000, root));
  Install(rootB, Settings(1, rootB));
  // About 200 seconds for the file.
  SetSharedRoutes(kPayload, 200, static_cast<int>(kPayload.size() / 200));
  AgentProcess agentB(rootB, SecondNamespaceOptions());
  ASSERT_NO_FATAL_FAILURE(JoinSecondNamespace());
  AgentProcess agentA(root, LocalAgentOptions());

  const std::string hash = GatherTests::Sha1Hex(kPayload);
  const std::string ombrelLogB = rootB.Path() + "/ombrel.log";
  const auto logB = [&] { return Exists(ombrelLogB) ? ReadFile(ombrelLogB) : std::string(); };
  const std::string told = "Ombrel: File " + hash + " is being downloaded by peer ";
  // The peer waits: it lost the election, or was told so.
  ASSERT_TRUE(PollUntil([&] {
    const std::string text = logB();
    return text.find("just waiting for remote download") != std::string::npos || CountOf(text, told) != 0;
  }, std::chrono::seconds(120))) << Diagnosis();
  const std::size_t toldBefore = CountOf(logB(), told);
  const auto waiting = std::chrono::steady_clock::now();
  // Told again once the interval has passed, while the file is still coming, and before the
  // peer's own wait ran out.
  ASSERT_TRUE(PollUntil([&] { return CountOf(logB(), told) > toldBefore; }, std::chrono::seconds(200))) << Diagnosis();
  EXPECT_GE(std::chrono::steady_clock::now() - waiting, std::chrono::seconds(90)) << Diagnosis();
  EXPECT_EQ(CountOf(logB(), "Ombrel: timeout reached while waiting for file availability on remote peer."), 0u)
      << Diagnosis();
  EXPECT_FALSE(Exists(root.Path() + "/shared-copy")) << "the download still runs";
  EXPECT_EQ(PayloadRequestsFrom(kAddressB), 0u) << Diagnosis();

  agentA.Signal(SIGTERM);
  agentB.Signal(SIGTERM);
  EXPECT_EQ(agentA.Wait(), 0) << agentA.StandardError();
  EXPECT_EQ(agentB.Wait(), 0) << agentB.StandardError();
}

}  // namespace
