// The real agent against the fake relay with its storage folder on a small disk of the test's
// own (its client log kept elsewhere, so that the log is still written): an action that runs
// while the disk is full keeps its state in memory and does not run again, the agent says
// once that it cannot write, and writes again once there is room.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>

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

  std::string storage_, logs_;
};

TEST_F(FullDiskEndToEnd, AnActionThatRunsWhileTheDiskIsFullKeepsItsStateAndRunsOnce) {
  const std::string go = root.Path() + "/go";
  const std::string ran = root.Path() + "/ran";
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {{95, "run /bin/sh -c \"echo 95 >> " + ran + "\"", "", "exists file \"" + go + "\""}})));
  ASSERT_EQ(PutStorageOnSmallDisk(48u << 20), "");

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
  FillTheDisk();
  WriteFile(go, "");
  ASSERT_TRUE(agent.WaitForLog("ActionLogMessage: (action:95) ending action", std::chrono::seconds(60)))
      << root.LogText();
  // The changed state could not be written: said once, and kept.
  const std::string full = "NotationCache could not write the notation of item ";
  ASSERT_TRUE(agent.WaitForLog(full, std::chrono::seconds(60))) << root.LogText();
  const std::size_t endings = CountOf(ReadFile(EventLog()), "EvaluationManager::UpdateProcessingAction (off)");
  ASSERT_TRUE(PollUntil([&] {
    return CountOf(ReadFile(EventLog()), "EvaluationManager::UpdateProcessingAction (off)") >= endings + 2;
  }, std::chrono::seconds(60))) << ReadFile(EventLog());
  EXPECT_EQ(ReadFile(ran), "95\n");
  EXPECT_EQ(CountOf(root.LogText(), full), 1u) << root.LogText();
  EXPECT_EQ(root.LogText().find("NotationCache lost the notation"), std::string::npos) << root.LogText();

  MakeRoom();
  ASSERT_TRUE(agent.WaitForLog("NotationCache writes notations again.", std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(ReadFile(ran), "95\n");
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  EXPECT_EQ(root.LogText().find("NotationCache lost the notation"), std::string::npos) << root.LogText();
}

}  // namespace
