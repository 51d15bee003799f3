// The query tools' application-usage summary scans the running processes only when marked.
#include "query/tool_app_usage.h"

#include <gtest/gtest.h>

#include "inspectors/misc/app_usage_summary.h"
#include "query/tests/test_storage.h"

namespace {

TEST(ToolAppUsage, ScansOnlyWhenMarked) {
  TestStorage();
  AppUsageSummary& summary = AppUsageSummary::Instance();
  const std::int64_t before = summary.LastRefreshTime();
  ToolAppUsage::Start();
  EXPECT_TRUE(summary.RefreshNeeded());
  EXPECT_EQ(summary.LastRefreshTime(), before) << "starting scans nothing";

  ToolAppUsage::RefreshIfMarked();
  EXPECT_FALSE(summary.RefreshNeeded());
  EXPECT_GT(summary.RecordCount(), 0u) << "this test is running";
  const std::int64_t scanned = summary.LastRefreshTime();
  EXPECT_NE(scanned, before);

  ToolAppUsage::RefreshIfMarked();
  EXPECT_EQ(summary.LastRefreshTime(), scanned);
  ToolAppUsage::MarkForRefresh();
  EXPECT_TRUE(summary.RefreshNeeded());
}

}  // namespace
