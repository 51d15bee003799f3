// The action site's result files and unsubscribe fragments, over real content items.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "actions/action_manager_state.h"
#include "agent/core/client_state.h"
#include "agent/reports/tests/report_test_support.h"
#include "data/system/site_descriptor.h"
#include "settings/report_sequence_data.h"
#include "sites/client_directories.h"
#include "sites/site.h"
#include "testsupport/immutable_file.h"

namespace {

using namespace ReportTests;
namespace fs = std::filesystem;

class ActionResultFilesTest : public ReportTest {
 protected:
  std::string Path(const std::string& name) const { return ActionFolder() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const { CoreTests::WriteFile(Path(name), bytes); }
  bool Has(const std::string& name) const { return fs::exists(fs::symlink_status(Path(name))); }
  // Sequence entries for these result files, saved as a successful post saves them.
  void RecordSequence(const std::vector<const char*>& names) {
    for (const char* name : names) ReportManager::Instance().SequenceMap().Record(UText(name), 4);
    ReportManager::Instance().SequenceMap().Save();
  }
  // The keys of the sequence map the file holds.
  std::set<std::uint64_t> SavedSequenceKeys() const {
    const ReportSequenceData saved(FileLocation(CoreTests::StorageFolder() + "/ReportSequenceData"));
    std::set<std::uint64_t> keys;
    for (const auto& [key, entry] : saved.Entries()) keys.insert(key);
    return keys;
  }
  // The action items: leaves of the action site with the action flag.
  void MarkActions(std::uint64_t firstId, std::uint64_t endId) {
    for (std::uint32_t i = 0; i < AdviceList::Instance().Count(); ++i) {
      AdviceItem& item = AdviceList::Instance().At(i);
      if (item.itemId >= firstId && item.itemId < endId) item.flags |= 0x20;
    }
  }
  Site* NewOperatorSite(const char* name) {
    SiteDescriptor descriptor;
    descriptor.Init(true, 0, UText("operator"), UText(), false);
    fs::remove_all(CoreTests::DataFolder() + "/" + name);
    return NewSite(descriptor, UText(std::string("http://sites.example/") + name), UText(name), UText());
  }
};

TEST_F(ActionResultFilesTest, TheResultTextIsTheAnswerWithoutItsLabel) {
  const struct {
    const char* qtp;
    const char* qid;
    const char* text;
  } cases[] = {
      {nullptr, "q12: Fixed\r\n", "Fixed"},
      {nullptr, "q12:  Fixed  twice \r\n", "Fixed  twice"},
      {nullptr, "alone", ""},
      {"q12: Newer\r\n", "q12: Older\r\n", "Newer"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    fs::remove(Path("__2147483660.qtp"));
    fs::remove(Path("__2147483660.qid"));
    if (c.qtp) Write("__2147483660.qtp", c.qtp);
    if (c.qid) Write("__2147483660.qid", c.qid);
    EXPECT_EQ(ReportManager::ReadActionResult(12), c.text) << (c.qid ? c.qid : "none");
  }
  Write("__2147483660.qtp", "q12: Newer\r\n");
  InstallReportHooks();
  EXPECT_EQ(ReadActionResultText(12), "Newer") << "the action code reads it through its hooks";
}

TEST_F(ActionResultFilesTest, DeletingAnActionsResultsTakesItsAnalysisToo) {
  for (const char* name : {"__12.qtp", "__12.qid", "__2147483660.qtp", "__2147483660.qid", "__13.qid"}) Write(name, "x");
  RecordSequence({"__12.qid", "__2147483660.qid", "__13.qid"});
  ReportManager::DeleteResultFiles(12);
  for (const char* name : {"__12.qtp", "__12.qid", "__2147483660.qtp", "__2147483660.qid"}) EXPECT_FALSE(Has(name)) << name;
  EXPECT_TRUE(Has("__13.qid"));
  EXPECT_EQ(SavedSequenceKeys(), std::set<std::uint64_t>{13}) << "the entries go with the files, saved at once";
}

// An acknowledged result goes out again as an unsent one (the action's and its analysis's);
// an unsent one already waiting is left as it is, and an action with no result has none to send.
TEST_F(ActionResultFilesTest, ResendingAnActionsResultsMakesTheAcknowledgedOnesUnsentAgain) {
  Write("__2147483660.qid", "q12: Fixed\r\n");
  Write("__13.qid", "q13: Old\r\n");
  Write("__13.qtp", "q13: New\r\n");
  EXPECT_TRUE(ReportManager::ResendResultFiles(12));
  EXPECT_FALSE(Has("__2147483660.qid"));
  EXPECT_EQ(CoreTests::ReadFile(Path("__2147483660.qtp")), "q12: Fixed\r\n");
  EXPECT_EQ(ReportManager::ReadActionResult(12), "Fixed");
  EXPECT_FALSE(ReportManager::ResendResultFiles(13));
  EXPECT_EQ(CoreTests::ReadFile(Path("__13.qtp")), "q13: New\r\n");
  EXPECT_TRUE(Has("__13.qid"));
  EXPECT_FALSE(ReportManager::ResendResultFiles(14));
  EXPECT_FALSE(Has("__14.qtp"));
  EXPECT_FALSE(Has("__2147483662.qtp"));
}

TEST_F(ActionResultFilesTest, StaleResultsGoAndCurrentOnesStay) {
  AddItems(*actionSite, "actions.fxf", 3, 12);
  MarkActions(12, 15);
  for (const char* name : {"__2147483660.qid", "__13.qtp", "__99.qid", "__abc.qid"}) Write(name, "1: x\r\n");
  RecordSequence({"__2147483660.qid", "__13.qtp", "__99.qid"});
  fs::create_directories(Path("__14.qid"));
  EXPECT_THROW(ReportManager::IsResultFileCurrent(FileLocation(Path("__15.qid"))), InvalidStats);
  Reports::RemoveStaleResultFiles();
  EXPECT_TRUE(Has("__2147483660.qid")) << "the analysis of action 12";
  EXPECT_TRUE(Has("__13.qtp"));
  EXPECT_FALSE(Has("__99.qid")) << "no such action";
  EXPECT_FALSE(Has("__abc.qid")) << "no number";
  EXPECT_FALSE(Has("__14.qid")) << "a folder of the pattern";
  EXPECT_EQ(SavedSequenceKeys(), (std::set<std::uint64_t>{13, 2147483660})) << "the removed file's entry goes too";

  AdviceList::Instance().At(1).flags &= ~0x20u;
  Reports::RemoveStaleResultFiles();
  EXPECT_FALSE(Has("__2147483660.qid")) << "action 12 is no action any more";
  EXPECT_EQ(SavedSequenceKeys(), std::set<std::uint64_t>{13});
}

TEST_F(ActionResultFilesTest, RemovingAnOperatorSiteDeletesItsResultsAndLeavesOneFragment) {
  Site* operatorSite = NewOperatorSite("opsite");
  ASSERT_NE(operatorSite, nullptr);
  fs::create_directories(operatorSite->SiteFolder().NativePath());
  AddItems(*operatorSite, "ops.fxf", 2, 40);
  MarkActions(40, 42);
  Write("__40.qtp", "40: a\r\n");
  Write("__2147483688.qid", "q40: b\r\n");
  CoreTests::WriteFile(ClientDirectories::SiteDeletedLocation(UText("opsite")).NativePath(), "-77\r\n");
  Reports::RemoveSite(ReportManager::Instance(), operatorSite);
  EXPECT_FALSE(Has("__40.qtp"));
  EXPECT_FALSE(Has("__2147483688.qid"));
  ASSERT_TRUE(Has("__0.usd"));
  const std::string fragment = CoreTests::ReadFile(Path("__0.usd"));
  EXPECT_NE(fragment.find("SiteName: opsite\r\n"), std::string::npos) << fragment;
  EXPECT_NE(fragment.find("-77\r\n"), std::string::npos) << "the deleted list";
  EXPECT_NE(fragment.find("-40\r\n-41\r\n"), std::string::npos) << "relevance cleared, then sent: " << fragment;
  EXPECT_FALSE(fs::exists(ClientDirectories::SiteDeletedLocation(UText("opsite")).NativePath()));
  EXPECT_NE(fragment.substr(fragment.size() - 5), "===\r\n") << "a fragment has no end line";

  // With every slot taken the removal joins the last fragment instead of being lost.
  for (int slot = 1; slot < 10; ++slot) Write("__" + std::to_string(slot) + ".usd", "slot\r\n");
  Site* second = NewOperatorSite("opsite2");
  ASSERT_NE(second, nullptr);
  Reports::RemoveSite(ReportManager::Instance(), second);
  const std::string last = CoreTests::ReadFile(Path("__9.usd"));
  EXPECT_EQ(last.rfind("slot\r\n", 0), 0u);
  EXPECT_NE(last.find("SiteName: opsite2\r\n"), std::string::npos) << last;
  EXPECT_TRUE(Logged("Unsubscribe fragments full; removal of site 'opsite2' appended to __9.usd"));

  // A last fragment that takes no more (immutable, as a full disk refuses it) is left as it was;
  // the log says the removal went unreported, and the site's deleted-items list stays.
  const struct {
    const char* name;
    bool full;
  } cases[] = {{"opsite3", true}, {"opsite4", false}};
  for (const auto& c : cases) {
    fs::remove(Path("__9.usd"));
    Write("__9.usd", "slot\r\n");
    std::optional<TestPeer::ImmutableFile> pinned;
    if (c.full) {
      pinned.emplace(Path("__9.usd"));
      ASSERT_TRUE(pinned->Made()) << "chattr +i is refused on " << Path("__9.usd");
    }
    Site* site = NewOperatorSite(c.name);
    ASSERT_NE(site, nullptr);
    const std::string deleted = ClientDirectories::SiteDeletedLocation(UText(c.name)).NativePath();
    CoreTests::WriteFile(deleted, "-88\r\n");
    Reports::RemoveSite(ReportManager::Instance(), site);
    const std::string name = c.name;
    EXPECT_EQ(Logged("Unsubscribe fragments full; removal of site '" + name +
                     "' could not be appended to __9.usd and is not reported"),
              c.full)
        << name;
    EXPECT_EQ(Logged("Unsubscribe fragments full; removal of site '" + name + "' appended to __9.usd"), !c.full)
        << name;
    EXPECT_EQ(fs::exists(deleted), c.full) << name;
    if (c.full) {
      EXPECT_EQ(CoreTests::ReadFile(Path("__9.usd")), "slot\r\n");
    } else {
      EXPECT_NE(CoreTests::ReadFile(Path("__9.usd")).find("-88\r\n"), std::string::npos);
    }
  }
  fs::remove(Path("__9.usd"));
}

TEST_F(ActionResultFilesTest, ACustomSitesFragmentIsUnderTheActionSitesSection) {
  SiteDescriptor descriptor;
  descriptor.Init(true, 0, UText(), UText("mine"), false);
  fs::remove_all(CoreTests::DataFolder() + "/custom");
  Site* custom = NewSite(descriptor, UText("http://sites.example/custom"), UText("custom"), UText());
  ASSERT_NE(custom, nullptr);
  Reports::RemoveSite(ReportManager::Instance(), custom);
  const std::string fragment = CoreTests::ReadFile(Path("__0.usd"));
  EXPECT_NE(fragment.find("SiteName: actionsite\r\n"), std::string::npos) << fragment;
  EXPECT_EQ(fragment.find("SiteName: custom"), std::string::npos);
}

}  // namespace
