// The election among agents that need one file, between two managers of this process whose
// messages the test hands over; the replies they send to a requester go to a python3 UDP
// receiver on 127.0.0.1 that records them. Time-outs run on an injected clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "agent/peers/ombrel_debug_log.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

// Records every datagram as "{kind text} {payload}" lines.
const char kReplies[] =
    "import json, os, socket, struct, sys, threading\n"
    "threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('127.0.0.1', 0))\n"
    "print(json.dumps({'port': s.getsockname()[1]}), flush=True)\n"
    "out = open(sys.argv[1], 'a')\n"
    "while True:\n"
    "    d, _ = s.recvfrom(1024)\n"
    "    t, i, c, l1, l2 = struct.unpack('>5sIIII', d[:21])\n"
    "    out.write(d[21:21 + l1].decode() + ' ' + d[21 + l1:21 + l1 + l2].decode() + '\\n')\n"
    "    out.flush()\n";

std::int64_t now = 0;
std::int64_t Clock() { return now; }
void Sleep(std::uint32_t milliseconds) { now += static_cast<std::int64_t>(milliseconds) * 1000; }

class OmbrelElection : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    replies = tree.At("replies");
    receiver = std::make_unique<TestPeer::HttpPeerProcess>(tree.Write("replies.py", kReplies),
                                                           std::vector<std::string>{replies});
    ASSERT_TRUE(receiver->Ready());
    ClientSettings::SetListenPort(static_cast<std::uint16_t>(receiver->Port()), UText(std::to_string(receiver->Port())));
    OmbrelDebugLog::Configure(FileLocation(tree.At("ombrel.log")), 1 << 20);
    now = 1'000'000'000'000;
  }
  void TearDown() override { OmbrelDebugLog::Configure(FileLocation(), 0); }

  // A manager with this id and priority that has asked for the file "ab12" for action 9.
  std::unique_ptr<Ombrel> Agent(std::int64_t id, const char* priority, bool passive = false) {
    ClientSettings::SetComputerId(id);
    CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"},
                                  {"_TVKClient_Ombrel_Priority", priority},
                                  {"_TVKClient_Ombrel_IsPassive", passive ? "1" : "0"}});
    auto agent = std::make_unique<Ombrel>();
    agent->Configure();
    agent->ConfigurePeerGroup();
    agent->SetPacingClock(Clock, Sleep);
    OmbrelFileEntry entry(UText("ab12"), 100, 9);
    entry.stateTime = now;
    agent->AskForFile(entry, 9);  // the listener is still off: no group message leaves
    agent->SetListenerEnabled(true);
    return agent;
  }
  static OmbrelRelayMessage Request(const Ombrel& from) {
    OmbrelRelayMessage message = ParsePeerPayload(UText(from.BuildOwnPayload(UText("ab12"))));
    return message;
  }
  std::uint32_t State(Ombrel& agent) { return agent.FileEntry("ab12")->state; }
  // The replies received so far, waiting a little for the expected count.
  std::string Replies(std::size_t lines) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      text = CoreTests::ReadFile(replies);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      usleep(10000);
    }
    return text;
  }
  std::string DebugLines() const { return CoreTests::ReadFile(tree.At("ombrel.log")); }

  ScratchTree tree;
  std::string replies;
  std::unique_ptr<TestPeer::HttpPeerProcess> receiver;
};

TEST_F(OmbrelElection, HigherPriorityDownloadsAndTheOtherWaits) {
  auto high = Agent(42, "100");
  auto low = Agent(43, "50");
  high->ReceivedDownloadRequest(Request(*low), UText("127.0.0.1"));
  low->ReceivedDownloadRequest(Request(*high), UText("127.0.0.1"));
  EXPECT_EQ(State(*high), 1u);  // claiming changes nothing yet
  EXPECT_EQ(State(*low), 2u);
  EXPECT_EQ(Replies(1), "3 ab12,100,42,0,\n");  // the winner told the loser to stop
  EXPECT_NE(DebugLines().find("Ombrel: This peer has lower priority, just waiting for remote download."),
            std::string::npos);

  // After the response time-out the winner downloads (the step that decides it counts the file
  // as undecided, the next one settles the action); the loser waits for it.
  now += 31'000'000;
  EXPECT_FALSE(high->StepActionDownload(9));
  EXPECT_EQ(State(*high), 3u);
  EXPECT_TRUE(high->StepActionDownload(9));
  EXPECT_EQ(high->GetActionDownloadState(9), 2u);
  EXPECT_FALSE(low->StepActionDownload(9));
  EXPECT_EQ(State(*low), 2u);
  // Announcements of the running download keep the loser's wait from running out.
  for (int i = 0; i < 4; ++i) {
    now += 120'000'000;
    OmbrelRelayMessage downloading = Request(*high);
    low->ReceivedPeerDownloadingFile(downloading);
    EXPECT_FALSE(low->StepActionDownload(9));
    EXPECT_EQ(State(*low), 2u);
  }
}

TEST_F(OmbrelElection, EqualPrioritiesLetTheLowerIdDownload) {
  auto lowerId = Agent(42, "100");
  auto higherId = Agent(43, "100");
  lowerId->ReceivedDownloadRequest(Request(*higherId), UText("127.0.0.1"));
  higherId->ReceivedDownloadRequest(Request(*lowerId), UText("127.0.0.1"));
  EXPECT_EQ(State(*lowerId), 1u);
  EXPECT_EQ(State(*higherId), 2u);
  EXPECT_NE(DebugLines().find("Ombrel: This peer has same priority, but higher id, just waiting for remote download."),
            std::string::npos);
  EXPECT_EQ(Replies(1), "3 ab12,100,42,0,\n");
}

TEST_F(OmbrelElection, PassiveAgentsYieldAndNeverReply) {
  auto passive = Agent(44, "100", true);
  auto active = Agent(42, "100");
  passive->ReceivedDownloadRequest(Request(*active), UText("127.0.0.1"));
  EXPECT_EQ(State(*passive), 2u);
  // The active agent ignores the passive one's request (priority 0) but claims the file.
  active->ReceivedDownloadRequest(Request(*passive), UText("127.0.0.1"));
  EXPECT_EQ(Replies(1), "3 ab12,100,42,0,\n");
  EXPECT_NE(DebugLines().find("Ombrel: Requesting peer is in passive mode, ignoring request."), std::string::npos);
}

TEST_F(OmbrelElection, FileAvailableOnPeersSettlesTheAction) {
  auto agent = Agent(42, "100");
  OmbrelRelayMessage available = ParsePeerPayload(UText("ab12,70,43,0,"));
  struct Case {
    const char* sender;
    std::uint32_t priority;
    std::uint32_t state;
  };
  // The unspecified address and priority 0 add no candidate.
  for (const Case& c : {Case{"0.0.0.0", 70, 1}, Case{"10.0.0.7", 0, 1}, Case{"10.0.0.7", 70, 4}}) {
    available.priority = c.priority;
    agent->ReceivedFileAvailableOnPeer(available, UText(c.sender));
    EXPECT_EQ(State(*agent), c.state) << c.sender << " " << c.priority;
  }
  EXPECT_TRUE(agent->StepActionDownload(9));
  EXPECT_EQ(agent->GetActionDownloadState(9), 3u);  // every file on peers, nothing unshareable
  agent->CountUnshareableFile(9);
  EXPECT_TRUE(agent->StepActionDownload(9));
  EXPECT_EQ(agent->GetActionDownloadState(9), 2u);
  EXPECT_EQ(agent->CollectActionFileHashes(9, false), (std::vector<std::string>{"ab12"}));
  EXPECT_EQ(agent->GetActionFileCount(9), 2u);
  agent->ClearActionFiles(9);
  EXPECT_FALSE(agent->FileEntry("ab12").has_value());
}

TEST_F(OmbrelElection, RelayModeFollowsTheRelaysAnswers) {
  auto agent = Agent(42, "100");
  // A relay-mode agent without a usable relay falls back; its table logic is driven here by
  // the answers themselves.
  OmbrelRelayMessage fromRelay;
  fromRelay.valid = true;
  fromRelay.kind = OmbrelRelayMessage::DownloadFromRelay;
  fromRelay.hash = "ab12";
  agent->OnRelayMessage(fromRelay, UText("Successfully sent U-ASK-1 message to the relay r. "));
  EXPECT_TRUE(agent->FileEntry("ab12")->availableOnRelay);
  fromRelay.kind = OmbrelRelayMessage::FileAvailable;
  fromRelay.peers = {{43, "10.0.0.8", 60}, {42, "10.0.0.9", 60}};  // its own entry is no candidate
  agent->OnRelayMessage(fromRelay, UText());
  EXPECT_EQ(State(*agent), 4u);
  EXPECT_EQ(agent->FileEntry("ab12")->candidates.size(), 1u);
  EXPECT_NE(DebugLines().find("Ombrel: Received U-FAV-4 message from relay"), std::string::npos);
}

// The control manager's command 30 reaches the process's manager: a file still undecided is
// asked for again, a decided one is left.
TEST_F(OmbrelElection, DownloadCommandOfTheControlManager) {
  Ombrel& agent = TheOmbrel();
  ClientSettings::SetComputerId(42);
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"}});
  agent.Configure();
  agent.ConfigurePeerGroup();
  agent.AskForFile(OmbrelFileEntry(UText("ab12"), 10, 9), 9);
  InstallOmbrelCommandHook();
  static int pending = 0;
  TheControlHooks().mailboxHasMessage = [] { return pending > 0; };
  TheControlHooks().mailboxTakeCommand = [](ControlCommand& command) {
    --pending;
    command.code = CommandCode::kOmbrelDownload;
    command.text = AutoUString<UTF8>(UText("ab12"));
    return true;
  };
  CoreTests::NewLogEntries log;
  log.Take();
  ControlManager manager;
  pending = 1;
  manager.HandlePendingCommand();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"OmbrelDownloadCommand received (hash=ab12)"}));
  agent.ReceivedFileAvailableOnPeer(ParsePeerPayload(UText("ab12,40,50,0,")), UText("10.0.0.5"));
  pending = 1;
  manager.HandlePendingCommand();
  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Ignoring OmbrelDownloadCommand for file ab12: download source already known or file already "
                      "downloaded.");
  TheControlHooks() = ControlHooks();
  agent.RemoveAction(9);
}

}  // namespace
