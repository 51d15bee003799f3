// Property passes over a real content item of the action site, answered by the relevance
// engine over the query tools' context, with the results files compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/reports/property_evaluation.h"
#include "inspectors/agent/tarnel_context.h"
#include "agent/reports/tests/report_test_support.h"
#include "platform/files/storage_locations.h"
#include "query/eval_context.h"
#include "sites/content/report_property_list.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

using namespace ReportTests;
namespace fs = std::filesystem;

class PropertyEvaluationTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    PropertyEvaluation::SetEvaluationContext(&context);
    PropertyEvaluation::Lists() = {&list};
    PropertyEvaluation::TheSchedule() = {1000 * kSecond, 5000 * kSecond, false};
    AddItems(*actionSite, "properties.fxf", 1, 900);
    AdviceList::Instance().At(1).flags |= 0x20;
    // The relevance texts after the item, as an analysis holds them.
    const std::string path = actionSite->SiteFolder().NativePath() + "/properties.fxf";
    std::string bytes = CoreTests::ReadFile(path);
    const std::size_t first = bytes.size();
    bytes += "\"x\" & \"y\"\r\n(2;3)\r\n";
    CoreTests::WriteFile(path, bytes);
    texts = {{first, first + 9}, {first + 11, first + 16}};
    fs::remove(Results());
    fs::remove(Pending());
  }
  void TearDown() override {
    PropertyEvaluation::Lists().clear();
    PropertyEvaluation::SetEvaluationContext(nullptr);
    ReportTest::TearDown();
  }
  ReportPropertyList::PropertyEntry& Add(std::uint64_t answerId, std::size_t text, bool found = true) {
    list.AddEntry(answerId, UText("actionsite"), 900, answerId, false, 0);
    ReportPropertyList::PropertyEntry& entry = list.Entries().back();
    entry.seen = found;
    entry.rangeStart = static_cast<std::uint32_t>(texts[text].first);
    entry.rangeEnd = static_cast<std::uint32_t>(texts[text].second);
    return entry;
  }
  std::string Results() const { return StorageLocations::NamedFolder().NativePath() + "/__results"; }
  std::string Pending() const { return StorageLocations::NamedFolder().NativePath() + "/__resultmp"; }
  bool Pass(std::uint32_t rangeStart, std::uint32_t rangeEnd) {
    std::unique_ptr<ReportFile> report = ReportFile::OpenForReport(FileLocation(), rangeStart, rangeEnd, now, true, {});
    const bool reported = PropertyEvaluation::EvaluateSiteProperties(list, false, *report, rangeStart, rangeEnd);
    report->Close();
    report->Discard();
    return reported;
  }

  EvalContext context;
  ReportPropertyList list;
  std::vector<std::pair<std::size_t, std::size_t>> texts;
};

TEST_F(PropertyEvaluationTest, DueAnswersAreEvaluatedAndTheOthersCarriedOver) {
  Add(11, 0).period = 3600 * kSecond;
  Add(12, 0, false);
  Add(0, 0);
  Add(13, 1).period = 3600 * kSecond;
  const std::string expected = "11: xy\r\n12e: Property not found.\r\n13m: \r\n13m: 2\r\n13m: 3\r\n";

  EXPECT_TRUE(Pass(5, 5));
  EXPECT_EQ(CoreTests::ReadFile(Pending()), expected);
  PropertyEvaluation::CommitReportedProperties();
  EXPECT_EQ(CoreTests::ReadFile(Results()), expected);
  EXPECT_FALSE(fs::exists(Pending()));
  EXPECT_EQ(list.Entries()[0].lastTime, 4600 * kSecond) << "aligned to the slot of the report time";

  // Not due within the slot: carried over byte for byte, and a delta report gets nothing.
  EXPECT_FALSE(Pass(6, 6));
  EXPECT_FALSE(fs::exists(Pending())) << "nothing to hand over";
  EXPECT_FALSE(list.Entries()[0].done) << "carried over, not evaluated";
  EXPECT_TRUE(Pass(2, 6)) << "a report repeating earlier ones gets the section again";
  EXPECT_EQ(CoreTests::ReadFile(Pending()), expected);

  // Without the old results every entry is evaluated again.
  fs::remove(Results());
  fs::remove(Pending());
  EXPECT_TRUE(Pass(6, 6));
  EXPECT_EQ(CoreTests::ReadFile(Pending()), expected);
  EXPECT_TRUE(list.Entries()[0].done);
  TarnelRecord current;
  EXPECT_FALSE(PropertyEvaluation::CurrentPropertyItem(&current)) << "no property is being evaluated";
}

TEST_F(PropertyEvaluationTest, AKeepStatisticsPropertyMarksItsFirstEvaluation) {
  PropertyEvaluation::TheSchedule().typeInformation = true;
  Add(21, 0).keepStatistics = true;
  list.AddEntry(22, UText("nosuchsite"), 900, 22, false, 0);
  list.Entries().back().seen = true;
  list.AddEntry(23, UText("actionsite"), 901, 23, false, 0);
  list.Entries().back().seen = true;
  // The analysis readers key a site by its encoded URL.
  Add(24, 1);
  list.Entries().back().siteIndex = list.InternSiteKey(UText("http%3a%2f%2fsites.example%2factionsite"), true);
  EXPECT_TRUE(Pass(6, 6));
  EXPECT_EQ(CoreTests::ReadFile(Pending()),
            "21i: string\r\n21: xy\r\n21f: \r\n22e: Site not found error evaluating property.\r\n"
            "23e: Tarnel not found error evaluating property.\r\n24m: \r\n24i: integer\r\n24m: 2\r\n24m: 3\r\n");
}

// A keep-statistics property is evaluated at every pass only while its answer is timed: once
// it answers another type it waits for its period again.
TEST_F(PropertyEvaluationTest, APropertyNoLongerTimedWaitsForItsPeriod) {
  ReportPropertyList::PropertyEntry& entry = Add(41, 0);
  entry.period = 3600 * kSecond;
  entry.keepStatistics = true;
  EXPECT_TRUE(Pass(5, 5));
  PropertyEvaluation::CommitReportedProperties();
  list.Entries()[0].spare = 1;  // its last answer was timed

  Pass(6, 6);
  EXPECT_TRUE(list.Entries()[0].done) << "a timed keep-statistics property is evaluated";
  EXPECT_EQ(list.Entries()[0].spare, 0) << "the string answer is not timed";
  PropertyEvaluation::CommitReportedProperties();
  Pass(7, 7);
  EXPECT_FALSE(list.Entries()[0].done) << "within its period it is carried over";
}

// Counts the CPU-budget ticks while it lives; from tick `stopAt` on (0: never) the report is to
// stop, as when a restart command is pending.
int budgetTicks = 0;
int stopAtTick = 0;
struct CountedBudget {
  explicit CountedBudget(int stopAt = 0) {
    budgetTicks = 0;
    stopAtTick = stopAt;
    ClientCpuBudget::Install([] { ++budgetTicks; });
    TheUISessionHooks().pendingRestart = [] { return stopAtTick != 0 && budgetTicks >= stopAtTick ? 1u : 0u; };
  }
  ~CountedBudget() {
    ClientCpuBudget::Install(nullptr);
    TheUISessionHooks().pendingRestart = nullptr;
  }
};

constexpr std::size_t kPiece = 4096;

class PropertyPassBudgetTest : public PropertyEvaluationTest {
 protected:
  // A relevance text of `pieces` read windows that answers 1.
  std::size_t AddLongText(std::size_t pieces) {
    const std::string path = actionSite->SiteFolder().NativePath() + "/properties.fxf";
    std::string bytes = CoreTests::ReadFile(path);
    const std::size_t first = bytes.size();
    bytes += "1" + std::string(pieces * kPiece - 1, ' ');
    CoreTests::WriteFile(path, bytes);
    texts.push_back({first, bytes.size()});
    return texts.size() - 1;
  }
  // Entry `id`, not due within its period: its answers are carried over.
  void AddCarried(std::uint64_t id) {
    ReportPropertyList::PropertyEntry& entry = Add(id, 0);
    entry.period = 3600 * kSecond;
    entry.lastTime = 4600 * kSecond;
  }
  // Old results of question `id`: a plural answer of at least `pieces` read windows.
  static std::string LongAnswer(std::uint64_t id, std::size_t pieces) {
    const std::string tag = std::to_string(id) + "m: ";
    std::string lines = tag + "\r\n";
    for (int n = 0; lines.size() < pieces * kPiece; ++n) lines += tag + std::to_string(n) + "\r\n";
    return lines;
  }
};

// The pass ticks the budget at its start, at each entry, after each evaluation and after every
// 16 pieces of relevance text or of carried-over results.
TEST_F(PropertyPassBudgetTest, APassTicksTheBudgetAtEachEntryEvaluationAndSixteenthPiece) {
  const std::size_t longText = AddLongText(40);
  Add(51, longText);
  Add(52, 0);
  AddCarried(53);
  const std::string carried = LongAnswer(53, 33);
  CoreTests::WriteFile(Results(), carried);
  const std::size_t carriedPieces = (carried.size() + kPiece - 1) / kPiece;
  ASSERT_GE(carriedPieces, 33u);

  const CountedBudget budget;
  EXPECT_TRUE(Pass(6, 6));
  EXPECT_EQ(CoreTests::ReadFile(Pending()), "51: 1\r\n52: xy\r\n" + carried);
  EXPECT_EQ(budgetTicks, static_cast<int>(1 + 3 + 2 + 40 / 16 + carriedPieces / 16));
}

// A stop while a long feed is in hand ends the pass there: an entry whose relevance text was
// being read gets no line, and no entry after it is answered.
TEST_F(PropertyPassBudgetTest, AStopDuringALongFeedEndsThePassAtOnce) {
  struct Case {
    const char* name;
    bool carried;  // the long feed is the old results of entry 62, else its relevance text
  };
  for (const Case& c : {Case{"relevance text", false}, Case{"carried-over results", true}}) {
    SCOPED_TRACE(c.name);
    list.Entries().clear();
    fs::remove(Pending());
    fs::remove(Results());
    Add(61, 0);
    std::string old;
    if (c.carried) {
      AddCarried(62);
      old = LongAnswer(62, 40);
      CoreTests::WriteFile(Results(), old);
    } else {
      Add(62, AddLongText(40));
    }
    Add(63, 1);
    // Ticks: the pass, entry 61, its evaluation, entry 62, then the 16th piece of the feed.
    const CountedBudget budget(5);
    Pass(6, 6);
    const std::string pending = CoreTests::ReadFile(Pending());
    EXPECT_EQ(pending.rfind("61: xy\r\n", 0), 0u) << pending;
    EXPECT_EQ(pending.find("\n63"), std::string::npos) << pending;
    if (c.carried) {
      EXPECT_LT(pending.size(), 8 + old.size()) << "the copy ended within the old results";
    } else {
      EXPECT_EQ(pending, "61: xy\r\n");
    }
    EXPECT_EQ(budgetTicks, 5) << "nothing was fed after the stop";
    TarnelRecord current;
    EXPECT_FALSE(PropertyEvaluation::CurrentPropertyItem(&current)) << "no property is being evaluated";
  }
}

// A property whose range runs past the end of its content file gets its error line, and the
// pass goes on.
TEST_F(PropertyEvaluationTest, ARangePastTheContentFilesEndIsAnEndOfFileError) {
  texts.push_back({texts[1].first, texts[1].second + 100});
  Add(31, 2);
  Add(32, 0);
  EXPECT_TRUE(Pass(6, 6));
  EXPECT_EQ(CoreTests::ReadFile(Pending()), "31e: End of file error while evaluating property.\r\n32: xy\r\n");
}

// A file error met while a property is evaluated is answered by the error's class name and
// code, not by its message, which names the content file's path.
TEST_F(PropertyEvaluationTest, AFileErrorIsAnsweredByItsClassNameAndCode) {
  Add(51, 0);
  MessageFile& file = *AdviceList::Instance().At(1).file;
  file.RealClose();
  fs::remove(file.location.NativePath());
  EXPECT_TRUE(Pass(6, 6));
  EXPECT_EQ(CoreTests::ReadFile(Pending()), "51e: FileNotFoundError error while evaluating property (2).\r\n");
}

// Only the pending results a report carried become the baseline when it is accepted: a pending
// file that a report the relay never took left behind (as a life that ended after such a
// report leaves it) is not promoted by a later report that carried nothing of the list.
TEST_F(PropertyEvaluationTest, APendingFileNoAcceptedReportCarriedNeverBecomesTheBaseline) {
  Add(11, 0);
  EXPECT_TRUE(Pass(5, 5));
  PropertyEvaluation::CommitReportedProperties();
  ASSERT_EQ(CoreTests::ReadFile(Results()), "11: xy\r\n");

  CoreTests::WriteFile(Pending(), "11: stale\r\n");
  EXPECT_FALSE(Pass(6, 6)) << "the same answers: nothing for a delta report";
  PropertyEvaluation::CommitReportedProperties();
  EXPECT_EQ(CoreTests::ReadFile(Results()), "11: xy\r\n");

  // In one life: a report that carried the section (answers since changed back, as the file
  // written here stands for) and was refused, then one that carried nothing and was taken.
  EXPECT_TRUE(Pass(2, 6));
  CoreTests::WriteFile(Pending(), "11: stale\r\n");
  EXPECT_FALSE(Pass(7, 7));
  PropertyEvaluation::CommitReportedProperties();
  EXPECT_EQ(CoreTests::ReadFile(Results()), "11: xy\r\n");

  // What a report carried and the relay took is promoted.
  EXPECT_TRUE(Pass(2, 7));
  PropertyEvaluation::CommitReportedProperties();
  EXPECT_FALSE(fs::exists(Pending()));
  EXPECT_EQ(CoreTests::ReadFile(Results()), "11: xy\r\n");
}

}  // namespace
