// The site family over a host with a master action site, a custom site with a percent-encoded
// name, a mailbox site and a content site, their folders and mastheads, and the settings of a site.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "inspectors/agent/site_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/inspector_settings_context.h"
#include "settings/tests/process_root.h"

namespace {

// The site folders of the test root.
std::string SitesRoot() { return ProcessRoot() + "/sites"; }

class SiteHost : public InspectorContext,
                 public InspectorSiteContext,
                 public InspectorSettingsContext,
                 public InspectorStorageContext {
 public:
  SiteHost() {
    siteFolder = [](UText name) { return FileLocation::ChildNamed(FileLocation(UText(SitesRoot())), name); };
    siteLocalFolder = [](const FileLocation& site) { return FileLocation::ChildNamed(site, UText("__Local")); };
    master = {&custom, "actionsite", "http://server:52311/cgi-bin/sites/actionsite", true, false, false, false,
              1000000, 2000000, 0, 3600, 60, 7, false, ParseSiteVersionList(UText("5,0,12"))};
    custom = {&mailbox, "My%20Site", "http://server:52311/cgi-bin/sites/CustomSite_My_Site", false, false, true,
              false, 0, 0, 1, 3600, 60, 2, true, {}};
    mailbox = {&content, "mailboxsite", "http://server/mailbox", true, false, false, true, 0, 0, 2, 0, 0, 1, false, {}};
    content = {nullptr, "Content", "http://server/sites/vuzazuvede", false, false, false, false, 0, 0, 3, 0, 0, 4,
               false, {}};
    FirstSite = [](Self& self) -> const SiteRecord* { return &static_cast<SiteHost&>(self).master; };
    CurrentSite = [](Self& self) -> const SiteRecord* { return static_cast<SiteHost&>(self).current; };
    SiteListVersion = [](Self&) { return 1u; };
    DecodeSiteName = [](Self&, UText stored) { return DecodedSiteName(stored); };
    SiteGroupMembership = [](Self&, std::int64_t group, UText url, bool (*)(), SiteGroup& result) {
      if (group != 5) return false;
      result = {url.ToStdString().find("vuzazuvede") != std::string::npos, group};
      return true;
    };
  }
  SiteRecord master, custom, mailbox, content;
  const SiteRecord* current = nullptr;
};

}  // namespace

TEST(Sites, NamesTypesAndLookups) {
  SiteHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"names of sites", "string: actionsite; My Site; mailboxsite; Content"},
           {"types of sites", "string: Master Action Site; Custom Site; Mailbox Site; Tarnel Site"},
           {"site tags of sites", "string: actionsite; CustomSite_My_Site; mailbox; vuzazuvede"},
           {"url of site \"VUZAZUVEDE\"", "string: http://server/sites/vuzazuvede"},
           {"name of site \"my site\"", "string: My Site"},
           {"name of site \"MailBoxSite\"", "string: mailboxsite"},
           {"exists site \"nothing\"", "boolean: False"},
           {"gather schedule authoritys of sites", "string: Publisher; Custom; Manual; Disable"},
           {"evaluateds of sites", "boolean: True; False; True; True"},
           {"versions of sites", "integer: 7; 2; 1; 4"},
           {"exists folder of site \"actionsite\"", "boolean: False"},
           {"exists current site", "boolean: False"},
           {"member of group 5 of site \"vuzazuvede\"", "boolean: True"},
           {"id of group 5 of site \"actionsite\"", "integer: 5"},
           {"exists group 6 of site \"actionsite\"", "boolean: False"},
       })
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;

  // The mailbox type depends on the custom flag too; without a mailbox site the name finds none.
  host.mailbox.customSite = true;
  EXPECT_EQ(Evaluate(*guard, "type of site \"mailboxsite\""), "string: Custom Site");
  host.mailbox.mailboxSite = false;
  EXPECT_EQ(Evaluate(*guard, "exists site \"mailboxsite\""), "boolean: False");
  host.current = &host.content;
  EXPECT_EQ(Evaluate(*guard, "name of current site"), "string: Content");
}

TEST(Sites, AMissingFacetOrOperationIsTheFamilysOwnFailure) {
  SiteHost host;
  host.FirstSite = nullptr;
  host.SiteGroupMembership = nullptr;
  host.DecodeSiteName = nullptr;
  host.current = &host.content;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "names of sites"), "Error: InspectorSiteContextError");
  host.current = &host.custom;
  EXPECT_EQ(Evaluate(*guard, "name of current site"), "Error: InspectorSiteContextError");
  host.current = &host.content;
  EXPECT_EQ(Evaluate(*guard, "exists group 5 of current site"), "Error: InspectorSiteContextError");
  EXPECT_EQ(Evaluate("current site"), "Error: NoInspectorContext");
}

TEST(Sites, AUrlWithoutPathOnlyFailsTheTagMatch) {
  SiteHost host;
  host.master.url = "opaque";
  host.master.storedName = "first";
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "name of site \"vuzazuvede\""), "string: Content");
}

TEST(Sites, SettingsOfASiteUseItsStoredName) {
  ResetAgentConfiguration();
  SiteHost host;
  ASSERT_TRUE(host.SiteSettings().SetValueUndated(UText("My%20Site"), UText("Color"), UText("blue")));
  ASSERT_TRUE(host.SiteSettings().SetValueUndated(UText("My Site"), UText("Color"), UText("red")));
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "values of settings of site \"My Site\""), "string: blue");
  EXPECT_EQ(Evaluate(*guard, "value of setting \"Color\" of site \"My Site\""), "string: blue");
}

TEST(Sites, FoldersMastheadsIntervalsAndVersionLists) {
  namespace fs = std::filesystem;
  fs::remove_all(SitesRoot());
  fs::create_directories(SitesRoot() + "/actionsite/__Local");
  std::ofstream(SitesRoot() + "/actionsite/__Local/Masthead") << "masthead";
  // The custom site's folder is its stored name; its "Masthead" is a folder, no file.
  fs::create_directories(SitesRoot() + "/My%20Site/__Local/Masthead");
  fs::create_symlink(SitesRoot() + "/gone", SitesRoot() + "/mailboxsite");
  std::ofstream(SitesRoot() + "/Content") << "not a folder";
  SiteHost host;
  host.custom.customGatherInterval = 90;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"pathnames of client folders of sites", "string: " + SitesRoot() + "/actionsite; " + SitesRoot() +
                                                        "/My%20Site"},
           {"pathnames of mastheads of sites", "string: " + SitesRoot() + "/actionsite/__Local/Masthead"},
           {"exists client folder of site \"mailboxsite\"", "boolean: False"},
           {"gather schedule time intervals of sites", "time interval: 01:00:00; 00:01:30"},
           {"exists gather schedule time interval of site \"mailboxsite\"", "boolean: False"},
           {"site version list of site \"actionsite\" as string", "string: 5,0,12"},
           {"site version list of site \"actionsite\" contains site version list \"5\"", "boolean: True"},
           {"site version list of site \"vuzazuvede\" as string", "string: "},
       })
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;

  // A host without storage names that facet's failure.
  host.siteLocalFolder = nullptr;
  EXPECT_EQ(Evaluate(*guard, "masthead of site \"actionsite\""), "Error: InspectorStorageContextError");
  EXPECT_EQ(Evaluate(*guard, "exists client folder of site \"actionsite\""), "boolean: True");
  host.siteFolder = nullptr;
  EXPECT_EQ(Evaluate(*guard, "client folder of site \"actionsite\""), "Error: InspectorStorageContextError");
  EXPECT_EQ(Evaluate(*guard, "masthead of site \"actionsite\""), "Error: InspectorStorageContextError");
}
