// The download status of an action read from markers made with printf and touch -d, and from
// retry records written with python3's struct module.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/downloads/download_retry_record.h"
#include "actions/downloads/download_settings.h"
#include "actions/downloads/tests/manager_test_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace ManagerTests;
namespace fs = std::filesystem;

class DownloadStatusOfMarkers : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    DownloadSettings::SetRetryMinutes(10);
  }

  // printf's bytes into the action's marker, dated with touch -d.
  void Marker(const std::string& name, const std::string& printfText, const std::string& date) {
    const std::string path = Download("Site/3/" + name);
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(std::system(("printf '" + printfText + "' > '" + path + "' && touch -d '" + date + "' '" + path + "'").c_str()), 0);
  }
  // The retry record with `failures` failures, the last `minutesAgo` minutes before now.
  void Retry(std::uint32_t failures, std::int64_t minutesAgo, std::uint32_t previous) {
    const std::string path = Download("Site/3/retry");
    fs::create_directories(fs::path(path).parent_path());
    const std::int64_t minute = static_cast<std::int64_t>(CurrentLocalMinute()) - minutesAgo;
    ASSERT_EQ(std::system(("python3 -c \"import struct,sys; open(sys.argv[1],'wb').write(struct.pack('>4I', 20, " +
                           std::to_string(failures) + ", " + std::to_string(minute) + ", " + std::to_string(previous) +
                           "))\" '" + path + "'")
                              .c_str()),
              0);
  }
  DownloadStatus Status(bool skipRetry = false) {
    interval = 12345;
    count = 12345;
    return manager->CheckDownloadStatus(3, UText("Site"), interval, count, skipRetry);
  }

  std::uint32_t interval = 0;
  std::uint32_t count = 0;
};

}  // namespace

TEST_F(DownloadStatusOfMarkers, MarkersDecideTheStatus) {
  const struct {
    const char* zero;        // printf text of "0", or null for none
    const char* zeroDate;
    const char* failed;      // printf text of "failed", or null
    const char* failedDate;
    DownloadStatus expected;
  } cases[] = {
      {"A", "2024-01-02 10:00", nullptr, nullptr, DownloadStatus::Downloaded},
      {"AA", "2024-01-02 10:00", nullptr, nullptr, DownloadStatus::Ready},
      {"", "2024-01-02 10:00", nullptr, nullptr, DownloadStatus::Ready},
      {"A", "2024-01-02 10:00", "Http_err_PROTOCOL", "2024-01-02 10:01", DownloadStatus::Failed},
      {"A", "2024-01-02 10:00", "Http_err_PROTOCOL", "2024-01-02 10:00", DownloadStatus::Failed},
      {"A", "2024-01-02 10:01", "Http_err_PROTOCOL", "2024-01-02 10:00", DownloadStatus::Downloaded},
      {"A", "1969-12-31 23:00 UTC", nullptr, nullptr, DownloadStatus::Ready},
      {"A", "2024-01-02 10:00", "HttpRestartableDiskLimitExceeded", "2024-01-02 11:00", DownloadStatus::DiskLimitExceeded},
      {nullptr, nullptr, "HttpRestartableDiskFreeExceeded\\nand the rest", "2024-01-02 11:00", DownloadStatus::DiskFreeExceeded},
      {nullptr, nullptr, "HttpRestartableDiskFreeExceeded", "2024-01-02 11:00", DownloadStatus::DiskFreeExceeded},
      {nullptr, nullptr, "HttpRestartableDisk", "2024-01-02 11:00", DownloadStatus::Failed},
      {nullptr, nullptr, "HttpRestartableDiskLimitExceede", "2024-01-02 11:00", DownloadStatus::Failed},
      // A write refused for want of room, and a marker whose text a full disk did not take, are
      // retried as the free-space limit is.
      {nullptr, nullptr, "DiskFullError", "2024-01-02 11:00", DownloadStatus::DiskFreeExceeded},
      {nullptr, nullptr, "", "2024-01-02 11:00", DownloadStatus::DiskFreeExceeded},
      {nullptr, nullptr, "FileIOError", "2024-01-02 11:00", DownloadStatus::Failed},
  };
  for (const auto& c : cases) {
    fs::remove_all(Download("Site/3"));
    if (c.zero) Marker("0", c.zero, c.zeroDate);
    if (c.failed) Marker("failed", c.failed, c.failedDate);
    EXPECT_EQ(Status(), c.expected) << (c.zero ? c.zero : "-") << " / " << (c.failed ? c.failed : "-");
  }
  // A "failed" that cannot be read as a file.
  fs::remove_all(Download("Site/3"));
  fs::create_directories(Download("Site/3/failed"));
  EXPECT_EQ(Status(), DownloadStatus::Failed);
}

TEST_F(DownloadStatusOfMarkers, TheRetryRecordDelaysTheNextAttempt) {
  const struct {
    std::uint32_t failures;
    std::int64_t minutesAgo;
    DownloadStatus expected;
    std::uint32_t interval;
  } cases[] = {
      {1, 3, DownloadStatus::Waiting, 10},
      {1, 10, DownloadStatus::Ready, 10},
      {3, 30, DownloadStatus::Waiting, 40},
      {3, 45, DownloadStatus::Ready, 40},
      {3, -45, DownloadStatus::Ready, 40},  // the clock was set back
      {3, -20, DownloadStatus::Waiting, 40},
  };
  for (const auto& c : cases) {
    Retry(c.failures, c.minutesAgo, 6);
    EXPECT_EQ(Status(), c.expected) << c.failures << " failures, " << c.minutesAgo << " minutes ago";
    EXPECT_EQ(interval, c.interval);
    EXPECT_EQ(count, c.expected == DownloadStatus::Ready ? 6u : 12345u);
  }
  Retry(3, 2, 6);
  EXPECT_EQ(Status(true), DownloadStatus::Ready) << "the retry delay is skipped";
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(interval, 12345u);
  fs::remove(Download("Site/3/retry"));
  EXPECT_EQ(Status(), DownloadStatus::Ready) << "no record: due at once";
  EXPECT_EQ(count, 0u);
}

TEST_F(DownloadStatusOfMarkers, SlotsAndRunningJobsComeBeforeTheMarkers) {
  EXPECT_EQ(manager->StartDownload(3, UText("Site"), Items({"99999"}), {}), DownloadStartResult::Started);
  Marker("0", "A", "2024-01-02 10:00");
  EXPECT_EQ(Status(), DownloadStatus::Downloading);
  std::uint32_t interval = 0, count = 0;
  EXPECT_EQ(manager->CheckDownloadStatus(8, UText("Site"), interval, count, false), DownloadStatus::Ready)
      << "the list is full, the express slot is free";
  ASSERT_EQ(manager->StartDownload(9, UText(), Items({"5"}), {}), DownloadStartResult::Started);
  EXPECT_EQ(manager->CheckDownloadStatus(8, UText("Site"), interval, count, false), DownloadStatus::NoFreeSlot);
  EXPECT_EQ(manager->CheckDownloadStatus(0, UText("Site"), interval, count, false), DownloadStatus::Failed);
}

// A download area that cannot be made (in a pinned storage folder) is told once by the door and
// answers for every action until it can; a file in its place goes aside by the rule.
TEST_F(DownloadStatusOfMarkers, AnUnavailableFolderAnswersForEveryAction) {
  fs::remove_all(storage + "/__Download");
  std::uint32_t interval = 0, count = 0;
  {
    const TestPeer::ImmutableFile pinned(storage);
    if (!pinned.Made()) GTEST_SKIP() << "no immutable folders here";
    manager->SetDownloadRoot(FileLocation(storage + "/__Download"));
    EXPECT_TRUE(manager->IsFolderUnavailable());
    for (std::uint64_t id : {0, 3})
      EXPECT_EQ(manager->CheckDownloadStatus(id, UText(), interval, count, false), DownloadStatus::FolderUnavailable);
    manager->SetDownloadRoot(FileLocation(storage + "/__Download"));
    EXPECT_TRUE(manager->IsFolderUnavailable());
  }
  EXPECT_EQ(DoorLines(), std::vector<std::string>{storage + "/__Download cannot be written (Operation not permitted): "
                                                            "the agent goes on without it."});
  manager->SetDownloadRoot(FileLocation());
  EXPECT_TRUE(manager->IsFolderUnavailable());
  tree.Write("storage/__Download", "a file where the folder goes");
  manager->SetDownloadRoot(FileLocation(storage + "/__Download"));
  EXPECT_FALSE(manager->IsFolderUnavailable());
  EXPECT_EQ(ScratchTree::Contents(storage + "/__Download.bak"), "a file where the folder goes");
  EXPECT_EQ(manager->CheckDownloadStatus(0, UText(), interval, count, false), DownloadStatus::Failed);
}

TEST_F(DownloadStatusOfMarkers, ClearingTheFailureMarkerNeverFails) {
  Marker("failed", "Http_err_PROTOCOL", "2024-01-02 10:00");
  manager->ClearFailureMarker(3, UText("Site"));
  EXPECT_FALSE(fs::exists(Download("Site/3/failed")));
  tree.Write("storage/__Download/Site/3/failed/inside", "x");
  manager->ClearFailureMarker(3, UText("Site"));
  EXPECT_FALSE(fs::exists(Download("Site/3/failed")));
  manager->ClearFailureMarker(3, UText("Site"));
  manager->ClearFailureMarker(4, UText(".."));
  ClientDownloadManager fresh;
  fresh.ClearFailureMarker(3, UText("Site"));  // no download folder at all
  EXPECT_TRUE(fs::is_directory(Download("Site/3")));
}
