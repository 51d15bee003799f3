// The download settings snapshot: the values before any refresh, the writers' conversions,
// and readers on other threads while the action manager's thread refreshes (run under the
// thread checker, each value must arrive whole).
#include "actions/downloads/download_settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/storage_locations.h"

namespace {

// One test, so that the values before the first refresh are read before any writer runs.
TEST(DownloadSettings, DefaultsThenRefreshedValues) {
  EXPECT_EQ(DownloadSettings::RetryLimit(), 432u);
  EXPECT_EQ(DownloadSettings::RetryMinutes(), 1u);
  EXPECT_EQ(DownloadSettings::RetryMaximumMinutes(), 480u);
  EXPECT_EQ(DownloadSettings::InactivityTimeout(), 300000000u);
  EXPECT_FALSE(DownloadSettings::DynamicThrottleEnabled());
  EXPECT_FALSE(DownloadSettings::DirectRecovery());
  EXPECT_EQ(DownloadSettings::LimitBytesPerSecond(), 0u);
  EXPECT_EQ(DownloadSettings::DynamicThrottleMaximum(), 0u);
  EXPECT_EQ(DownloadSettings::DynamicThrottleMinimum(), 0u);
  EXPECT_EQ(DownloadSettings::DynamicThrottlePercentage(), 0u);
  EXPECT_EQ(DownloadSettings::ThrottleGroup(), "");

  DownloadSettings::SetRetryLimit(5);
  DownloadSettings::SetRetryMinutes(7);
  DownloadSettings::SetLimitBytesPerSecond(4096);
  DownloadSettings::SetDynamicThrottle(true, 9000, 100, 40);
  DownloadSettings::SetDirectRecovery(true);
  EXPECT_EQ(DownloadSettings::RetryLimit(), 5u);
  EXPECT_EQ(DownloadSettings::RetryMinutes(), 7u);
  EXPECT_EQ(DownloadSettings::RetryMaximumMinutes(), 480u);
  EXPECT_EQ(DownloadSettings::LimitBytesPerSecond(), 4096u);
  EXPECT_TRUE(DownloadSettings::DynamicThrottleEnabled());
  EXPECT_EQ(DownloadSettings::DynamicThrottleMaximum(), 9000u);
  EXPECT_EQ(DownloadSettings::DynamicThrottleMinimum(), 100u);
  EXPECT_EQ(DownloadSettings::DynamicThrottlePercentage(), 40u);
  EXPECT_TRUE(DownloadSettings::DirectRecovery());

  for (const std::uint32_t seconds : {4294967295u, 0u, 1u}) {
    DownloadSettings::SetInactivityTimeoutSeconds(seconds);
    EXPECT_EQ(DownloadSettings::InactivityTimeout(), std::uint64_t{seconds} * 1000000) << seconds;
  }
  EXPECT_EQ(DownloadSettings::InactivityTimeout(), 1000000u);

  // The group is copied in and out whole, whatever its length.
  std::string group(5000, 'g');
  DownloadSettings::SetThrottleGroup(group);
  const std::string held = DownloadSettings::ThrottleGroup();
  group[0] = 'x';
  DownloadSettings::SetThrottleGroup("other");
  EXPECT_EQ(held, std::string(5000, 'g'));
  EXPECT_EQ(DownloadSettings::ThrottleGroup(), "other");
}

TEST(DownloadSettings, StorageFolderIsLookedUpUntilOneIsConfigured) {
  EXPECT_TRUE(DownloadSettings::StorageFolder().IsEmpty());
  StorageLocations::SetStorageLocation(FileLocation("/var/opt/TVKClient"));
  EXPECT_EQ(DownloadSettings::StorageFolder().Text(), "/var/opt/TVKClient");
  // Kept once found: readers may hold on to what they got.
  StorageLocations::SetStorageLocation(FileLocation("/elsewhere"));
  EXPECT_EQ(DownloadSettings::StorageFolder().Text(), "/var/opt/TVKClient");
}

// Readers on job threads while the action manager's thread refreshes: every value they get is
// one that was written, never a mix of two writes.
TEST(DownloadSettings, ReadersOnOtherThreadsGetWholeValues) {
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  const std::string shortGroup = "short";
  const std::string longGroup(300, 'L');
  DownloadSettings::SetInactivityTimeoutSeconds(1);
  DownloadSettings::SetThrottleGroup(shortGroup);
  DownloadSettings::SetDynamicThrottle(false, 1, 1, 1);
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::uint64_t timeout = DownloadSettings::InactivityTimeout();
        if (timeout != 4294967295ull * 1000000 && timeout != 1000000) ++torn;
        const std::string group = DownloadSettings::ThrottleGroup();
        if (group != shortGroup && group != longGroup) ++torn;
        const std::uint32_t maximum = DownloadSettings::DynamicThrottleMaximum();
        if (maximum != 1 && maximum != 2) ++torn;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    const bool odd = i % 2 == 1;
    DownloadSettings::SetInactivityTimeoutSeconds(odd ? 4294967295u : 1u);
    DownloadSettings::SetThrottleGroup(odd ? longGroup : shortGroup);
    DownloadSettings::SetDynamicThrottle(odd, odd ? 2 : 1, 1, 1);
  }
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
