// The pieces the download manager tests share: a storage folder in a scratch tree, jobs whose
// body the test scripts (each runs until released or cancelled), and a manager that makes them.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "actions/downloads/download_manager.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"
#include "platform/threads/sleep.h"

namespace ManagerTests {

class ScriptedJob : public JobThread {
 public:
  ScriptedJob(std::uint64_t actionId, const FileLocation& folder) : JobThread(actionId, folder) {}

  void Run() override {
    while (!release && StopWord().load() != Cancel) SleepMilliseconds(1);
    if (StopWord().load() != Cancel) SetDone();
  }
  std::uint64_t BytesWritten() const override { return bytes.load(); }
  void MakeDirect(bool direct) { SetDirectDownload(direct); }

  std::atomic<bool> release{false};
  std::atomic<std::uint64_t> bytes{0};
};

class ScriptedManager : public ClientDownloadManager {
 public:
  JobThread* NewJobThread(std::uint64_t actionId, const DownloadList& items, const FileLocation& folder,
                          const DownloadJobOptions&) override {
    auto* job = new ScriptedJob(actionId, folder);
    jobs.emplace_back(job);
    itemCounts.push_back(items.Count());
    return job;
  }
  void SetMaxJobs(std::uint32_t count) { maxJobThreads_ = count; }
  // The job made for the action (the latest one), kept alive by the test's own handle.
  ScriptedJob& Job(std::uint64_t actionId) {
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
      if (static_cast<ScriptedJob*>(it->Get())->ActionId() == actionId) return *static_cast<ScriptedJob*>(it->Get());
    throw std::logic_error("no job for the action");
  }
  // Lets the job end and waits until it has.
  void Finish(std::uint64_t actionId) {
    ScriptedJob& job = Job(actionId);
    job.release = true;
    while (!job.IsFinished()) SleepMilliseconds(1);
  }
  ~ScriptedManager() override {
    for (JobHandle& job : jobs) {
      static_cast<ScriptedJob*>(job.Get())->release = true;
      while (!job.IsFinished()) SleepMilliseconds(1);
    }
  }

  std::vector<JobHandle> jobs;
  std::vector<std::uint32_t> itemCounts;
  std::vector<std::string> lines;
};

// The lines the store's door said (set aside, cannot be written) since the test began.
inline std::vector<std::string>& DoorLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A storage folder "storage" in a scratch tree with its "__Download" set as the root.
class ManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    DoorLines().clear();
    StoredInventory::InstallLineWriter([](UText line) { DoorLines().push_back(line.ToStdString()); });
    storage = tree.Folder("storage");
    StorageLocations::SetStorageLocation(FileLocation(storage));
    manager = std::make_unique<ScriptedManager>();
    manager->SetLogWriter([this](UText line) { manager->lines.push_back(line.ToStdString()); });
    manager->SetDownloadRoot(FileLocation(storage + "/__Download"));
    DownloadManager::SetExpressThreshold(1000);
  }

  void TearDown() override { StoredInventory::InstallLineWriter(nullptr); }

  std::string Download(const std::string& path) const { return storage + "/__Download/" + path; }
  static DownloadList Items(const std::vector<const char*>& sizes) {
    DownloadList list;
    for (const char* size : sizes)
      list.AddNumbered(UText("http://example.invalid/f"), UText(size), UText("sha1:ab"), UText(), true, false);
    return list;
  }

  ScratchTree tree;
  std::string storage;
  std::unique_ptr<ScriptedManager> manager;
};

}  // namespace ManagerTests
