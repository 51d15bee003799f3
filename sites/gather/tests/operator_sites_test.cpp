// Operator sites kept in line with the masthead's operator list and the "Administrators"
// entries, and the mailbox site made once the server and the relay serve it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "relevance/datetime/date_time.h"
#include "settings/settings_roots.h"
#include "settings/site_urls.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/gather_hooks.h"
#include "sites/gather/operator_sites.h"
#include "sites/masthead.h"
#include "sites/site.h"

namespace {

// Operator site URLs are derived from this one and the operator's number, both in Add and in the
// URL check at the end of the moved-site test.
const std::string kBase = "http://sites.example:52311/cgi-bin/bfgather.exe/vuzazuvede";

// Kept outside the fixture because the hooks are lambdas without captures. SetUp empties it before
// each test.
std::vector<std::string> installs;
// SetUp does not reset this flag, so a test that clears it must set it again.
bool mailboxInstallSucceeds = true;

class OperatorSitesTest : public ContentTests::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    installs.clear();
    // The settings store outlives a single test, so the section is emptied both before and after;
    // a leftover entry would give another operator a site.
    ClientSettingsStore().DeleteSubsection(UText("Administrators"));
    // The site installation of the agent stands above this layer: the hook makes the site as
    // it would, an operator site at its sibling URL.
    TheGatherHooks().installOperatorSite = [](const FileLocation&, UText name, std::uint32_t number) {
      installs.push_back(name.ToStdString() + ":" + std::to_string(number));
      Add(name.ToStdString(), number, kBase);
      return true;
    };
  }
  void TearDown() override {
    // The hooks are shared by the whole process, and default ones replace the test's before the
    // base tears down.
    TheGatherHooks() = GatherHooks();
    ClientSettingsStore().DeleteSubsection(UText("Administrators"));
    ContentTest::TearDown();
  }

  // The URL follows from `base` and `number`. A site made with another base therefore has the
  // right name and number but the wrong URL, which is how the mismatch case is built.
  static Site* Add(const std::string& name, std::uint32_t number, const std::string& base) {
    SiteDescriptor descriptor;
    descriptor.Init(true, number, UText(name), UText(""), false);
    return NewSite(descriptor, UText(OperatorSiteURL(UText(base), number)), UText("opsite_" + name), UText());
  }
  static void Administrator(const std::string& name) {
    // The entry's name is what gets matched with an operator; each test entry has the same value,
    // "allow".
    ClientSettingsStore().SetValue(UText("Administrators"), UText(name), UText("allow"), CurrentTimeValue());
  }
  // "name:number" of every operator site, sorted.
  static std::vector<std::string> OperatorSitesNow() {
    std::vector<std::string> sites;
    for (Site* each = SiteList::Head(); each; each = each->Next())
      if (each->Descriptor().IsOperatorSite())
        sites.push_back(each->Descriptor().GetOperatorName().ToStdString() + ":" +
                        std::to_string(each->Descriptor().GetOwner()));
    // Sorting makes the comparison independent of the order in which sites were added to the list.
    std::sort(sites.begin(), sites.end());
    return sites;
  }
  static bool Logged(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  void Update() { OperatorSites::Update(list, FileLocation(UText("/masthead")), UText(kBase)); }

  OperatorList list;
};

TEST_F(OperatorSitesTest, OnlyListedAdministratorsHaveSites) {
  // The fourth argument, "alice", is the name that the Administrators entry and the site carry,
  // not the second, "Alice".
  list.Add(3, "Alice", "Operator", "alice", true, false);
  list.Add(4, "Carol", "Operator", "carol", true, false);
  Administrator("alice");
  // Carol is in the operator list and has a site but no Administrators entry, so her site must go.
  // Alice has both the listing and the entry but no site, so hers is made.
  Add("carol", 4, kBase);
  CoreTests::NewLogEntries log;
  log.Take();
  Update();
  EXPECT_EQ(OperatorSitesNow(), (std::vector<std::string>{"alice:3"}));
  EXPECT_EQ(installs, (std::vector<std::string>{"alice:3"}));
  const auto lines = log.Take();
  EXPECT_TRUE(Logged(lines, "Removing operator site (operator no longer valid)"));
  EXPECT_TRUE(Logged(lines, "Adding operator site (alice)"));

  // An administrator entry brings carol's site back; alice's stays as it is.
  Administrator("carol");
  // Cleared so that the next check sees this update only: "carol:4" alone proves that alice's site
  // was not installed again.
  installs.clear();
  Update();
  EXPECT_EQ(OperatorSitesNow(), (std::vector<std::string>{"alice:3", "carol:4"}));
  EXPECT_EQ(installs, (std::vector<std::string>{"carol:4"}));

  // An administrator the list does not name gets nothing.
  Administrator("dave");
  installs.clear();
  Update();
  EXPECT_TRUE(installs.empty());
}

TEST_F(OperatorSitesTest, TheReservedNameNeverHasASite) {
  list.Add(5, "Admin", "Operator", "Administrator", true, false);
  Administrator("Administrator");
  // Listed, entered as administrator and already having a site, the reserved name still loses it
  // and gets no new one.
  Add("Administrator", 5, kBase);
  Update();
  EXPECT_TRUE(OperatorSitesNow().empty());
  EXPECT_TRUE(installs.empty());

  // Another case is an operator like any other.
  OperatorList lower;
  lower.Add(6, "Admin", "Operator", "administrator", true, false);
  // Assign replaces the whole set, so operator 5 is gone and only number 6 is left.
  list.Assign(lower);
  // Removes the entry spelled "Administrator" before the lower-case one is written.
  ClientSettingsStore().DeleteSubsection(UText("Administrators"));
  Administrator("administrator");
  Update();
  // (The store may keep the entry name's first spelling.)
  const std::vector<std::string> now = OperatorSitesNow();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_TRUE(UTextEqualsIgnoringCase(UText(now[0]), UText("administrator:6"))) << now[0];
}

TEST_F(OperatorSitesTest, AMovedNumberOrURLReplacesTheSite) {
  list.Add(4, "Alice", "Operator", "alice", true, false);
  Administrator("alice");
  // The site has number 3 while the list gives alice number 4. Its URL differs too, but the number
  // decides first, so the log must give the invalid operator as reason and not the URL.
  Add("alice", 3, kBase);
  CoreTests::NewLogEntries log;
  log.Take();
  Update();
  auto lines = log.Take();
  EXPECT_TRUE(Logged(lines, "Removing operator site (operator no longer valid)"));
  EXPECT_FALSE(Logged(lines, "url mismatch"));
  EXPECT_EQ(OperatorSitesNow(), (std::vector<std::string>{"alice:4"}));

  // Same number, but the action site moved.
  Sites::DeleteAll();
  // DeleteAll has removed the fixture's own site as well, so the pointer must not be kept.
  site = nullptr;
  Add("alice", 4, "http://old.example:52311/cgi-bin/bfgather.exe/vuzazuvede");
  installs.clear();
  Update();
  lines = log.Take();
  EXPECT_TRUE(Logged(lines, "Removing operator site (url mismatch)"));
  EXPECT_EQ(installs, (std::vector<std::string>{"alice:4"}));
  ASSERT_EQ(OperatorSitesNow(), (std::vector<std::string>{"alice:4"}));
  // Every remaining site can be held to the operator URL because the list was emptied above; the
  // fixture's site would fail this check.
  for (Site* each = SiteList::Head(); each; each = each->Next())
    EXPECT_EQ(each->URL(), OperatorSiteURL(UText(kBase), 4));
}

TEST_F(OperatorSitesTest, OperatorSetComesFromTheMastheadPart) {
  const std::string file = CoreTests::Root() + "/operator_masthead";
  const std::string prefix = "header: x\r\n\r\n";
  const std::string part = "version=2\n:seq=7:cn=op:type=Master:dbname=alice:actions=Enable:\n";
  CoreTests::WriteFile(file, prefix + part + "--boundary--\r\n");
  Masthead masthead;
  // The range is start and end offsets, end excluded: the prefix has 13 bytes and the part 64,
  // giving 13 to 77. The boundary line after it stays outside.
  masthead.partRanges.operatorList = {static_cast<std::uint32_t>(prefix.size()),
                                      static_cast<std::uint32_t>(prefix.size() + part.size())};
  OperatorList loaded;
  // The result tells whether the set changed: true for the first load, false for the same part
  // again, and true once more when a masthead without the part takes the set from one operator to
  // none.
  EXPECT_TRUE(LoadOperatorSetFromVuzazuVedeMasthead(loaded, FileLocation(UText(file)), masthead));
  ASSERT_EQ(loaded.Size(), 1u);
  EXPECT_EQ(loaded.At(0).seq, 7);
  EXPECT_FALSE(LoadOperatorSetFromVuzazuVedeMasthead(loaded, FileLocation(UText(file)), masthead)) << "unchanged";

  // A masthead without the part empties the set.
  EXPECT_TRUE(LoadOperatorSetFromVuzazuVedeMasthead(loaded, FileLocation(UText(file)), Masthead()));
  EXPECT_EQ(loaded.Size(), 0u);
}

TEST_F(OperatorSitesTest, MailboxSiteNeedsARecentServerAndRelay) {
  TheGatherHooks().installMailboxSite = [](const FileLocation&, std::uint64_t computerId) {
    // Recorded before the throw, so failed attempts count too and the list must be cleared before
    // the successful one.
    installs.push_back("mailbox:" + std::to_string(computerId));
    if (!mailboxInstallSucceeds) throw std::runtime_error("install failed");
    SiteDescriptor descriptor;
    descriptor.Init(true, 0, UText(""), UText(""), true);
    return NewSite(descriptor, UText("http://sites.example/mailboxsite"), UText("mailboxsite"), UText()) != nullptr;
  };
  ClientSettings::SetComputerId(1234);
  ClientSettings::SetLastRegistrationServerVersion(UText("8.5.862"));
  // One build short of 8.5.862 while the server is exactly there, so the relay alone holds the
  // site back.
  ClientSettings::SetLastRelayVersion(UText("8.5.861"));
  // The control manager is a singleton; starting from false ties the later flag checks to this
  // test's calls.
  ControlManager::Instance().gatherRequests[GatherRequest::kMailboxSite].store(false);
  CoreTests::NewLogEntries log;
  log.Take();
  CreateMailboxSite();
  EXPECT_TRUE(installs.empty());
  EXPECT_TRUE(log.Take().empty()) << "nothing is written";

  ClientSettings::SetLastRelayVersion(UText("8.5.862"));
  mailboxInstallSucceeds = false;
  // The hook's exception must end inside the call as a log line, with no gather requested. The
  // next call tries again.
  CreateMailboxSite();
  EXPECT_TRUE(Logged(log.Take(), "Error creating mailboxsite"));
  EXPECT_FALSE(ControlManager::Instance().gatherRequests[GatherRequest::kMailboxSite].load());

  mailboxInstallSucceeds = true;
  installs.clear();
  CreateMailboxSite();
  EXPECT_EQ(installs, (std::vector<std::string>{"mailbox:1234"}));
  EXPECT_TRUE(Logged(log.Take(), "Created mailboxsite and marking to gather"));
  EXPECT_TRUE(ControlManager::Instance().gatherRequests[GatherRequest::kMailboxSite].load());
  // The site now exists, so the hook is not called a second time.
  CreateMailboxSite();
  EXPECT_EQ(installs.size(), 1u) << "made once";
  // Leaves no gather request behind for later tests.
  ControlManager::Instance().gatherRequests[GatherRequest::kMailboxSite].store(false);
}

}  // namespace
