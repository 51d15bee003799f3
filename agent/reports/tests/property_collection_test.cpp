// The report property lists built from the action site's question files, with the rebuild
// decided by the inventory of analyses and a stop request cutting a rebuild short.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/control_manager.h"
#include "agent/reports/property_collection.h"
#include "agent/reports/property_evaluation.h"
#include "agent/reports/report_manager.h"
#include "agent/reports/tests/report_test_support.h"
#include "platform/threads/stop_query.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/gather/gather_hooks.h"
#include "sites/site.h"

namespace {

using namespace ReportTests;

bool stopAnswer = false;
bool StopAnswer() { return stopAnswer; }

class PropertyCollectionTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    PropertyCollection::Reset();
    // The control manager installs its own stop answer when first used; let that happen first.
    ControlManager::Instance();
    InstallStopQuery(&StopAnswer);
    stopAnswer = false;
    AddItems(*actionSite, "Question1.QVF", 2, 700);
    AddItems(*actionSite, "notes.fxf", 1, 800);
    for (std::uint32_t i = 0; i < AdviceList::Instance().Count(); ++i) AdviceList::Instance().At(i).flags |= 0x20;
  }
  void TearDown() override {
    InstallStopQuery(nullptr);
    PropertyCollection::Reset();
    PropertyEvaluation::Lists().clear();
    ReportTest::TearDown();
  }
  static std::vector<std::uint64_t> AnswerIds() {
    std::vector<std::uint64_t> ids;
    for (const auto& entry : PropertyCollection::MainList().Entries()) ids.push_back(entry.resultId);
    return ids;
  }
};

TEST_F(PropertyCollectionTest, QuestionFilesOfTheActionSiteGiveOneEntryPerItem) {
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  EXPECT_EQ(AnswerIds(), (std::vector<std::uint64_t>{700, 701}));
  for (const auto& entry : PropertyCollection::MainList().Entries()) {
    EXPECT_EQ(entry.referenceFlag, 1);
    EXPECT_EQ(entry.propertyId, 1u);
    EXPECT_EQ(entry.analysisId, entry.resultId);
  }
  EXPECT_EQ(PropertyEvaluation::Lists().size(), 1u);
  EXPECT_EQ(PropertyEvaluation::Lists()[0], &PropertyCollection::MainList());
}

TEST_F(PropertyCollectionTest, UnchangedContentRebuildsNothing) {
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  PropertyCollection::MainList().Entries().pop_back();
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  EXPECT_EQ(AnswerIds(), (std::vector<std::uint64_t>{700}));
  // A changed stamp of a counted file is a new inventory.
  AdviceList::Instance().At(1).file->date += 1000000;
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  EXPECT_EQ(AnswerIds(), (std::vector<std::uint64_t>{700, 701}));
}

TEST_F(PropertyCollectionTest, AStopMidwayKeepsTheOldInventorySoTheNextPassRebuilds) {
  stopAnswer = true;
  EXPECT_FALSE(PropertyCollection::CollectAnalyses());
  EXPECT_TRUE(AnswerIds().empty());
  stopAnswer = false;
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  EXPECT_EQ(AnswerIds(), (std::vector<std::uint64_t>{700, 701}));
}

TEST_F(PropertyCollectionTest, AnEntryNotMetAgainIsRemovedByTheRebuild) {
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  AdviceList::Instance().At(2).flags &= ~0x20u;  // item 701 leaves the listed content
  AdviceList::Instance().At(1).file->date += 1000000;
  ASSERT_TRUE(PropertyCollection::CollectAnalyses());
  EXPECT_EQ(AnswerIds(), (std::vector<std::uint64_t>{700}));
}

TEST_F(PropertyCollectionTest, AChangedServerModeDropsTheListsAndTheNextPassRebuilds) {
  PropertyCollection::TimeToEvaluateProperty(now, true);
  EXPECT_EQ(AnswerIds().size(), 2u);
  PropertyCollection::MainList().Entries().pop_back();
  PropertyCollection::TimeToEvaluateProperty(now, false);
  EXPECT_EQ(AnswerIds(), (std::vector<std::uint64_t>{700, 701}));
  EXPECT_FALSE(PropertyEvaluation::TheSchedule().typeInformation);
  PropertyCollection::TimeToEvaluateProperty(now, true);
}

TEST_F(PropertyCollectionTest, TheEntriesAreListedAtDebugLevel200Only) {
  for (const unsigned level : {199u, 200u, 201u}) {
    CoreTests::UseEventLog(level, {});
    PropertyCollection::Reset();
    ASSERT_TRUE(PropertyCollection::CollectAnalyses());
    const std::string log = EventLog();
    const bool listed = level == 200;
    EXPECT_EQ(log.find("HaveAnswerIDs") != std::string::npos, listed) << level;
    EXPECT_EQ(log.find(" : TarnelID:701 PropertyID:1 :AnswerID=701") != std::string::npos, listed) << level;
  }
}

struct MigrationCase {
  const char* what;
  const char* gathered;  // null: no new list staged
  const char* current;
  const char* results;  // null: the results are gone
  bool resend;
};

TEST_F(PropertyCollectionTest, ANewActionSiteVersionDropsTheResultsOfChangedProperties) {
  const std::string kResults = "1: one\r\n2: two\r\n3: three\r\n";
  const MigrationCase cases[] = {
      {"no new list", nullptr, "Q1:a\r\n", "1: one\r\n2: two\r\n3: three\r\n", false},
      {"the same list", "Q1:a\r\nQ2:b\r\n", "Q1:a\r\nQ2:b\r\n", "1: one\r\n2: two\r\n3: three\r\n", false},
      {"a changed definition", "Q1:a\r\nQ2:new\r\nQ3:c\r\n", "Q1:a\r\nQ2:b\r\nQ3:c\r\n", "1: one\r\n3: three\r\n",
       true},
      {"a list that cannot be merged", "Q1:a\r\n\r\nQ2:b\r\n", "Q1:b\r\nQ2:b\r\n", nullptr, true},
  };
  const std::string gathered = actionSite->GetFolder().NativePath() + "/columns_qid";
  const std::string current = ActionFolder() + "/columns_qid";
  const FileLocation results = PropertyCollection::MainList().SiteResultsFolderLocation();
  const FileLocation pending = PropertyCollection::MainList().SiteResultsTempFolderLocation();
  std::filesystem::create_directories(actionSite->GetFolder().NativePath());
  for (const auto& c : cases) {
    ReportManager::Instance().State().resendProperties = false;
    std::filesystem::remove(gathered);
    if (c.gathered) CoreTests::WriteFile(gathered, c.gathered);
    CoreTests::WriteFile(current, c.current);
    CoreTests::WriteFile(results.NativePath(), kResults);
    CoreTests::WriteFile(pending.NativePath(), "stale\r\n");
    TheGatherHooks().updateActionSiteState();
    if (c.results)
      EXPECT_EQ(CoreTests::ReadFile(results.NativePath()), c.results) << c.what;
    else
      EXPECT_FALSE(std::filesystem::exists(results.NativePath())) << c.what;
    if (c.resend) {
      EXPECT_FALSE(std::filesystem::exists(pending.NativePath())) << c.what;
    }
    EXPECT_EQ(ReportManager::Instance().State().resendProperties, c.resend) << c.what;
  }
}

}  // namespace
