#include "sites/content/site_status_lines.h"

#include <gtest/gtest.h>

#include <map>

#include "agent/core/action_status_lines.h"
#include "agent/core/tests/core_test_support.h"
#include "sites/site.h"
#include "sites/site_content.h"

namespace {

using namespace CoreTests;

// Stands in for the content-item list, which is built on this layer: subjects and ids.
class ItemLookups : public ActionLogLookups {
 public:
  std::optional<ContentItemLineIdentity> Describe(const ContentItem&) const override {
    return ContentItemLineIdentity{"Patch the kernel", 1207};
  }
};

class SiteStatusLinesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ActionLogLookups::Install(&lookups);
    site = NewSite(SiteDescriptor(), UText("http://sites.example/content"), UText("content"), UText());
  }
  void TearDown() override {
    ActionLogLookups::Install(nullptr);
    Site::Delete(site);
  }
  ItemLookups lookups;
  Site* site = nullptr;
};

}  // namespace

TEST(SetURLSchemeSecure, MatchesTheSchemeToTheFlag) {
  struct Case {
    const char* url;
    bool secure;
    const char* expected;
  } cases[] = {
      {"HTTP://relay.example:52311/cgi-bin/x", true, "https://relay.example:52311/cgi-bin/x"},
      {"Https://relay.example/x", false, "http://relay.example/x"},
      {"https://relay.example/x", true, "https://relay.example/x"},
      {"http://relay.example/x", false, "http://relay.example/x"},
      {"ftp://relay.example/x", true, "ftp://relay.example/x"},
      {"http:", true, "https:"},
      {"http", true, "http"},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SetURLSchemeSecure(UText(c.url), c.secure), c.expected) << c.url;
}

TEST(SiteStatusLines, MonitoringPrefixesByRelevanceAndKind) {
  struct Case {
    bool relevant, fixed;
    std::uint32_t kind;
    const char* prefix;  // null: no line
  } cases[] = {
      {true, false, 0, "Relevant - "},           {true, true, 1, "Relevant - "},
      {true, false, 2, "Relevant - "},           {true, false, 3, "Start monitoring action - "},
      {false, true, 0, "Fixed - "},              {false, false, 0, "Not Relevant - "},
      {false, true, 1, "Deleted - "},            {false, false, 2, "Restricted - "},
      {false, false, 3, "End monitoring action - "}, {true, false, 5, nullptr},
      {false, false, 4, nullptr},
  };
  for (const Case& c : cases) {
    const char* prefix = SiteStatusLines::MonitoringChangePrefix(c.relevant, c.fixed, c.kind);
    EXPECT_EQ(prefix ? std::string(prefix) : "<none>", c.prefix ? std::string(c.prefix) : "<none>")
        << c.relevant << c.fixed << c.kind;
  }
}

TEST_F(SiteStatusLinesTest, LinesGoUnderTheSitesHeading) {
  ContentItem item(*site, FileLocation(), "Fixlet 1.fxf", 0, 0);
  SiteStatusLines::LogMonitoringChange(item, true, false, 3);
  SiteStatusLines::LogMonitoringChange(item, true, false, 5);
  SiteStatusLines::LogReadStatus(item, false);
  SiteStatusLines::LogDeletedStatus(item, true);
  SiteStatusLines::ReportDownloadSuccess(*site, UText("HTTP://relay.example/a.fxf"), true,
                                         FileLocation(Root() + "/a.fxf"));
  SiteStatusLines::ReportDownloadFailure(*site, UText("https://relay.example/b.fxf"), false,
                                         FileLocation(Root() + "/b.fxf"));
  SiteStatusLines::LogUnsubscribed(*site);
  EXPECT_EQ(LogEntries(TodaysLogPath()),
            (std::vector<std::string>{
                "Start monitoring action - Patch the kernel (tarnel:1207)",
                "UnRead - Patch the kernel (tarnel:1207)",
                "Deleted - Patch the kernel (tarnel:1207)",
                "Downloaded 'https://relay.example/a.fxf' as '" + Root() + "/a.fxf'",
                "Failed downloading 'http://relay.example/b.fxf' as '" + Root() + "/b.fxf'",
                "Unsubscribed from TarnelSite and delete tarnels.",
            }));
  EXPECT_NE(ReadFile(TodaysLogPath()).find(" - content (http://sites.example/content)\n"), std::string::npos);
}
