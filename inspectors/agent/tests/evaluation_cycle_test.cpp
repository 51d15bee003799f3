// The evaluation cycle over a host whose figures a test sets, and without the facet.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client_file_facet.h"
#include "inspectors/agent/evaluation_manager_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// Runs expressions through Ask and compares the printed answers with figures that the test has
// just set. The entries of ManagerHost read the one global figures object at call time, so a test
// can change the numbers while its host lives, and the tests using that host reset the object
// first. EmptyManagerHost has the facet with its entries left unassigned, while OtherHost lacks
// the facet; the first answers with zeros or nothing, the second with an error. Times are in
// microseconds.
struct Figures {
  std::int64_t average = 0;
  std::int64_t maximum = 0;
  bool hasDurations = true;
  std::int64_t durations[kEvaluationActivityCount] = {};
  bool hasTrace = true;
  std::vector<EvaluationTraceEntry> trace;
};
Figures figures;

class ManagerHost : public InspectorContext, public InspectorEvaluationManagerContext, public ClientFileFacet {
 public:
  ManagerHost() {
    AverageCycleDuration = [] { return figures.average; };
    MaximumCycleDuration = [] { return figures.maximum; };
    // A null pointer, not an array of zeros, is how this host says that it has no durations.
    ActivityDurations = []() -> const std::int64_t* { return figures.hasDurations ? figures.durations : nullptr; };
    TraceItems = [](std::uint32_t& count) -> const EvaluationTraceEntry* {
      if (!figures.hasTrace) return nullptr;
      count = static_cast<std::uint32_t>(figures.trace.size());
      // Points into the vector itself, so the trace must not change while an expression is being
      // evaluated.
      return figures.trace.data();
    };
  }
};

class EmptyManagerHost : public InspectorContext, public InspectorEvaluationManagerContext, public ClientFileFacet {};
class OtherHost : public InspectorContext, public ClientFileFacet {};

std::string Ask(InspectorContext& host, const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  return Evaluate(*guard, text);
}

}  // namespace

TEST(EvaluationCycle, AverageAndMaximumInWholeMilliseconds) {
  ManagerHost host;
  struct Case {
    std::int64_t cycle;
    std::string milliseconds, duration;
  } cases[] = {
      {1500, "integer: 1", "time interval: 00:00:00.001500"},
      {999, "integer: 0", "time interval: 00:00:00.000999"},
      {0, "Error: ArgumentDoesNotExist", "Error: ArgumentDoesNotExist"},
      {-5, "Error: ArgumentDoesNotExist", "Error: ArgumentDoesNotExist"},
  };
  // Whole milliseconds are cut, not rounded: 1500 gives 1 and 999 gives 0. The duration keeps the
  // full figure. Zero and negative cycles count as no value at all.
  for (const Case& c : cases) {
    figures = {};
    figures.average = c.cycle;
    figures.maximum = c.cycle;
    EXPECT_EQ(Ask(host, "average of evaluationcycle of client"), c.milliseconds) << c.cycle;
    EXPECT_EQ(Ask(host, "average duration of evaluationcycle of client"), c.duration) << c.cycle;
    EXPECT_EQ(Ask(host, "maximum of evaluationcycle of client"), c.milliseconds) << c.cycle;
    EXPECT_EQ(Ask(host, "maximum duration of evaluationcycle of client"), c.duration) << c.cycle;
  }
}

TEST(EvaluationCycle, EachDurationReadsItsOwnActivity) {
  ManagerHost host;
  figures = {};
  // Slot i gets i + 1 seconds, so a property that reads a neighbour's slot prints a wrong second.
  // The names below must stand in the order of the slots.
  for (int i = 0; i < kEvaluationActivityCount; ++i) figures.durations[i] = (i + 1) * 1000000;
  const char* names[] = {"total",  "sleep",     "relay select", "gather", "quiet mode",   "archive", "api",
                         "action", "relevance", "property",     "report", "client query", "other"};
  for (int i = 0; i < kEvaluationActivityCount; ++i) {
    const std::string expected = "time interval: 00:00:" + std::string(i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    EXPECT_EQ(Ask(host, std::string(names[i]) + " duration of evaluationcycle of client"), expected) << names[i];
  }
}

TEST(EvaluationCycle, PercentsAreSharesOfTheTotal) {
  ManagerHost host;
  figures = {};
  figures.durations[0] = 8000000;
  // 2000000 of the 8000000 in slot 0 makes 25.0 percent. A slot left at zero answers 0.0 and does
  // not fail.
  figures.durations[11] = 2000000;  // client queries only
  EXPECT_EQ(Ask(host, "client query percent of evaluationcycle of client"), "floating point: 25.0");
  EXPECT_EQ(Ask(host, "action percent of evaluationcycle of client"), "floating point: 0.0");
  EXPECT_EQ(Ask(host, "action duration of evaluationcycle of client"), "time interval: 00:00:00");
}

TEST(EvaluationCycle, PercentOfAZeroTotalIsNotANumberWithTheInvalidFlag) {
  ManagerHost host;
  figures = {};
  // Without durations the part and the total both count as zero, and zero divided by zero gives a
  // NaN, while the plain duration is still a proper zero.
  figures.hasDurations = false;
  EXPECT_EQ(Ask(host, "sleep duration of evaluationcycle of client"), "time interval: 00:00:00");
  EXPECT_EQ(Ask(host, "nan of sleep percent of evaluationcycle of client"), "boolean: True");
  EXPECT_EQ(Ask(host, "invalid of sleep percent of evaluationcycle of client"), "boolean: True");
  EXPECT_EQ(Ask(host, "significance threshold of other percent of evaluationcycle of client as string"),
            "string: 0.0100");
}

TEST(EvaluationCycle, TraceEntriesAsTextsInHostOrder) {
  ManagerHost host;
  figures = {};
  // Seconds are shown with three decimals, cut and not rounded: 12034567 becomes 12.034, 61000
  // becomes 0.061 and 999 becomes 0.000.
  figures.trace = {{12034567, UText("first")}, {61000, UText("second")}, {999, UText("third")}};
  EXPECT_EQ(Ask(host, "track tarnels of evaluationcycle of client"),
            "string: 12.034: first; 0.061: second; 0.000: third");
  // The three entries are still in the vector; the null pointer alone makes the count zero.
  figures.hasTrace = false;
  EXPECT_EQ(Ask(host, "number of track tarnels of evaluationcycle of client"), "integer: 0");
}

TEST(EvaluationCycle, EmptyEntriesCountAsZero) {
  EmptyManagerHost host;
  EXPECT_EQ(Ask(host, "total duration of evaluationcycle of client"), "time interval: 00:00:00");
  EXPECT_EQ(Ask(host, "exists average of evaluationcycle of client"), "boolean: False");
  EXPECT_EQ(Ask(host, "number of track tarnels of evaluationcycle of client"), "integer: 0");
}

TEST(EvaluationCycle, WithoutTheFacetTheCycleFails) {
  OtherHost host;
  EXPECT_EQ(Ask(host, "evaluationcycle of client"), "Error: NoInspectorContext");
}
