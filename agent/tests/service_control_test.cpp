// Stopping the agent's service in this process, against a process that holds the agent's lock:
// through the service manager when the stand-in library's fixture repository says the service
// is online (the test plays its restarter), else by signals.
#include "agent/service_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/agent_process.h"
#include "inspectors/zones/scf_api.h"
#include "inspectors/zones/scf_standin_control.h"
#include "inspectors/zones/smf_api.h"

namespace {

using namespace AgentTests;

std::string Repository(const std::string& state) {
  return "{\"services\": [{\"name\": \"TVKClient\", \"instances\": [{\"name\": \"default\", \"property_groups\": ["
         "{\"name\": \"restarter\", \"properties\": [{\"name\": \"state\", \"type\": \"astring\", \"values\": [\"" +
         state + "\"]}]}]}]}]}";
}

class ServiceStop : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SCF_API::SetLibraryPathForTesting(TVK_SCF_STANDIN);
    SMF_API::CloseForTesting();
    scf_standin_reset();
    SetServiceControlPauses(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
    std::filesystem::create_directories(CoreTests::Root() + "/etc/svc");
  }
  void TearDown() override {
    std::filesystem::remove(RepositoryFile());
    SetServiceControlPauses(std::chrono::seconds(2), std::chrono::seconds(30));
    scf_standin_reset();
  }
  static std::string RepositoryFile() { return CoreTests::Root() + "/etc/svc/repository.json"; }
  static void WriteRepository(const std::string& state) {
    CoreTests::WriteFile(RepositoryFile() + ".new", Repository(state));
    std::filesystem::rename(RepositoryFile() + ".new", RepositoryFile());
  }
};

TEST_F(ServiceStop, AnOnlineServiceIsDisabledThroughTheServiceManagerNotSignalled) {
  LockHolder agent(CoreTests::StorageFolder());
  ASSERT_TRUE(agent.Locked());
  WriteRepository("online");
  // Sixty polls must outlast the restarter's answer on a loaded machine.
  SetServiceControlPauses(std::chrono::milliseconds(50), std::chrono::milliseconds(1));
  // The restarter: once asked to disable the instance, it reports it disabled a little later.
  std::atomic<bool> done{false};
  std::thread restarter([&] {
    while (!done && scf_standin_calls("smf_disable_instance") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteRepository("disabled");
  });
  const bool stopped = StopAgentService();
  done = true;
  restarter.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(scf_standin_calls("smf_disable_instance"), 1);
  EXPECT_TRUE(agent.Alive()) << "the process was signalled";
}

TEST_F(ServiceStop, AServiceThatNeverReachesDisabledFailsAfterSixtyPollsWithoutSignals) {
  LockHolder agent(CoreTests::StorageFolder());
  ASSERT_TRUE(agent.Locked());
  WriteRepository("online");
  EXPECT_FALSE(StopAgentService());
  // The first look and sixty polls.
  EXPECT_EQ(scf_standin_calls("smf_get_state"), 61);
  EXPECT_TRUE(agent.Alive());
  // A refused disable fails at once.
  scf_standin_reset();
  scf_standin_fail("smf_disable_instance", ScfCode::kConnectionBroken, 1);
  EXPECT_FALSE(StopAgentService());
  EXPECT_EQ(scf_standin_calls("smf_get_state"), 1);
  EXPECT_TRUE(agent.Alive());
}

TEST_F(ServiceStop, AnyOtherStateOrNoneStopsBySignals) {
  for (const char* state : {"", "maintenance", "disabled"}) {
    SCOPED_TRACE(state);
    if (*state)
      WriteRepository(state);
    else
      std::filesystem::remove(RepositoryFile());
    LockHolder agent(CoreTests::StorageFolder());
    ASSERT_TRUE(agent.Locked());
    EXPECT_TRUE(StopAgentService());
    EXPECT_TRUE(PollUntil([&] { return !agent.Alive(); }));
    EXPECT_EQ(scf_standin_calls("smf_disable_instance"), 0);
  }
}

}  // namespace

namespace {

// Where no start command can run, each one tried is named with its reason; one that is there
// but fails is tried again after the pause, one that is not there is not waited for.
TEST(ServiceStart, EachStartCommandThatCannotRunIsNamedWithItsReason) {
  const std::string root = CoreTests::Root();
  const std::string script = root + "/etc/init.d/tvkclient";
  std::filesystem::remove(script);
  const std::string svcadm = root + "/usr/sbin/svcadm: No such file or directory; ";
  SetServiceControlPauses(std::chrono::seconds(2), std::chrono::seconds(3));
  const struct {
    const char* name;
    bool script;
    std::string tried;
    bool waited;
  } cases[] = {
      {"no init script", false,
       svcadm + script + ": not installed; " + root + "/bin/systemctl: No such file or directory", false},
      {"an init script that cannot be run", true, svcadm + script + ": Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) CoreTests::WriteFile(script, "#!/bin/sh\n");  // no execute permission
    std::string tried;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StartAgentService(&tried), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tried, c.tried);
    if (c.waited)
      EXPECT_GE(took, std::chrono::seconds(3));
    else
      EXPECT_LT(took, std::chrono::seconds(3));
  }
  std::filesystem::remove(script);
  SetServiceControlPauses(std::chrono::seconds(2), std::chrono::seconds(30));
}

}  // namespace
