// The real agent against the fake relay with its storage folder on a small disk of the test's
// own (its client log kept elsewhere, so that the log is still written): an action that runs
// while the disk is full keeps its state in memory and does not run again, the agent says at
// most once that it cannot write its notations, and writes them again once there is room.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"
#include "testsupport/small_disk.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

class FullDiskEndToEnd : public AgentEndToEndBase {
 protected:
  FullDiskEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
  ~FullDiskEndToEnd() override {
    if (!logs_.empty()) ::umount2(logs_.c_str(), MNT_DETACH);
    if (!storage_.empty()) ::umount2(storage_.c_str(), MNT_DETACH);
  }

  // The storage folder, as laid out, moved onto a small disk; the logs folder on it is a view
  // of a folder outside.
  std::string PutStorageOnSmallDisk(std::uint64_t bytes) {
    const std::string storage = root.StorageFolder();
    const std::string held = root.Path() + "/storage-as-laid-out";
    std::filesystem::rename(storage, held);
    std::filesystem::create_directories(storage);
    if (std::string failure = TestPeer::MountSmallDisk(storage, bytes); !failure.empty()) return failure;
    storage_ = storage;
    std::filesystem::copy(held, storage, std::filesystem::copy_options::recursive);
    const std::string outside = root.Path() + "/logs-outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(root.LogsFolder());
    if (::mount(outside.c_str(), root.LogsFolder().c_str(), nullptr, MS_BIND, nullptr) != 0) return "bind mount";
    logs_ = root.LogsFolder();
    return "";
  }
  void FillTheDisk() const {
    TestPeer::Run("dd if=/dev/zero of='" + storage_ + "/filler' bs=64k 2>/dev/null; dd if=/dev/zero of='" + storage_ +
                  "/filler-tail' bs=512 2>/dev/null; true");
  }
  void MakeRoom() const {
    std::filesystem::remove(storage_ + "/filler");
    std::filesystem::remove(storage_ + "/filler-tail");
  }

  std::string Exists(const std::string& name) const { return "exists file \"" + root.Path() + "/" + name + "\""; }
  std::string Marker(int id) const { return "marker" + std::to_string(id); }
  bool RunMarker(const AgentProcess& agent, int id) const {
    WriteFile(root.Path() + "/" + Marker(id), "");
    return agent.WaitForLog("ActionLogMessage: (action:" + std::to_string(id) + ") ending action",
                            std::chrono::seconds(60));
  }

  std::string storage_, logs_;
};

TEST_F(FullDiskEndToEnd, AnActionThatRunsWhileTheDiskIsFullKeepsItsStateAndRunsOnce) {
  const std::string ran = root.Path() + "/ran";
  std::vector<ScriptAction> actions = {{95, "run /bin/sh -c \"echo 95 >> " + ran + "\"", "", Exists("go")}};
  for (const int marker : {80, 81, 82}) actions.emplace_back(marker, "run /bin/true", "", Exists(Marker(marker)));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  ASSERT_EQ(PutStorageOnSmallDisk(48u << 20), "");

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(RunMarker(agent, 80)) << root.LogText();
  FillTheDisk();
  WriteFile(root.Path() + "/go", "");
  ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:95) ending action", std::chrono::seconds(60)))
      << root.LogText();
  // The agent goes through its actions again: the one that ran, its state unwritten, is done.
  ASSERT_TRUE(RunMarker(agent, 81)) << root.LogText();
  EXPECT_EQ(ReadFile(ran), "95\n");
  // Whether a notation write came due while the disk was full depends on what else failed
  // first (the site database, the report); when one did, it was said once.
  const std::string full = "NotationCache could not write the notation of item ";
  const std::size_t told = CountOf(root.LogText(), full);
  EXPECT_LE(told, 1u) << root.LogText();
  EXPECT_EQ(root.LogText().find("NotationCache lost the notation"), std::string::npos) << root.LogText();

  MakeRoom();
  ASSERT_TRUE(RunMarker(agent, 82)) << root.LogText();
  if (told == 1) {
    EXPECT_TRUE(agent.WaitForLog("NotationCache writes notations again.", std::chrono::seconds(60))) << root.LogText();
  }
  EXPECT_EQ(ReadFile(ran), "95\n");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(CountOf(root.LogText(), full), told) << root.LogText();
  EXPECT_EQ(root.LogText().find("NotationCache lost the notation"), std::string::npos) << root.LogText();
}

}  // namespace
