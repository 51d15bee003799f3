// The agent's start-up in the real program. An old dated client log it cannot delete (an
// immutable file, or a file mounted over the name) is left for the next day: the log goes on
// and the start-up is as quick as without it; a day's log past its limit that cannot be moved
// aside is written on. The dashboard it prepares shows a failed expression's error as text. A
// registered agent asks its relay once for the
// commands that waited there, records its data and library folders in its settings file, and
// started again registers through the relay it stored by the way its last registration went:
// here through a proxy, which the test runs as tinyproxy in front of a relay on 127.0.0.2 (no
// loopback name, which the agent never sends through a proxy). Its questions to the relay take
// that way too, even after the configured proxy changed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace AgentTests;
using CoreTests::DateText;
using CoreTests::Exists;
using CoreTests::WriteFile;

using Clock = std::chrono::steady_clock;

// How the old log is kept from being deleted.
enum class Hold { Immutable, MountPoint };
struct HoldCase {
  const char* name;
  Hold hold;
};
void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

// `path` undeletable for the life of the object, even by root: immutable (chattr +i), or a mount
// point of its own in a mount namespace the test process enters, private so that no mount
// reaches the machine's (written as before, neither renamed nor deleted). Failure() says why not.
class UndeletableFile {
 public:
  UndeletableFile(const std::string& path, Hold hold) : path_(path), hold_(hold) {
    if (hold == Hold::Immutable) {
      int status = -1;
      const std::string output = TestPeer::Run("chattr +i '" + path + "' 2>&1", &status);
      if (status != 0) failure_ = "chattr +i: " + output;
    } else {
      failure_ = TestPeer::MountOverItself(path);
    }
    held_ = failure_.empty();
  }
  ~UndeletableFile() {
    if (!held_) return;
    if (hold_ == Hold::Immutable)
      TestPeer::Run("chattr -i '" + path_ + "'");
    else
      TestPeer::UnmountOverItself(path_);
  }
  UndeletableFile(const UndeletableFile&) = delete;
  UndeletableFile& operator=(const UndeletableFile&) = delete;
  const std::string& Failure() const { return failure_; }

 private:
  std::string path_;
  Hold hold_;
  bool held_ = false;
  std::string failure_;
};

// The agent started, stopped and started again on the relay's plain action site.
class StartUpLives : public AgentEndToEndBase {
 protected:
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\ntrue\n")));
  }
  // Starts the agent and waits for its service loop (the `life`-th start): the time it took.
  // The loop's last start-up line is waited for, so that a stop right after it ends a life
  // that logged the whole start-up.
  Clock::duration StartUp(std::unique_ptr<AgentProcess>& agent, std::size_t life) {
    const Clock::time_point start = Clock::now();
    agent = std::make_unique<AgentProcess>(root, LocalAgent());
    EXPECT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == life; },
                          std::chrono::seconds(120)))
        << root.LogText() << agent->StandardError();
    return Clock::now() - start;
  }
};

class UndeletableOldLog : public StartUpLives, public ::testing::WithParamInterface<HoldCase> {};

// The first life, with nothing old in the folder, is the measure of the later ones: with the
// old log that cannot go, each line is still written, the start-up takes no longer, the other
// old files are pruned, and so it stays after a kill -9 and a start again.
TEST_P(UndeletableOldLog, LeavesTheLogWritingAndTheStartUpQuick) {
  std::unique_ptr<AgentProcess> agent;
  const Clock::duration usual = StartUp(agent, 1);
  agent->Signal(SIGTERM);
  ASSERT_EQ(agent->Wait(), 0) << agent->StandardError();

  const std::string stuck = root.LogsFolder() + "/" + DateText("%Y%m%d", "20 days ago") + ".log";
  const std::string older = root.LogsFolder() + "/" + DateText("%Y%m%d", "30 days ago") + ".log";
  WriteFile(stuck, "old\n");
  WriteFile(older, "old\n");
  const UndeletableFile held(stuck, GetParam().hold);
  ASSERT_EQ(held.Failure(), "");

  const struct Life {
    int stop;
  } lives[] = {{SIGKILL}, {SIGTERM}};
  std::size_t life = 1;
  for (const Life& l : lives) {
    ++life;
    SCOPED_TRACE(life);
    const Clock::duration took = StartUp(agent, life);
    // Each line of a start-up that waited out a refused delete's retries would take ten seconds.
    EXPECT_LT(took, usual + std::chrono::seconds(8)) << root.LogText();
    const std::string log = root.LogText();
    EXPECT_EQ(CountOf(log, "Starting client version"), life) << log;
    EXPECT_EQ(CountOf(log, "Starting Service Loop."), life) << log;
    EXPECT_TRUE(Exists(stuck));
    EXPECT_FALSE(Exists(older));
    agent->Signal(l.stop);
    agent->Wait();
  }
  const std::string log = root.LogText();
  EXPECT_NE(log.find("Client shutdown (Service manager stop request)"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Holds, UndeletableOldLog,
                         ::testing::Values(HoldCase{"Immutable", Hold::Immutable}, HoldCase{"MountPoint", Hold::MountPoint}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StuckDayLogCase {
  const char* name;
  bool backup;  // the day's backup is there already, so an outgrown file would be deleted
};
void PrintTo(const StuckDayLogCase& c, std::ostream* out) { *out << c.name; }

class StuckDayLog : public StartUpLives, public ::testing::WithParamInterface<StuckDayLogCase> {};

// A day's log that outgrows its limit but can be neither moved aside nor deleted (a mount point)
// is written on: with a limit that every line passes, each line of the start-up is there at once,
// in the one file, in a life cut by kill -9 and in the next, and a backup of the day stays as it
// was.
TEST_P(StuckDayLog, IsWrittenOnPastItsLimit) {
  const StuckDayLogCase& c = GetParam();
  AddDefaultSettings(SettingLine("_TVKClient_Log_MaxSize", "1"));
  const std::string day = root.LogsFolder() + "/" + DateText("%Y%m%d") + ".log";
  const std::string backup = root.LogsFolder() + "/" + DateText("%Y%m%d") + ".bkg";
  WriteFile(day, "");
  if (c.backup) WriteFile(backup, "the day's first backup\n");
  const UndeletableFile held(day, Hold::MountPoint);
  ASSERT_EQ(held.Failure(), "");

  std::unique_ptr<AgentProcess> agent;
  std::size_t life = 0;
  for (const int stop : {SIGKILL, SIGTERM}) {
    ++life;
    SCOPED_TRACE(life);
    StartUp(agent, life);
    const std::string log = CoreTests::ReadFile(day);
    for (const char* line : {"Starting client version", "Starting Service Loop."})
      EXPECT_EQ(CountOf(log, line), life) << line << "\n" << log;
    EXPECT_EQ(Exists(backup), c.backup);
    agent->Signal(stop);
    agent->Wait();
    // Read once the agent is gone: its listener thread may add a line between two readings.
    EXPECT_EQ(root.LogText(), CoreTests::ReadFile(day));
  }
  if (c.backup) {
    EXPECT_EQ(CoreTests::ReadFile(backup), "the day's first backup\n");
  }
  EXPECT_NE(CoreTests::ReadFile(day).find("Client shutdown (Service manager stop request)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backups, StuckDayLog,
                         ::testing::Values(StuckDayLogCase{"Moved", false}, StuckDayLogCase{"Deleted", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The dashboard the start-up prepares for the user's client shows a failed expression's error
// text as text: markup the text carries is escaped, while the markup an expression answers
// stands as it is.
using StartUpDashboard = StartUpLives;

TEST_F(StartUpDashboard, ShowsAFailedExpressionsErrorAsText) {
  WriteFile(root.StorageFolder() + "/__TVKData/__UISupport/_dashboard.html",
            "<p><?Relevance (if true then error \"<b>bold</b> & more\" else \"x\")?></p>"
            "<p><?relevance html \"<i>kept</i>\"?></p>");
  const std::string prepared = root.StorageFolder() + "/__TVKData/__UICache/_currentDashboard.html";
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return Exists(prepared); }, std::chrono::seconds(120))) << root.LogText();
  EXPECT_EQ(CoreTests::ReadFile(prepared),
            "<p>&lt;User-defined error: &lt;b&gt;bold&lt;/b&gt; &amp; more&gt;</p><p><i>kept</i></p>");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

constexpr char kRelayAddress[] = "127.0.0.2";
constexpr char kRegistration[] = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=RegisterMe";
constexpr char kPoll[] = "/cgi-bin/qxmastrel/clientregister.exe?RequestType=FetchCommands";

TestPeer::FakeRelayOptions RelayBehindTheProxy() {
  TestPeer::FakeRelayOptions options;
  options.address = kRelayAddress;
  return options;
}

class AgentStartUp : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  explicit AgentStartUp(const TestPeer::FakeRelayOptions& options = RelayBehindTheProxy())
      : AgentEndToEndBase(options) {}
  void SetUp() override {
    AgentEndToEndBase::SetUp();
    if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    proxy = std::make_unique<AgentProxy>();
    ASSERT_TRUE(proxy->Ready());
    const std::string relayAt = std::string(kRelayAddress) + ":" + std::to_string(relay.HttpPort());
    deployment.IssueSignerFor(kRelayAddress);
    deployment.WriteMasthead(root.MastheadPath(), relayAt);
    AddDefaultSettings(proxy->Settings());
    relay.SetScript(
        StandardRelayScript(deployment, "http://" + relayAt, ActionFile(deployment, 17, "#!/bin/sh\ntrue\n")));
  }
  // The relay's request records for paths starting with `prefix`, in order.
  std::vector<std::string> RequestsTo(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : relay.Requests())
      if (line.find("\"path\": \"" + prefix) != std::string::npos) found.push_back(line);
    return found;
  }
  static bool ThroughTheProxy(const std::string& request) { return request.find("tinyproxy") != std::string::npos; }

  std::unique_ptr<AgentProxy> proxy;
};

// What the start-up leaves at the relay, in the proxy's log and in the settings file, in the
// first life (the relay selected through the proxy) and in the next, after a stop: the stored
// relay is asked first, and through the proxy the last registration went through.
TEST_P(AgentStartUp, PollsItsRelayRecordsItsFoldersAndRegistersAgainThroughTheStoredProxy) {
  const struct Life {
    const char* name;
    const char* registeringLine;  // the relay-selection message of its registration
  } lives[] = {{"selecting", "Relay Selection:  For agent only."},
               {"started again", "Relay Selection:  Skipping relay select. Registering with current relay."}};
  std::size_t life = 0;
  for (const Life& l : lives) {
    ++life;
    SCOPED_TRACE(l.name);
    const std::size_t registrations = RequestsTo(kRegistration).size();
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Starting Service Loop.") == life; },
                          std::chrono::seconds(90)))
        << root.LogText() << agent.StandardError() << CoreTests::ReadFile(EventLog());
    EXPECT_TRUE(EventLogged(l.registeringLine)) << CoreTests::ReadFile(EventLog());

    struct Check {
      const char* what;
      bool holds;
    };
    const std::vector<std::string> registered = RequestsTo(kRegistration);
    const std::vector<std::string> polls = RequestsTo(kPoll);
    const Check checks[] = {
        // The first attempt of the life registered, and it went through the proxy.
        {"one registration", registered.size() == registrations + 1},
        {"registered through the proxy", registered.size() > registrations && ThroughTheProxy(registered[registrations])},
        // The start-up asks the relay once for its waiting commands, periodic polling being off.
        {"one start-up poll", polls.size() == life},
        {"polled through the proxy", !polls.empty() && ThroughTheProxy(polls.back())},
        {"proxy log has the poll", proxy->LogText().find(kPoll) != std::string::npos},
        {"the data folder recorded", GlobalOptionOf(root, "StoragePath") == root.StorageFolder()},
        {"the library folder recorded", GlobalOptionOf(root, "LibPath") == root.Path() + "/opt/TVKClient/TVKLib"},
        {"the proxy of the registration stored", GlobalOptionOf(root, "AutoProxyServer") == "127.0.0.1"},
    };
    for (const Check& c : checks) EXPECT_TRUE(c.holds) << c.what << "\n" << root.LogText();

    agent.Signal(life == 1 ? GetParam().signal : SIGTERM);
    agent.Wait();
  }
}

// The same relay, of current versions: an action's downloads are asked of it.
TestPeer::FakeRelayOptions CurrentRelayBehindTheProxy() {
  TestPeer::FakeRelayOptions options = RelayBehindTheProxy();
  options.versions = TestPeer::kCurrentVersions;
  return options;
}

class AgentRelayQueries : public AgentStartUp {
 protected:
  AgentRelayQueries() : AgentStartUp(CurrentRelayBehindTheProxy()) {}
};

// An action's downloads are asked of the relay the way the last registration reached it: after
// the configured proxy is changed by hand, the agent started again registers through the proxy
// it stored, and asks its relay questions through that one too, not through the configured one.
TEST_P(AgentRelayQueries, AskTheRelayThroughTheProxyOfTheLastRegistrationNotTheConfiguredOne) {
  const std::string payload = "the payload\n";
  const std::string relayAt = std::string(kRelayAddress) + ":" + std::to_string(relay.HttpPort());
  const std::vector<ScriptAction> actions = {
      {41, "prefetch good.bin sha1:" + GatherTests::Sha1Hex(payload) + " size:" + std::to_string(payload.size()) +
               " http://" + relayAt + "/files/payload.bin\r\ncopy __Download/good.bin \"" + root.Path() +
               "/fetched\""}};
  // The relay is still getting the file: the action waits and asks again.
  const std::string stillFetching = "1\naid=41,index=1,sha1=null,state=InProcess\n";
  relay.SetScript(StandardRelayScript(deployment, "http://" + relayAt, ScriptActionsFile(deployment, actions),
                                      {PrefixRoute("/DownloadRequest", "", stillFetching)}));
  AgentProxy configured;
  ASSERT_TRUE(configured.Ready());
  const auto asked = [](const AgentProxy& through) { return CountOf(through.LogText(), "/DownloadRequest"); };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return asked(*proxy) > 0; }, std::chrono::seconds(120)))
        << root.LogText() << proxy->LogText();
    EXPECT_EQ(GlobalOptionOf(root, "AutoProxyPort"), std::to_string(proxy->Port()));
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  ReplaceSettingByHand(root, "_TVKClient_Comm_ProxyPort", std::to_string(configured.Port()));
  const std::size_t before = asked(*proxy);
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(EventLogged("Relay Selection:  Skipping relay select. Registering with current relay.",
                          std::chrono::seconds(90)))
      << CoreTests::ReadFile(EventLog());
  EXPECT_TRUE(PollUntil([&] { return asked(*proxy) > before; }, std::chrono::seconds(120)))
      << root.LogText() << proxy->LogText();
  EXPECT_EQ(asked(configured), 0u) << configured.LogText();
  EXPECT_FALSE(std::filesystem::exists(root.Path() + "/fetched"));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, AgentRelayQueries,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Stops, AgentStartUp,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
