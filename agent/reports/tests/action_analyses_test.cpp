// Action analyses answered by the relevance engine over the query tools' context, into the
// action site's result files.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/action_history_db.h"
#include "actions/action_notation.h"
#include "agent/reports/action_analyses.h"
#include "agent/reports/tests/report_test_support.h"
#include "platform/files/file_error.h"
#include "query/eval_context.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/notation_cache.h"
#include "testsupport/peer.h"

namespace {

using namespace ReportTests;
namespace fs = std::filesystem;

TEST(ActionAnalysisQuestion, NamesTheActionItsExpiryAndItsRelevance) {
  EXPECT_EQ(ActionAnalysisQuestion(1234, false, false),
            "q1234: action 1234 as string & \"notexpired=\" & \"True\" & \":relevant=\" & \"False\" & \":\"");
  EXPECT_EQ(ActionAnalysisQuestion(1234, true, false),
            "q1234: action 1234 as string & \"notexpired=\" & \"False\" & \":relevant=\" & \"False\" & \":\"");
  EXPECT_EQ(ActionAnalysisQuestion(18446744073709551615u, false, true),
            "q18446744073709551615: action 18446744073709551615 as string & \"notexpired=\" & \"True\" & "
            "\":relevant=\" & \"True\" & \":\"");
}

class ActionAnalysisTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    ActionAnalyses::SetEvaluationContext(&context);
  }
  void TearDown() override {
    ActionAnalyses::SetEvaluationContext(nullptr);
    ReportTest::TearDown();
  }
  std::int64_t AnalysisTime(std::uint32_t index) {
    NotationHandle handle(AdviceList::Instance().At(index));
    return handle.Get().timestamp;
  }
  EvalContext context;
};

TEST_F(ActionAnalysisTest, OnlyAChangedAnswerIsWrittenButEveryAnswerMovesTheAnalysisTime) {
  AddItems(*actionSite, "actions.fxf", 1, 1234);
  const std::uint32_t index = 1;
  ASSERT_EQ(AdviceList::Instance().At(index).itemId, 1234u);
  const std::string pending = ActionFolder() + "/__2147484882.qtp";
  const std::string acknowledged = ActionFolder() + "/__2147484882.qid";

  EXPECT_TRUE(ActionAnalyses::EvaluateActionAnalysis(index, false, false));
  ASSERT_TRUE(fs::exists(pending));
  const std::string answer = CoreTests::ReadFile(pending);
  // The query tools' context has no action facet: the answer is the question's error line.
  EXPECT_EQ(answer.rfind("1234e: ", 0), 0u) << answer;
  EXPECT_EQ(AnalysisTime(index), now);

  fs::rename(pending, acknowledged);
  now += 5 * kSecond;
  EXPECT_FALSE(ActionAnalyses::EvaluateActionAnalysis(index, false, false));
  EXPECT_FALSE(fs::exists(pending)) << "the same answer as acknowledged";
  EXPECT_EQ(AnalysisTime(index), now) << "the analysis time moves all the same";

  // An offer neither accepted nor cancelled is left alone.
  AdviceList::Instance().At(index).flags |= 0x2000;
  fs::remove(acknowledged);
  EXPECT_FALSE(ActionAnalyses::EvaluateActionAnalysis(index, false, false));
  EXPECT_FALSE(fs::exists(pending));
}

}  // namespace

namespace {

TEST_F(ActionAnalysisTest, TheReportsPassAnalysesASingleActionUntilItsAnalysisIsNewerThanItsChange) {
  AddItems(*actionSite, "actions.fxf", 2, 1234);
  AdviceList& list = AdviceList::Instance();
  const std::string pending = ActionFolder() + "/__2147484882.qtp";
  list.At(1).flags = (list.At(1).flags & ~0x40u) | 0x4000;
  {
    NotationHandle handle(list.At(1));
    handle.GetForChange().flags |= 0x1000;
  }
  list.At(2).flags &= ~0x40u;
  ActionAnalyses::RunActionAnalyses(true);
  ASSERT_TRUE(fs::exists(pending));
  EXPECT_FALSE(fs::exists(ActionFolder() + "/__2147484883.qtp")) << "the other item asks for no analysis";

  fs::remove(pending);
  ActionAnalyses::RunActionAnalyses(true);
  EXPECT_FALSE(fs::exists(pending)) << "analysed after its last change already";

  {
    NotationHandle handle(list.At(1));
    handle.GetForUpdate().changeTime = handle.Get().timestamp + 1;
  }
  ActionAnalyses::RunActionAnalyses(true);
  EXPECT_TRUE(fs::exists(pending)) << "a change after the analysis time asks again";
}

}  // namespace

namespace {

class QuietLogger : public ActionHistoryLogger {
 public:
  void Log(const std::string&) override {}
};

TEST_F(ActionAnalysisTest, OffersAreAnalysedWhenAnsweredAndOnlyAnsweredOnesAreRecorded) {
  const std::string path = scratch + "/ActionHistory.db";
  QuietLogger logger;
  ActionHistoryDB::ResetIntegrityCheck();
  SharedActionHistory().reset(
      new ActionHistoryDB(ActionHistoryDB::Open(FileLocation::FromNativePath(path.c_str()), logger)));
  AddItems(*actionSite, "offers.fxf", 2, 300);
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t index : {1u, 2u}) list.At(index).flags |= 0x2000;
  {
    // Offer 300 was cancelled by the user; offer 301 is unanswered but asks to be analysed.
    NotationHandle handle(list.At(1));
    handle.GetForUpdate().actionState = ActionNotation::StateBits::Constrained;
    handle.GetForUpdate().actionByte1 = 219;
  }
  list.At(2).flags |= 0x100;
  EXPECT_TRUE(ActionAnalyses::EvaluateActionAnalysis(1, false, false));
  EXPECT_TRUE(ActionAnalyses::EvaluateActionAnalysis(2, false, false));
  EXPECT_TRUE(fs::exists(ActionFolder() + "/__" + std::to_string(300 | 0x80000000u) + ".qtp"));
  EXPECT_TRUE(fs::exists(ActionFolder() + "/__" + std::to_string(301 | 0x80000000u) + ".qtp"));
  SharedActionHistory().reset();
  EXPECT_EQ(TestPeer::Run("sqlite3 '" + path + "' 'select ActionID, substr(State, 1, 5) from ACTION_STATE_HISTORY'"),
            "300|300e:\n")
      << "only the answered offer has a history row";
}

}  // namespace

namespace {

TEST_F(ActionAnalysisTest, AnOldStyleAnalysisAnswersTheQuestionsOfItsBody) {
  const std::string text =
      "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\nContent-Type: application/x-vantor-zozureva-analysis\r\n"
      "Subject: check\r\n\r\nq5: \"hello\"\r\nq6: (1;2)\r\n--b--\r\n";
  CoreTests::WriteFile(ActionFolder() + "/analysis.fxf", text);
  MessageFile& content = static_cast<MessageFile&>(*actionSite->AddItemForFile(UText("analysis.fxf")));
  content.size = 0;
  AdviceList& list = AdviceList::Instance();
  ContentTests::LoadingReceiver receiver(list, content);
  ASSERT_TRUE(ReadAdviceFile(receiver));
  content.SetUnlisted(false);
  ASSERT_EQ(list.Count(), 2u);
  AdviceItem& analysis = list.At(1);
  analysis.itemId = 77;
  NotationRecord record;
  record.Init(analysis.itemId, analysis.flags, analysis.rangeStart, analysis.rangeEnd, analysis.parentDistance);
  content.GetNotationFile().Write(record, analysis.ordinal);

  std::uint32_t found = 0;
  EXPECT_FALSE(ActionAnalyses::FindAnalysisAction(78, 1, found)) << "no item of that id";
  EXPECT_TRUE(ActionAnalyses::FindAnalysisAction(77, 1, found));
  EXPECT_EQ(found, 1u);
  const bool changed = ActionAnalyses::EvaluateOldStyleAnalysis(1, 0);
  ASSERT_TRUE(analysis.flags & NotationFlags::Relevant) << "a message without a relevance clause holds";
  EXPECT_TRUE(changed);
  EXPECT_EQ(CoreTests::ReadFile(ActionFolder() + "/__77.qtp"), "5: hello\r\n6m: \r\n6m: 1\r\n6m: 2\r\n")
      << "its own id, without an action";
}

}  // namespace

namespace {

int budgetSlices = 0;

// Counts the CPU-budget slices taken while it lives.
struct CountedBudget {
  CountedBudget() {
    budgetSlices = 0;
    ClientCpuBudget::Install([] { ++budgetSlices; });
  }
  ~CountedBudget() { ClientCpuBudget::Install(nullptr); }
};

struct BudgetSpent : std::exception {};

TEST_F(ActionAnalysisTest, EachAnalysedItemOfThePassEndsWithASliceOfTheCpuBudget) {
  AddItems(*actionSite, "actions.fxf", 3, 1234);
  AdviceList& list = AdviceList::Instance();
  const auto file = [&](std::uint64_t id) {
    return ActionFolder() + "/__" + std::to_string(id | 0x80000000u) + ".qtp";
  };
  const auto pending = [&](std::uint64_t id) { return fs::exists(file(id)); };
  // Three single actions, each due for its analysis.
  for (std::uint32_t index : {1u, 2u, 3u}) {
    list.At(index).flags = (list.At(index).flags & ~0x40u) | 0x4000;
    NotationHandle handle(list.At(index));
    handle.GetForChange().flags |= 0x1000;
  }
  {
    const CountedBudget budget;
    ActionAnalyses::RunActionAnalyses(true);
    EXPECT_EQ(budgetSlices, 3);
    EXPECT_TRUE(pending(1234) && pending(1235) && pending(1236));
    ActionAnalyses::RunActionAnalyses(true);
    EXPECT_EQ(budgetSlices, 3) << "a pass that analyses nothing takes no slice";
  }
  // A budget that says stop at its first slice ends the pass there: one analysis is written.
  for (std::uint64_t id : {1234u, 1235u, 1236u}) fs::remove(file(id));
  for (std::uint32_t index : {1u, 2u, 3u}) {
    NotationHandle handle(list.At(index));
    handle.GetForUpdate().changeTime = handle.Get().timestamp + 1;
  }
  ClientCpuBudget::Install([] { throw BudgetSpent(); });
  EXPECT_THROW(ActionAnalyses::RunActionAnalyses(true), FileIOError);
  ClientCpuBudget::Install(nullptr);
  EXPECT_TRUE(pending(1234));
  EXPECT_FALSE(pending(1235) || pending(1236));

  // Items changed since the server's acknowledgement take a slice each, analysed or only
  // classified.
  for (std::uint32_t index : {1u, 2u, 3u}) list.At(index).flags = (list.At(index).flags & ~0x4000u) | 0x50;
  const CountedBudget budget;
  ActionAnalyses::RunActionAnalyses(true);
  EXPECT_EQ(budgetSlices, 3);
}

}  // namespace
