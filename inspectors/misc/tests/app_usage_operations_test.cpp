// The process-table operations over the process's summary, driven by a fixture /proc tree on
// a clock the test moves: each operation refreshes a summary marked for it first.
#include "inspectors/misc/app_usage_operations.h"

#include <gtest/gtest.h>

#include "inspectors/misc/app_usage_errors.h"
#include "inspectors/misc/tests/app_usage_test_support.h"
#include "platform/sys/process_facts.h"
#include "relevance/engine/no_inspector_context.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

struct Table : InspectorProcessTableContext {};

class AppUsageOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppUsageSummary::ResetForTesting();
    AppUsageOperations::Fill(table);
    WriteBytes(temp.At("bin/app"), std::string(100, 'x'));
    WriteBytes(temp.At("bin/tool"), std::string(200, 'y'));
  }
  // The summary would otherwise keep this test's entries and point at its process tree and
  // clock after they are gone.
  void TearDown() override { AppUsageSummary::ResetForTesting(); }
  AppUsageSummary& Start(const UsageSettings& settings) {
    WriteUsageSettings(settings);
    AppUsageSummary& summary = AppUsageSummary::Instance();
    summary.SetProcessSource(facts, ProgramIdentification::ExecutablePath);
    summary.SetClock(clock);
    summary.SetRecording(false);
    summary.Initialize(FileLocation(UText(temp.At("UsageData"))));
    return summary;
  }
  std::int32_t CounterAfterRefresh() {
    clock.Advance(kSecond);
    AppUsageSummary::Instance().MarkDirty();
    return table.ApplicationCount(table);
  }

  TemporaryFolder temp;
  ProcTree proc{temp.At("root")};
  LinuxProcessFacts facts{temp.At("root")};
  TestClock clock;
  Table table;
};

}  // namespace

TEST_F(AppUsageOperationsTest, EntriesByIndexNameAndPath) {
  Start(UsageSettings("-"));
  proc.Start(100, temp.At("bin/app"));
  proc.Start(101, temp.At("bin/tool"));
  AppUsageSummary::Instance().MarkDirty();

  std::string path;
  bool listed = false, check = false;
  ASSERT_TRUE(table.ApplicationAt(table, 0, path, listed, check));
  EXPECT_EQ(path, temp.At("bin/app"));
  EXPECT_TRUE(listed);
  EXPECT_TRUE(check);
  EXPECT_FALSE(table.ApplicationAt(table, 2, path, listed, check));
  EXPECT_TRUE(table.IsApplicationRunning(table, 1));
  EXPECT_FALSE(table.IsApplicationRunning(table, 2));
  ASSERT_TRUE(table.LookupApplicationName(table, UText("tool"), path, check));
  EXPECT_EQ(path, temp.At("bin/tool"));
  EXPECT_FALSE(table.LookupApplicationName(table, UText("TOOL"), path, check));
  ASSERT_TRUE(table.ApplicationInfo(table, UText("app"), path, check));
  EXPECT_EQ(path, temp.At("bin/app"));
  EXPECT_EQ(table.ApplicationEntryAt(table, 1), AppUsageSummary::Instance().EntryAt(1));
  EXPECT_EQ(table.ApplicationEntryAt(table, 2), nullptr);
  EXPECT_EQ(table.FindApplicationData(table, UText(temp.At("bin/tool"))), AppUsageSummary::Instance().EntryAt(1));
  EXPECT_EQ(table.FindApplicationData(table, UText(temp.At("bin/to"))), nullptr);

  // Once stopped, the application is known but no longer running.
  proc.Stop(100);
  clock.Advance(kSecond);
  AppUsageSummary::Instance().MarkDirty();
  EXPECT_FALSE(table.IsApplicationRunning(table, 0));
  EXPECT_FALSE(table.ApplicationInfo(table, UText("app"), path, check));
  EXPECT_TRUE(table.LookupApplicationName(table, UText("app"), path, check));
}

TEST_F(AppUsageOperationsTest, ChangeCounterMovesOnlyWithStartsStopsAndNewExecutables) {
  Start(UsageSettings("-"));
  proc.Start(100, temp.At("bin/app"));
  const std::int32_t first = CounterAfterRefresh();
  EXPECT_EQ(CounterAfterRefresh(), first);  // nothing changed
  proc.Start(101, temp.At("bin/app"));
  const std::int32_t started = CounterAfterRefresh();
  EXPECT_NE(started, first);
  EXPECT_EQ(CounterAfterRefresh(), started);
  proc.Stop(101);
  const std::int32_t stopped = CounterAfterRefresh();
  EXPECT_NE(stopped, started);
  proc.Start(102, temp.At("bin/tool"));
  EXPECT_NE(CounterAfterRefresh(), stopped);
}

TEST_F(AppUsageOperationsTest, StatisticsAreGatedAndMergeTheUnsavedRuns) {
  Start(UsageSettings("+:app:"));
  proc.Start(100, temp.At("bin/app"));
  AppUsageSummary::Instance().MarkDirty();
  std::shared_ptr<const AppUsageStatBlock> block;
  std::int32_t running = 0;
  ASSERT_TRUE(table.UsageStatistics(table, UText("app"), block, running));
  ASSERT_EQ(block->records.size(), 1u);
  EXPECT_EQ(block->records[0].executableSize, 100);
  EXPECT_EQ(running, 1);
  EXPECT_THROW(table.UsageStatistics(table, UText("tool"), block, running), ausNameInspectorDefinedError);

  Start(UsageSettings("-"));
  for (const char* name : {"a/b", "a\\b", "..", "x..y"})
    EXPECT_FALSE(table.UsageStatistics(table, UText(name), block, running)) << name;
  EXPECT_FALSE(table.UsageStatistics(table, UText("never"), block, running));

  Start(UsageSettings("-").Summary("0"));
  EXPECT_THROW(table.UsageStatistics(table, UText("app"), block, running), ausInspectorDefinedError);
}

TEST_F(AppUsageOperationsTest, ExecutionsAreGatedWithoutAnObserver) {
  Start(UsageSettings("-"));
  ExecutionRecord record;
  EXPECT_THROW(table.NextExecution(table, UText("app"), record), auInspectorDefinedError);
  Start(UsageSettings("-").AppUsage());
  EXPECT_THROW(table.NextExecution(table, UText("app"), record), NoInspectorContext);
}
