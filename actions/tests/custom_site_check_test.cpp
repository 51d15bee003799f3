// The custom-site check over real sites in the test storage folder and the subscriptions of
// the agent's settings file: which sites go (with their status lines in the event log),
// which come, and the failures that leave the check.
#include "actions/custom_site_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/custom_site_url.h"
#include "actions/tests/client_settings_root.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "platform/files/storage_locations.h"
#include "relevance/engine/segmented_text_array.h"
#include "sites/tests/site_test_support.h"
#include "text/charset/action_masthead_path.h"

namespace {

using namespace client_settings_root;

const char kActionSiteURL[] = "http://server.example:52311/cgi-bin/gather.exe/vuzazuvede";
const char kSection[] = "[Software\\Vantor\\MastrelClient\\Settings\\CustomSites";

SiteDescriptor CustomDescriptor(const char* tag) {
  SiteDescriptor descriptor;
  descriptor.Init(true, 0, UText(), UText(tag), false);
  return descriptor;
}

int Count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class CustomSiteCheckTest : public SiteTests::StorageTest, public CustomSiteHost {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ::setenv("TVK_ROOT", SettingsRoot().c_str(), 1);
    std::filesystem::remove(EventLog());
    // The status lines go to the client log first; without its folder they are lost.
    std::filesystem::create_directories(StorageLocations::LogsFolder().NativePath());
    // Subscribed: Lab and New. Gone was unsubscribed (its date stays); Plain is a value on the
    // key itself, no subscription.
    UseClientSettings({}, "10",
                      std::string(kSection) + "\\CustomSite_Lab]\nvalue = Lab\n" + kSection +
                          "\\CustomSite_Gone]\neffective date = Sun,%2027%20Dec%202026%2010:00:00%20+0000\n" +
                          kSection + "\\CustomSite_New]\nvalue = New\n" + kSection + "]\nCustomSite_Plain = x\n");
    actionSite = NewSite(SiteDescriptor(), UText(kActionSiteURL), UText("actionsite"), UText());
    actionSite->Descriptor().Clear();
    ActionSiteOwner::Set(actionSite);
  }
  void TearDown() override {
    Log::Instance().Close();
    ActionSiteOwner::Set(nullptr);
    StorageTest::TearDown();
  }

  void RemoveSite(Site& site) override {
    changes.push_back("remove " + site.Name());
    Site::Delete(&site);
  }
  // Stands in for the agent's installation from the masthead: the site under its derived URL.
  void AddCustomSite(const FileLocation& actionMasthead, UText tag) override {
    EXPECT_EQ(actionMasthead.Text(), GetActionMastheadPath());
    changes.push_back("add " + tag.ToStdString());
    const std::string url = ParseVuzazuvedeURL(UText(actionSite->URL()), tag);
    ASSERT_NE(NewSite(CustomDescriptor(tag.ToStdString().c_str()), UText(url), tag, UText()), nullptr);
  }
  void RequestEvaluationRestart() override { ++restarts; }

  static Site* Custom(const char* name, const std::string& url) {
    return NewSite(CustomDescriptor(name), UText(url), UText(name), UText());
  }
  static std::vector<std::string> Sites() {
    std::vector<std::string> sites;
    for (Site* site = SiteList::Head(); site; site = site->Next()) sites.push_back(site->Name() + " " + site->URL());
    return sites;
  }

  Site* actionSite = nullptr;
  std::vector<std::string> changes;
  int restarts = 0;
};

TEST_F(CustomSiteCheckTest, SubscriptionsAreTheSettingsThatHoldAValue) {
  SegmentedTextArray keys;
  keys.Append(UText("kept"));
  CollectSettingKeys(UText("CustomSites"), keys);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < keys.Count(); ++i) names.push_back(keys.At(i).ToStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "CustomSite_Lab", "CustomSite_New"}));
}

TEST_F(CustomSiteCheckTest, RemovesWhatIsNoLongerSubscribedOrMovedAndAddsWhatIsMissing) {
  const std::string base = "http://server.example:52311/cgi-bin/gather.exe/";
  Custom("CustomSite_Old", base + "CustomSite_Old");
  // The server moved: the same tag under another host.
  Custom("CustomSite_Lab", "http://old.example:52311/cgi-bin/gather.exe/CustomSite_Lab");
  Custom("CustomSite_Gone", base + "CustomSite_Gone");
  Custom("oddsite", base + "Odd");
  // Not custom sites: left alone whatever their URL.
  ASSERT_NE(NewSite(SiteDescriptor(), UText(base + "CustomSite_Zed"), UText("zed"), UText()), nullptr);

  CheckCustomSites(*this);
  EXPECT_EQ(changes, (std::vector<std::string>{"remove CustomSite_Gone", "remove CustomSite_Lab",
                                               "remove CustomSite_Old", "remove oddsite", "add CustomSite_Lab",
                                               "add CustomSite_New"}))
      << ::testing::PrintToString(changes);
  EXPECT_EQ(restarts, 6);
  EXPECT_EQ(Sites(), (std::vector<std::string>{"CustomSite_Lab " + base + "CustomSite_Lab",
                                               "CustomSite_New " + base + "CustomSite_New",
                                               "actionsite " + std::string(kActionSiteURL),
                                               "zed " + base + "CustomSite_Zed"}));
  const std::string events = ReadAll(EventLog());
  EXPECT_EQ(Count(events, "DebugMessage Removing custom site.  Site no longer subscribed."), 2) << events;
  EXPECT_EQ(Count(events, "DebugMessage Removing custom site (url mismatch)"), 1) << events;
  EXPECT_EQ(Count(events, "DebugMessage Removing custom site for unknown reason."), 1) << events;
  // In the client log each line stands under the heading of the site it removes.
  Log::Instance().Close();
  std::string clientLog;
  for (const auto& entry : std::filesystem::directory_iterator(StorageLocations::LogsFolder().NativePath()))
    if (entry.path().extension() == ".log") clientLog += ReadAll(entry.path().string());
  for (const std::string& heading : std::vector<std::string>{
           "CustomSite_Old (" + base + "CustomSite_Old)\n   Removing custom site.  Site no longer subscribed.\n",
           "CustomSite_Lab (http://old.example:52311/cgi-bin/gather.exe/CustomSite_Lab)\n"
           "   Removing custom site (url mismatch)\n",
           "oddsite (" + base + "Odd)\n   Removing custom site for unknown reason.\n"})
    EXPECT_NE(clientLog.find(heading), std::string::npos) << heading << clientLog;

  // In line now: a second check changes nothing.
  changes.clear();
  CheckCustomSites(*this);
  EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
  EXPECT_EQ(restarts, 6);
}

TEST_F(CustomSiteCheckTest, FailuresOutsideTheSiteGuardLeaveTheCheck) {
  ActionSiteOwner::Set(nullptr);
  EXPECT_THROW(CheckCustomSites(*this), BadVuzazuvedeURL);
  // An action site URL spelt otherwise: every subscribed site fails to derive its URL.
  ASSERT_NE(NewSite(SiteDescriptor(), UText("http://server.example/cgi-bin/gather.exe/VuzazuVede"),
                    UText("othersite"), UText()),
            nullptr);
  ActionSiteOwner::Set(SiteList::FindByName(UText("othersite")));
  Custom("CustomSite_Lab", "http://server.example/cgi-bin/gather.exe/CustomSite_Lab");
  EXPECT_THROW(CheckCustomSites(*this), BadVuzazuvedeURL);
  EXPECT_EQ(changes, std::vector<std::string>{"remove CustomSite_Lab"});
}

// A stored subscription whose tag is no custom-site tag gives no URL: it is passed over with a
// line naming it, and the subscriptions after it are still added.
TEST_F(CustomSiteCheckTest, ASubscriptionWithoutTheTagPrefixIsPassedOverWithALine) {
  UseClientSettings({}, "10",
                    std::string(kSection) + "\\Lab]\nvalue = Lab\n" + kSection + "\\CustomSite_New]\nvalue = New\n");
  EXPECT_NO_THROW(CheckCustomSites(*this));
  EXPECT_EQ(changes, std::vector<std::string>{"add CustomSite_New"}) << ::testing::PrintToString(changes);
  changes.clear();
  EXPECT_NO_THROW(CheckCustomSites(*this));
  EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
  Log::Instance().Close();
  std::string clientLog;
  for (const auto& entry : std::filesystem::directory_iterator(StorageLocations::LogsFolder().NativePath()))
    if (entry.path().extension() == ".log") clientLog += ReadAll(entry.path().string());
  EXPECT_EQ(Count(clientLog, "Custom site subscription \"Lab\" passed over: its name does not begin with "
                             "\"CustomSite_\".\n"),
            2)
      << clientLog;
}

}  // namespace
