// The check of a new action-site file list: the epoch that resets the client, the new version
// evaluated at once, and the action that runs from the site while its list changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "settings/settings_file.h"
#include "settings/settings_roots.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/gather_hooks.h"
#include "sites/gather/site_gatherer.h"
#include "sites/gather/tests/gather_test_support.h"
#include "sites/site.h"
#include "sites/std_file_list.h"

namespace {

constexpr UText kEpoch{std::string_view("VuzazuVedeEpoch")};

struct ActionCalls {
  int stops = 0;
  int resumes = 0;
  int resets = 0;
  int stateUpdates = 0;
};
ActionCalls calls;
RunningAction running;
bool actionRuns = false;
// The site that owns the running action's content item.
const Site* itemSite = nullptr;

class ActionSiteCheckTest : public ContentTests::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    calls = ActionCalls();
    actionRuns = false;
    GatherHooks& hooks = TheGatherHooks();
    hooks.runningAction = [](RunningAction& action) {
      if (actionRuns) action = running;
      return actionRuns;
    };
    hooks.runningActionOfSite = [](const Site& target) { return actionRuns && itemSite == &target; };
    hooks.stopActiveAction = [] { ++calls.stops; };
    hooks.setActionResumeFlag = [] { ++calls.resumes; };
    hooks.resetActionIterator = [] { ++calls.resets; };
    hooks.updateActionSiteState = [] { ++calls.stateUpdates; };
    action = Make("vuzazuvede", true, "");
    SettingsFile::DeleteValue(UText(GlobalOptionsSection().KeyPath()), kEpoch);
  }
  void TearDown() override {
    TheGatherHooks() = GatherHooks();
    ClearClientResetRequests();
    ContentTest::TearDown();
  }

  Site* Make(const std::string& name, bool actionType, const std::string& operatorName) {
    SiteDescriptor descriptor;
    descriptor.Init(actionType, operatorName.empty() ? 0 : 2, UText(operatorName), UText(""), false);
    Site* made = NewSite(descriptor, UText("http://sites.example/" + name), UText(name), UText());
    // A clean staging folder: folders of earlier tests stay behind.
    std::filesystem::remove_all(made->GetFolder().NativePath());
    std::filesystem::create_directories(made->GetFolder().NativePath());
    return made;
  }
  void Staged(Site& target, const std::string& name, const std::string& bytes) {
    CoreTests::WriteFile(target.GetFolder().NativePath() + "/" + name, bytes);
  }
  // A list of `version` naming the files.
  static STDFileList List(std::uint32_t version, const std::vector<std::string>& names) {
    STDFileList list;
    FileListHeader header;
    header.version = version;
    list.HeaderSet(header);
    for (const std::string& name : names) list.AddEntry(GatherTests::ListedEntry(name, "x", 0));
    return list;
  }
  TransferStatus Check(Site& target, const STDFileList& list, bool& evaluate) {
    return SiteGatherer::OnNewSiteFileList(list, target, evaluate);
  }
  std::string StoredEpoch(bool& exists) { return GlobalOptionsSection().GetText(kEpoch, exists); }

  Site* action = nullptr;
};

TEST_F(ActionSiteCheckTest, EpochChangeStartsAClientReset) {
  const struct {
    const char* what;
    bool stored;
    const char* storedValue;
    bool reset;
  } cases[] = {
      {"never stored", false, "", false},
      {"same ignoring case", true, "epoch-7", false},
      {"stored empty", true, "", true},
      {"another epoch", true, "Epoch-8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearClientResetRequests();
    SettingsFile::DeleteValue(UText(GlobalOptionsSection().KeyPath()), kEpoch);
    if (c.stored) GlobalOptionsSection().SetText(kEpoch, UText(c.storedValue));
    ClientSettings::SetComputerId(77);
    const std::uint32_t registrations = ClientSettings::GetRegCount();
    Staged(*action, "VuzazuVedeEpoch.txt", "Epoch-7\r\nsecond line\n");
    CoreTests::NewLogEntries log;
    log.Take();
    bool evaluate = true;
    const TransferStatus status = Check(*action, List(0, {}), evaluate);
    EXPECT_EQ(status.code, c.reset ? 22 : 0);
    EXPECT_EQ(IsClientResetPending(), c.reset);
    EXPECT_FALSE(evaluate);
    bool exists = false;
    const std::string epoch = StoredEpoch(exists);
    EXPECT_TRUE(exists);
    EXPECT_EQ(epoch, c.stored && !c.reset ? c.storedValue : "Epoch-7");
    EXPECT_EQ(ClientSettings::GetComputerId(), c.reset ? 0 : 77);
    EXPECT_EQ(ClientSettings::GetRegCount(), registrations + (c.reset ? 1 : 0));
    bool logged = false;
    for (const std::string& line : log.Take())
      logged |= line.find("Action site epoch changed, starting client reset") != std::string::npos;
    EXPECT_EQ(logged, c.reset);
  }
  EXPECT_EQ(ControlManager::Instance().InitialWakeReason(), 17);
  EXPECT_EQ(calls.stateUpdates, 4);
}

TEST_F(ActionSiteCheckTest, OnlyTheMasterActionSiteReadsTheEpoch) {
  GlobalOptionsSection().SetText(kEpoch, UText(""));
  Site* alice = Make("opsite2", true, "alice");
  Staged(*alice, "VuzazuVedeEpoch.txt", "Epoch-9\n");
  bool evaluate = false;
  EXPECT_EQ(Check(*alice, List(3, {}), evaluate).code, 0);
  EXPECT_TRUE(evaluate) << "a new version of an operator site is evaluated at once";
  bool exists = false;
  EXPECT_EQ(StoredEpoch(exists), "");
  EXPECT_FALSE(IsClientResetPending());

  // An absent epoch file changes nothing either.
  EXPECT_EQ(Check(*action, List(0, {}), evaluate).code, 0);
  EXPECT_EQ(StoredEpoch(exists), "");
}

TEST_F(ActionSiteCheckTest, NewVersionIsEvaluatedUnlessTheOptionSaysNot) {
  action->currentVersion = 5;
  bool evaluate = false;
  Check(*action, List(5, {}), evaluate);
  EXPECT_FALSE(evaluate) << "same version";
  Check(*action, List(6, {}), evaluate);
  EXPECT_TRUE(evaluate);
  CoreTests::UseClientSettings({{"_TVKClient_Comm_ForceNotVuzazuvedeEvaluation", "1"}});
  Check(*action, List(6, {}), evaluate);
  EXPECT_FALSE(evaluate);
  CoreTests::UseClientSettings({});
}

TEST_F(ActionSiteCheckTest, TheRunningActionFollowsItsFile) {
  const std::string holding =
      "Content-Type: multipart/digest; boundary=o\r\n\r\n--o\r\nX-Tarnel-Id: 42\r\nSubject: leaf\r\n\r\nx\r\n--o--\r\n";
  const std::string other =
      "Content-Type: multipart/digest; boundary=o\r\n\r\n--o\r\nX-Tarnel-Id: 43\r\nSubject: leaf\r\n\r\nx\r\n--o--\r\n";
  Site* elsewhere = Make("elsewhere", true, "bob");
  const struct {
    const char* what;
    Site* owner;
    bool listed;
    const char* staged;  // null: nothing staged
    std::int32_t code;
    int stops, resumes, resets;
    // The content item's site, when not the owner's.
    Site* item = nullptr;
  } cases[] = {
      {"dropped from the list", action, false, nullptr, 0, 1, 0, 1},
      {"listed, unchanged", action, true, nullptr, 21, 0, 1, 0},
      {"still names it", action, true, holding.c_str(), 21, 0, 1, 0},
      {"no longer names it", action, true, other.c_str(), 0, 1, 0, 1},
      {"of another site", elsewhere, false, nullptr, 0, 0, 0, 1},
      // Listed and unchanged, but its content item is not the site's: the walk starts over.
      {"item of another site", action, true, nullptr, 0, 0, 0, 1, elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    calls = ActionCalls();
    std::filesystem::remove(action->GetFolder().NativePath() + "/act.fxf");
    if (c.staged) Staged(*action, "act.fxf", c.staged);
    running.id = 42;
    running.site = c.owner;
    itemSite = c.item ? c.item : c.owner;
    running.fileName = "act.fxf";
    running.file = FileLocation::ChildNamed(c.owner->SiteFolder(), UText("act.fxf"));
    actionRuns = true;
    bool evaluate = false;
    const TransferStatus status = Check(*action, List(0, c.listed ? std::vector<std::string>{"act.fxf"}
                                                                   : std::vector<std::string>{"other.fxf"}),
                                        evaluate);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(calls.stops, c.stops);
    EXPECT_EQ(calls.resumes, c.resumes);
    EXPECT_EQ(calls.resets, c.resets);
  }

  // A staged file that cannot be read is a parsing error.
  calls = ActionCalls();
  std::filesystem::remove(action->GetFolder().NativePath() + "/act.fxf");
  std::filesystem::create_directories(action->GetFolder().NativePath() + "/act.fxf");
  running.site = action;
  bool evaluate = false;
  EXPECT_EQ(Check(*action, List(0, {"act.fxf"}), evaluate).code, 23);
  std::filesystem::remove_all(action->GetFolder().NativePath() + "/act.fxf");
}

TEST_F(ActionSiteCheckTest, OtherSitesPassStraightThrough) {
  actionRuns = true;
  running.site = site;
  SiteDescriptor custom;
  custom.Init(true, 0, UText(""), UText("CustomSite_Lab"), false);
  Site* customSite = NewSite(custom, UText("http://sites.example/custom"), UText("CustomSite_Lab"), UText());
  for (Site* target : {site, customSite}) {
    bool evaluate = true;
    EXPECT_EQ(Check(*target, List(9, {}), evaluate).code, 0);
    EXPECT_FALSE(evaluate);
  }
  EXPECT_EQ(calls.stops + calls.resumes + calls.resets + calls.stateUpdates, 0);
}

}  // namespace
