#include "sites/content/evaluation_trace.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "agent/core/tests/core_test_support.h"
#include "settings/client_option_table.h"

namespace {

using namespace CoreTests;

// The clocks the tests move: the monotonic one that times traces, and the wall clock.
std::int64_t monotonicNow = 0;
std::int64_t wallNow = 1800000000000000;
std::int64_t Monotonic() { return monotonicNow; }
std::int64_t Wall() { return wallNow; }

std::string ReportPath() { return Root() + "/profile/report.txt"; }
std::string Numbered(int number) {
  char name[64];
  std::snprintf(name, sizeof name, "/profile/report.txt.%04d.log", number);
  return Root() + name;
}

class EvaluationTraceTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    std::filesystem::remove_all(Root() + "/profile");
    monotonicNow = 0;
    wallNow = 1800000000000000;
  }
  // A finished trace of `milliseconds` named `name` for the item with `id`.
  void Trace(UsageProfiler& profiler, const char* name, std::uint64_t id, std::int64_t milliseconds) {
    const TracedItem item{UText("actionsite"), id, UText("Action 1.fxf"), 0};
    EvaluationTrace trace(UText(name), item, 0, profiler);
    monotonicNow += milliseconds * 1000;
  }
};

std::vector<std::string> EntryLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t at = report.find("\n\n");
  if (at == std::string::npos) return lines;
  for (at += 2; at < report.size();) {
    const std::size_t end = report.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

}  // namespace

TEST_F(EvaluationTraceTest, TheTableKeepsTheLongestTracesAndIsWrittenWhenItChanges) {
  UseClientSettings({{"_TVKClient_Resource_TrackingCount", "3"}, {"_TVKClient_Resource_TrackingFile", ReportPath()}});
  UsageProfiler profiler(Monotonic, Wall);
  struct Step {
    std::uint64_t id;
    std::int64_t milliseconds;
    bool written;  // the report changed
  } steps[] = {{1, 5, false}, {2, 9, true}, {3, 7, true}, {4, 1, false}, {5, 5, false}};
  std::string last;
  for (const Step& step : steps) {
    wallNow += 1000000;
    Trace(profiler, "Background Evaluation", step.id, step.milliseconds);
    const std::string report = ReadFile(ReportPath());
    EXPECT_EQ(report != last, step.written) << "trace " << step.id;
    last = report;
  }
  EXPECT_EQ(EntryLines(last), (std::vector<std::string>{"0000) 0.009: actionsite.2:Background Evaluation",
                                                        "0001) 0.007: actionsite.3:Background Evaluation",
                                                        "0002) 0.005: actionsite.1:Background Evaluation"}));
  // The cycle started with the first trace, a second after the clock's start; the last write
  // came with the third trace, two seconds later.
  EXPECT_NE(last.find("\nElapsed Time:00:00:02\nTracking: Top 3\nSamples:3\nElapsed Evaluation Time:00:00:00\n\n"),
            std::string::npos)
      << last;
  EXPECT_EQ(last.substr(0, last.find('\n')), "Start:" + DateText("%a, %d %b %Y %H:%M:%S", "@1800000001"));
  ASSERT_EQ(profiler.Table().size(), 3u);
  EXPECT_EQ(profiler.Samples(), 5u);
}

TEST_F(EvaluationTraceTest, CyclesWriteNumberedFilesAndKeepTheNewest) {
  UseClientSettings({{"_TVKClient_Resource_TrackingCount", "1"},
                     {"_TVKClient_Resource_TrackingFile", ReportPath()},
                     {"_TVKClient_Resource_TrackingCycleSeconds", "60"},
                     {"_TVKClient_Resource_TrackingMaxFiles", "2"}});
  UsageProfiler profiler(Monotonic, Wall);
  for (int cycle = 1; cycle <= 4; ++cycle) {
    Trace(profiler, "Analysis", static_cast<std::uint64_t>(cycle), 2);
    EXPECT_TRUE(Exists(Numbered(cycle))) << cycle;
    wallNow += 61000000;
  }
  Trace(profiler, "Analysis", 5, 2);
  for (int number = 1; number <= 5; ++number)
    EXPECT_EQ(Exists(Numbered(number)), number >= 4) << number;
  EXPECT_FALSE(Exists(ReportPath())) << "with cycles only the numbered files are written";
  EXPECT_EQ(EntryLines(ReadFile(Numbered(4))), (std::vector<std::string>{"0000) 0.002: actionsite.4:Analysis"}));
}

TEST_F(EvaluationTraceTest, NumberingGoesOnAfterTheFirstRunOfExistingFiles) {
  for (int number : {3, 4, 5, 8}) WriteFile(Numbered(number), "old");
  UseClientSettings({{"_TVKClient_Resource_TrackingCount", "1"},
                     {"_TVKClient_Resource_TrackingFile", ReportPath()},
                     {"_TVKClient_Resource_TrackingCycleSeconds", "60"}});
  UsageProfiler profiler(Monotonic, Wall);
  Trace(profiler, "Analysis", 1, 2);
  EXPECT_EQ(profiler.FileNumber(), 5u);
  EXPECT_TRUE(Exists(Numbered(6)));
  EXPECT_EQ(ReadFile(Numbered(8)), "old");
}

TEST_F(EvaluationTraceTest, ARelativeReportPathIsReplacedByTheDefault) {
  UseClientSettings({{"_TVKClient_Resource_TrackingCount", "2"}, {"_TVKClient_Resource_TrackingFile", "profile.txt"}});
  UsageProfiler profiler(Monotonic, Wall);
  Trace(profiler, "Evaluate Property", 1, 3);
  Trace(profiler, "Evaluate Property", 2, 4);
  const std::string expected = DataFolder() + "/usageprofiler.txt";
  EXPECT_EQ(profiler.ReportLocation().Text(), expected);
  EXPECT_EQ(GetLocationClientOption(0).Text(), expected) << "stored back into the settings";
  EXPECT_EQ(EntryLines(ReadFile(expected)).size(), 2u);
  EXPECT_EQ(LogEntries(TodaysLogPath()),
            (std::vector<std::string>{"Invalid Path for _TVKClient_Resource_TrackingFile setting. The default path is set: " +
                                      expected}));
}

TEST_F(EvaluationTraceTest, ALinkPlantedAtTheReportPathIsLeftAlone) {
  UseClientSettings({{"_TVKClient_Resource_TrackingCount", "1"}, {"_TVKClient_Resource_TrackingFile", ReportPath()}});
  const std::string victim = Root() + "/victim.txt";
  WriteFile(victim, "precious");
  std::filesystem::create_directories(Root() + "/profile");
  ASSERT_EQ(::symlink(victim.c_str(), ReportPath().c_str()), 0);
  UsageProfiler profiler(Monotonic, Wall);
  Trace(profiler, "Analysis", 1, 2);
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(ReportPath()));
}

TEST_F(EvaluationTraceTest, TraceLinesNameTheItemOrTheLabel) {
  UseEventLog(10, {{"_TVKClient_EMsg_EvalLog", "1"}, {"_TVKClient_Resource_TrackingCount", "0"}});
  UsageProfiler profiler(Monotonic, Wall);
  const TracedItem byOffset{UText("site-b"), 0, UText("Fixlet 7.fxf"), 41456};
  const TracedItem byId{UText("site-b"), 77, UText("Fixlet 7.fxf"), 41456};
  const TracedItem noSite{UText(), 5, UText("x.fxf"), 0};
  struct Case {
    std::string line;
    std::string expected;
  } cases[] = {
      {EvaluationTrace(UText("Verify Tarnel Relevance"), byOffset, 0, profiler).FormatTraceLine(),
       "site-b.Fixlet 7.fxf@0000a1f0:Verify Tarnel Relevance"},
      {EvaluationTrace(UText("Relevance Substitution"), byId, 12, profiler).FormatTraceLine(),
       "site-b.77:Relevance Substitution 12"},
      {EvaluationTrace(UText("Compliance Designator"), UText("request.xml"), profiler).FormatTraceLine(),
       "request.xml:Compliance Designator"},
      {EvaluationTrace(UText("Analysis"), noSite, 0, profiler).FormatTraceLine(), ""},
      {EvaluationTrace(UText("Analysis"), UText(), profiler).FormatTraceLine(), ""},
      {EvaluationTrace(UText(std::string(2000, 'n')), UText("label"), profiler).FormatTraceLine(),
       "label:" + std::string(1024 - 6, 'n')},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected);
  EXPECT_FALSE(profiler.IsOn());
  const std::string events = ReadFile(EventLogPath());
  EXPECT_NE(events.find("DebugMessage EvalLog site-b.Fixlet 7.fxf@0000a1f0:Verify Tarnel Relevance \n"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("DebugMessage EvalLog request.xml:Compliance Designator \n"), std::string::npos);
}

TEST_F(EvaluationTraceTest, DefaultSettingsProfileButWriteNoReport) {
  UsageProfiler profiler(Monotonic, Wall);
  Trace(profiler, "Analysis", 1, 2);
  EXPECT_TRUE(profiler.IsOn());
  EXPECT_EQ(profiler.Capacity(), 10u);
  EXPECT_TRUE(profiler.ReportLocation().IsEmpty());
  EXPECT_FALSE(profiler.EvalLogOn());
  EXPECT_EQ(profiler.Table().size(), 1u);
}
