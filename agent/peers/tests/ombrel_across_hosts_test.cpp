// Three agents, each this test binary in a network namespace of its own on one bridge
// (10.77.0.0/24, a route for 224.0.0.0/4), elect the downloader of one file over real
// multicast: priorities 100 and 50 of deployment 7 end in states 3 and 2 after the response
// time-out, and an agent of deployment 8 with priority 1000 is heard by neither.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/core/client_state.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "testsupport/peer.h"

namespace {

constexpr std::uint16_t kPort = 52311;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::uint32_t BigEndian(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
         static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

// One agent: asks for "ab12", hands every "TVKOM" datagram of the listen port to Ombrel and
// steps the action until the response time-out has passed; writes the file's state.
class OmbrelAcrossHosts : public CoreTests::CoreTest {};

TEST_F(OmbrelAcrossHosts, DISABLED_Agent) {
  const std::string address = Env("OMBREL_ADDRESS");
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"},
                                {"_TVKClient_Ombrel_Priority", Env("OMBREL_PRIORITY")},
                                {"_TVKClient_Ombrel_ResponseTimeoutSeconds", "5"}});
  ClientSettings::SetComputerId(std::stoll(Env("OMBREL_ID")));
  ClientSettings::SetListenPort(kPort, UText(std::to_string(kPort)));
  Ombrel ombrel;
  ombrel.Configure();
  ombrel.ConfigurePeerGroup();
  ombrel.SetDeploymentId(static_cast<std::uint32_t>(std::stoul(Env("OMBREL_DEPLOYMENT"))));
  ombrel.SelectInterface(UText(address));
  ASSERT_NE(ombrel.InterfaceIndex(), 0u);
  ombrel.SetListenerEnabled(true);

  const int listening = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(kPort);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ombrel.LeaveMulticastGroup(listening);
  ombrel.JoinMulticastGroup(listening);

  // Every agent is listening before anyone asks.
  const std::string barrier = Env("OMBREL_BARRIER");
  std::ofstream(barrier + "/ready." + Env("OMBREL_ID")) << "ready";
  for (int i = 0; i < 1000; ++i) {
    std::size_t ready = 0;
    for (const auto& entry : std::filesystem::directory_iterator(barrier))
      ready += entry.path().filename().string().rfind("ready.", 0) == 0;
    if (ready >= 3) break;
    usleep(10000);
  }

  OmbrelFileEntry entry(UText("ab12"), 10, 9);
  ombrel.AskForFile(entry, 9);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(7);
  while (std::chrono::steady_clock::now() < end) {
    pollfd wait{listening, POLLIN, 0};
    if (::poll(&wait, 1, 100) == 1) {
      char datagram[600];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t got = ::recvfrom(listening, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got >= 25 && std::string(datagram, 5) == "TVKOM") {
        const std::uint32_t kindLength = BigEndian(datagram + 13);
        const std::uint32_t payloadLength = BigEndian(datagram + 17);
        if (21 + kindLength + payloadLength + 4 <= static_cast<std::uint32_t>(got)) {
          const std::uint32_t kind = static_cast<std::uint32_t>(std::stoul(std::string(datagram + 21, kindLength)));
          char sender[INET_ADDRSTRLEN] = {};
          ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
          ombrel.HandlePeerCommand(UText(sender), kind, UText(datagram + 21 + kindLength, payloadLength));
        }
      }
    }
    ombrel.StepActionDownload(9);
  }
  ::close(listening);
  std::ofstream(barrier + "/state." + Env("OMBREL_ID")) << ombrel.FileEntry("ab12")->state;
}

TEST_F(OmbrelAcrossHosts, ThreeAgentsOnABridge) {
  const std::string folder = CoreTests::Root() + "/across_hosts";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  struct Agent {
    int id;
    const char* priority;
    const char* deployment;
  };
  const Agent agents[] = {{1, "100", "7"}, {2, "50", "7"}, {3, "1000", "8"}};
  std::string script = "set -e; ip link add br0 type bridge; ip link set br0 up; ";
  const std::string binary = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const Agent& a : agents) {
    const std::string n = std::to_string(a.id);
    const std::string root = folder + "/root" + n;
    std::filesystem::create_directories(root);
    // The agent's namespace waits for its end of the link, configures it and runs the agent.
    script += "unshare -n sh -c 'echo $$ > " + folder + "/pid" + n + "; while [ ! -e " + folder + "/go" + n +
              " ]; do sleep 0.02; done; ip link set lo up; ip addr add 10.77.0." + n + "/24 dev e" + n +
              "; ip link set e" + n + " up; ip route add 224.0.0.0/4 dev e" + n + "; exec env TVK_CORE_TEST_ROOT=" +
              root + " OMBREL_ADDRESS=10.77.0." + n + " OMBREL_ID=" + n + " OMBREL_PRIORITY=" + a.priority +
              " OMBREL_DEPLOYMENT=" + a.deployment + " OMBREL_BARRIER=" + folder + " " + binary +
              " --gtest_also_run_disabled_tests --gtest_filter=OmbrelAcrossHosts.DISABLED_Agent > " + folder +
              "/out" + n + " 2>&1' & ";
    script += "while [ ! -s " + folder + "/pid" + n + " ]; do sleep 0.02; done; ip link add h" + n +
              " type veth peer name e" + n + " netns $(cat " + folder + "/pid" + n + "); ip link set h" + n +
              " master br0 up; touch " + folder + "/go" + n + "; ";
  }
  script += "wait";
  std::ofstream(folder + "/script.sh") << script;
  int status = 0;
  const std::string output = TestPeer::Run("unshare -rn sh '" + folder + "/script.sh' 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  const auto state = [&](int id) { return CoreTests::ReadFile(folder + "/state." + std::to_string(id)); };
  const auto out = [&](int id) { return CoreTests::ReadFile(folder + "/out" + std::to_string(id)); };
  EXPECT_EQ(state(1), "3") << out(1);
  EXPECT_EQ(state(2), "2") << out(2);
  EXPECT_EQ(state(3), "3") << out(3);
}

}  // namespace
