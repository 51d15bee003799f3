// Executions, application usages, usage summaries and their instances over a host whose
// execution histories and statistics blocks a test fills, and the listing over a real
// usage folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/process_table_context.h"
#include "inspectors/agent/tarnel_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

struct Event {
  std::int32_t kind;
  std::int64_t time;
};

const std::int64_t kT = 1709283600LL * 1000000;  // Fri, 01 Mar 2024 09:00:00 UTC
const std::int64_t kMinute = 60LL * 1000000;

struct NotTracked : InspectorDefinedError {
  UText GetErrorText() const override { return UText("application usage summary <name> not configured for tracking"); }
};

class UsageHost : public InspectorContext, public InspectorProcessTableContext, public InspectorStorageContext {
 public:
  static inline std::string globalFolderPath;

  UsageHost() {
    NextExecution = [](Self& self, UText name, ExecutionRecord& record) {
      auto& histories = static_cast<UsageHost&>(self).histories;
      auto it = histories.find(name.ToStdString());
      if (it == histories.end() || record.position >= static_cast<std::int32_t>(it->second.size())) return false;
      const Event& e = it->second[record.position++];
      record.kind = e.kind;
      record.time = e.time;
      record.modificationTime = kT - 60 * kMinute;
      record.path = "/opt/" + name.ToStdString();
      record.versionInfo = "1.2";
      return true;
    };
    UsageStatistics = [](Self& self, UText name, std::shared_ptr<const AppUsageStatBlock>& block,
                         std::int32_t& running) {
      auto& host = static_cast<UsageHost&>(self);
      if (name.View() == "untracked") throw NotTracked();
      auto it = host.blocks.find(name.ToStdString());
      if (it == host.blocks.end()) return false;
      block = it->second;
      running = host.running;
      return true;
    };
    globalFolder = [] { return FileLocation(UText(globalFolderPath)); };
  }
  std::map<std::string, std::vector<Event>> histories;
  std::map<std::string, std::shared_ptr<const AppUsageStatBlock>> blocks;
  std::int32_t running = 0;
};

// The agent's host: its content items may be unavailable for relevance.
class AgentUsageHost : public UsageHost, public InspectorTarnelContext {
 public:
  AgentUsageHost() {
    RelevanceUnavailable = [](InspectorTarnelContext& self) { return static_cast<AgentUsageHost&>(self).unavailable; };
  }
  bool unavailable = false;
};

AppUsageStatRecord Record(std::uint32_t runs, std::int64_t first, std::int64_t last, std::int64_t seen,
                          std::int64_t duration, const char* version, std::optional<std::string> path = {}) {
  AppUsageStatRecord r;
  r.runCount = runs;
  r.firstStartTime = first;
  r.lastStartTime = last;
  r.lastTimeSeen = seen;
  r.totalDuration = duration;
  r.executableSize = 4096;
  r.SetVersion(UText(version));
  r.path = std::move(path);
  return r;
}

std::shared_ptr<const AppUsageStatBlock> Block(std::vector<AppUsageStatRecord> records) {
  auto block = std::make_shared<AppUsageStatBlock>();
  block->format = 5;
  block->records = std::move(records);
  return block;
}

std::string Ask(InspectorContext& host, const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  return Evaluate(*guard, text);
}

}  // namespace

TEST(Executions, EventsOfTheNamedApplication) {
  AgentUsageHost host;
  host.histories["app"] = {{0, kT}, {1, kT + kMinute}, {7, kT + 2 * kMinute}};
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"types of executions \"app\"", "string: Start Sampling; Application Start"},
           {"identites of executions \"app\"", "string: app; app; app"},
           {"time of executions \"app\" whose (type of it = \"Application Start\")",
            "time: Fri, 01 Mar 2024 09:01:00 +0000"},
           {"paths of executions \"app\"", "string: /opt/app; /opt/app; /opt/app"},
           {"version infos of executions \"app\"", "string: 1.2; 1.2; 1.2"},
           {"unique values of modification times of executions \"app\"",
            "time with multiplicity: Fri, 01 Mar 2024 08:00:00 +0000"},
           {"number of executions \"none\"", "integer: 0"},
       }) {
    EXPECT_EQ(Ask(host, c.text), c.answer) << c.text;
  }
}

TEST(Executions, ContentItemGatingDiffersBetweenTheTwoFamilies) {
  AgentUsageHost host;
  host.histories["app"] = {{0, kT}, {3, kT + kMinute}};
  host.unavailable = true;
  EXPECT_EQ(Ask(host, "executions \"app\""), "Error: CannotEvaluateNow");
  EXPECT_EQ(Ask(host, "application usages \"app\""), "Error: CannotEvaluateNow");
  EXPECT_EQ(Ask(host, "number of application usages \"none\""), "integer: 0");
  UsageHost tool;  // no content-item facet
  tool.histories["app"] = host.histories["app"];
  EXPECT_EQ(Ask(tool, "executions \"app\""), "Error: NoInspectorContext");
  EXPECT_EQ(Ask(tool, "number of application usages \"app\""), "integer: 1");
  AgentUsageHost empty;
  empty.NextExecution = nullptr;
  EXPECT_EQ(Ask(empty, "executions \"app\""), "Error: InspectorProcessTableContextError");
}

TEST(ApplicationUsages, IntervalsWithTheRunningCount) {
  AgentUsageHost host;
  const std::int64_t t[] = {kT, kT + kMinute, kT + 2 * kMinute, kT + 3 * kMinute, kT + 4 * kMinute};
  host.histories["app"] = {{0, t[0]}, {1, t[1]}, {1, t[2]}, {2, t[3]}, {3, t[4]}};
  host.histories["twin"] = {{0, t[0]}, {1, t[1]}, {1, t[1]}, {9, t[2]}, {2, t[3]}, {3, t[3]}, {3, t[4]}};
  host.histories["late"] = {{1, t[1]}, {2, t[2]}};
  host.histories["negative"] = {{0, t[0]}, {2, t[1]}, {1, t[2]}};
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"(start of item 0 of it as string & \"-\" & end of item 0 of it as string & \"=\" & item 1 of it as "
            "string) "
            "of application usages \"app\"",
            "string: Fri, 01 Mar 2024 09:00:00 +0000-Fri, 01 Mar 2024 09:01:00 +0000=0; "
            "Fri, 01 Mar 2024 09:01:00 +0000-Fri, 01 Mar 2024 09:02:00 +0000=1; "
            "Fri, 01 Mar 2024 09:02:00 +0000-Fri, 01 Mar 2024 09:03:00 +0000=2; "
            "Fri, 01 Mar 2024 09:03:00 +0000-Fri, 01 Mar 2024 09:04:00 +0000=0"},
           // Two starts at one time count two; an unknown kind and an end at the same time change nothing.
           {"items 1 of application usages \"twin\"", "integer: 0; 2; 0"},
           // A history that does not start with sampling begins at the zero time.
           {"(start of item 0 of it as string, item 1 of it) of application usages \"late\"",
            "( string, integer ): ( Thu, 01 Jan 1970 00:00:00 +0000 ), 0; ( Fri, 01 Mar 2024 09:01:00 +0000 ), 1"},
           {"items 1 of application usages \"negative\"", "integer: 0; 4294967295"},
       }) {
    EXPECT_EQ(Ask(host, c.text), c.answer) << c.text;
  }
}

TEST(AppUsageSummaries, RecordsFoldedIntoTotals) {
  AgentUsageHost host;
  host.running = 1;
  host.blocks["app"] = Block(
      {Record(3, kT, kT + kMinute, kT + 2 * kMinute, 5 * kMinute, "1.0.0.1", "/opt/app"),
       Record(4294967295u, kT - kMinute, kT + 3 * kMinute, kT + kMinute, kMinute, "abcdefghijklmnopqrstuvwxyz012345")});
  host.blocks["nothing"] = Block({});
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"name of application usage summary \"app\"", "string: app"},
           {"total run count of application usage summary \"app\"", "integer: 2"},
           {"first start time of application usage summary \"app\"", "time: Fri, 01 Mar 2024 08:59:00 +0000"},
           {"last start time of application usage summary \"app\"", "time: Fri, 01 Mar 2024 09:03:00 +0000"},
           {"last time seen of application usage summary \"app\"", "time: Fri, 01 Mar 2024 09:02:00 +0000"},
           {"total duration of application usage summary \"app\"", "time interval: 00:06:00"},
           {"running of application usage summary \"app\"", "boolean: True"},
           {"names of instances of application usage summary \"app\"", "string: app; app"},
           {"total run counts of instances of application usage summary \"app\"", "integer: 3; 4294967295"},
           {"string versions of instances of application usage summary \"app\"",
            "string: 1.0.0.1; abcdefghijklmnopqrstuvwxyz012345"},
           {"(version of it as string) of instances of application usage summary \"app\"",
            "string: 1.0.0.1; abcdefghijklmnopqrstuvwxyz012345"},
           {"sizes of instances of application usage summary \"app\"", "integer: 4096; 4096"},
           {"image paths of instances of application usage summary \"app\"", "string: /opt/app"},
           {"number of image paths of instances of application usage summary \"app\"", "integer: 1"},
           {"total durations of instances of application usage summary \"app\"", "time interval: 00:05:00; 00:01:00"},
       }) {
    EXPECT_EQ(Ask(host, c.text), c.answer) << c.text;
  }
}

// Durations come from the statistics files: a damaged file's sum wraps as the counts do.
TEST(AppUsageSummaries, TotalDurationWrapsLikeTheCounts) {
  AgentUsageHost host;
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  host.blocks["big"] = Block({Record(1, kT, kT, kT, most, "1"), Record(1, kT, kT, kT, most, "1"),
                              Record(1, kT, kT, kT, 2, "1")});
  EXPECT_EQ(Ask(host, "total duration of application usage summary \"big\""), "time interval: 00:00:00");
}

TEST(AppUsageSummaries, SummaryWithoutRecordsKeepsItsStartingValues) {
  AgentUsageHost host;
  host.blocks["nothing"] = Block({});
  EXPECT_EQ(
      Ask(host, "first start time of application usage summary \"nothing\" - \"01 Jan 1970 00:00:00 +0000\" as time"),
      "time interval: 106751991 days, 04:00:54.775807");
  EXPECT_EQ(Ask(host, "last start time of application usage summary \"nothing\""),
            "time: Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(Ask(host, "total run count of application usage summary \"nothing\""), "integer: 0");
  EXPECT_EQ(Ask(host, "number of instances of application usage summary \"nothing\""), "integer: 0");
  EXPECT_EQ(Ask(host, "running of application usage summary \"nothing\""), "boolean: False");
}

TEST(AppUsageSummaries, Failures) {
  AgentUsageHost host;
  EXPECT_EQ(Ask(host, "exists application usage summary \"\""), "boolean: False");
  EXPECT_EQ(Ask(host, "exists application usage summary \"unknown\""), "boolean: False");
  EXPECT_EQ(FailureText("application usage summary \"x\""), "Error: NoInspectorContext");
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  try {
    guard->Parse(UText("application usage summary \"untracked\""));
    guard->EndParse();
    guard->First();
    ADD_FAILURE() << "no failure";
  } catch (const InspectorDefinedError& e) {
    EXPECT_EQ(e.GetErrorText().ToStdString(), "application usage summary <name> not configured for tracking");
  }
  host.UsageStatistics = nullptr;
  EXPECT_EQ(Ask(host, "application usage summary \"app\""), "Error: InspectorProcessTableContextError");
}

TEST(AppUsageSummaries, InstancesOutliveTheirSummary) {
  AgentUsageHost host;
  host.blocks["app"] = Block({Record(1, kT, kT, kT, kMinute, "2.0"), Record(2, kT, kT, kT, kMinute, "3.0")});
  // The host forgets the block; the values made from it keep it.
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  guard->Parse(UText("string versions of instances of application usage summary \"app\""));
  guard->EndParse();
  const void* first = guard->First();
  ASSERT_NE(first, nullptr);
  host.blocks.clear();
  EXPECT_EQ(ValueText(guard->ResultType(), first), "2.0");
  const void* second = guard->Next();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ValueText(guard->ResultType(), second), "3.0");
}

TEST(AppUsageSummaries, ListingOfTheUsageFolder) {
  ScratchTree folder;
  UsageHost::globalFolderPath = folder.At("__Global");
  AgentUsageHost host;
  host.blocks["a"] = Block({Record(1, kT, kT, kT, 0, "1")});
  host.blocks["b"] = Block({Record(2, kT, kT, kT, 0, "1")});
  host.blocks["x.y"] = Block({});
  host.blocks["c"] = Block({});
  EXPECT_EQ(Ask(host, "number of application usage summaries"), "integer: 0");  // no folder
  folder.Write("__Global/UsageData", "a file");
  EXPECT_EQ(Ask(host, "number of application usage summaries"), "integer: 0");  // no folder either
  std::filesystem::remove(folder.At("__Global/UsageData"));
  folder.Folder("__Global/UsageData/c.stat");
  for (const char* name : {"a.stat", "b.stat", "d.txt", "x.y.stat", "untracked.stat", "unknown.stat"})
    folder.Write(std::string("__Global/UsageData/") + name, "data");
  folder.Link("__Global/UsageData/dangling.stat", folder.At("nowhere"));
  EXPECT_EQ(Ask(host, "names of application usage summaries"), "string: a; b; x.y");
  EXPECT_EQ(Ask(host, "total run counts of application usage summaries"), "integer: 1; 2; 0");
  UsageHost withoutFolder;
  withoutFolder.globalFolder = nullptr;
  EXPECT_EQ(Ask(withoutFolder, "application usage summaries"), "Error: InspectorStorageContextError");
}
