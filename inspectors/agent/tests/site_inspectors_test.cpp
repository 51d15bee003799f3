// The site family over a host with a master action site, a custom site with a percent-encoded
// name, a mailbox site and a content site, and the settings of a site.
#include <gtest/gtest.h>

#include "inspectors/agent/site_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/inspector_settings_context.h"
#include "settings/tests/process_root.h"

namespace {

class SiteHost : public InspectorContext, public InspectorSiteContext, public InspectorSettingsContext {
 public:
  SiteHost() {
    master = {&custom, "actionsite", "http://server:52311/cgi-bin/sites/actionsite", true, false, false, false,
              1000000, 2000000, 0, 3600, 60, 7, false};
    custom = {&mailbox, "My%20Site", "http://server:52311/cgi-bin/sites/CustomSite_My_Site", false, false, true,
              false, 0, 0, 1, 3600, 60, 2, true};
    mailbox = {&content, "mailboxsite", "http://server/mailbox", true, false, false, true, 0, 0, 2, 0, 0, 1, false};
    content = {nullptr, "Content", "http://server/sites/vuzazuvede", false, false, false, false, 0, 0, 3, 0, 0, 4,
               false};
    FirstSite = [](Self& self) -> const SiteRecord* { return &static_cast<SiteHost&>(self).master; };
    CurrentSite = [](Self& self) -> const SiteRecord* { return static_cast<SiteHost&>(self).current; };
    SiteListVersion = [](Self&) { return 1u; };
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
