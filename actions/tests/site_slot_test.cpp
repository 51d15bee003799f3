// Mastheads of the test deployment (signed with openssl smime) installed through the masthead
// check and a site slot: the statuses each refusal reports, the site and folder each kind of
// slot creates, and the client settings collected by prefix.
#include "actions/site_slot.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "actions/client_setting_entries.h"
#include "actions/custom_site_url.h"
#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "query/eval_context.h"
#include "settings/client_option_table.h"
#include "settings/subsection_store.h"
#include "sites/masthead.h"
#include "sites/testing/test_pki.h"
#include "sites/tests/site_test_support.h"

namespace {

using SitesTest::TestPKI;

const std::string& SettingsRoot() {
  static const std::string root = [] {
    char name[] = "/tmp/tvk_slots_XXXXXX";
    return std::string(::mkdtemp(name) ? name : "");
  }();
  return root;
}

std::string EventLog() { return SettingsRoot() + "/events.log"; }

// The agent's settings file with these "Client" settings and the event log on, read afresh.
void UseClientSettings(const std::vector<std::pair<std::string, std::string>>& more) {
  static long stamp = 1900000000;
  std::vector<std::pair<std::string, std::string>> settings = {{"_TVKClient_EMsg_Detail", "2"},
                                                               {"_TVKClient_EMsg_File", EventLog()}};
  settings.insert(settings.end(), more.begin(), more.end());
  std::string text;
  for (const auto& [name, value] : settings)
    text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
  const std::string file = SettingsRoot() + "/var/opt/TVKClient/tvkclient.config";
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  const struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ++stamp;
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  RefreshSettingsFiles();
  EnsureClientOptionTables().InvalidateAll();
  ConfigureEventMessageLog();
}

// The kinds and texts of the event log, without their dates.
std::vector<std::string> Statuses() {
  std::ifstream in(EventLog());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    const std::size_t zone = line.find(" +0000 ");
    lines.push_back(zone == std::string::npos ? line : line.substr(zone + 7));
    while (!lines.back().empty() && lines.back().back() == ' ') lines.back().pop_back();
  }
  return lines;
}

std::string MastheadBody(const std::string& gather, const std::string& more = "") {
  return "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
         "X-Tarnel-Site-Name: ActionSite\r\n" +
         more +
         "Organization: Test Org\r\n"
         "From: operator@server.example\r\n"
         "X-Tarnel-Site-Gather-Url: " +
         gather +
         "\r\n"
         "\r\n--mh\r\n"
         "Content-Type: text/plain\r\n\r\n"
         "Welcome.\r\n"
         "--mh--\r\n";
}

const char kGather[] = "http://server.example:52311/cgi-bin/gather.exe/vuzazuvede";

class SiteSlotTest : public SiteTests::StorageTest {
 protected:
  static void SetUpTestSuite() {
    TestPKI& pki = TestPKI::Instance();
    pki.Issue("slotaction", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 201);
    pki.Issue("slotmastrelregistrar", "/O=Test Deployment/CN=MastrelSite Registrar: Test", "root384", 202,
              SitesTest::Authority("sha384"));
    pki.Issue("slotmastrel",
              "/O=Test Org/CN=Mastrel Signer/name=Sitename:ActionSite/name=GatherURL:http:\\/\\/server.example\\/gather",
              "slotmastrelregistrar", 203);
    pki.Issue("slotstranger", "/O=Test Org/CN=Stranger/name=Server:server.example", "foreignregistrar", 204);
  }

  void SetUp() override {
    StorageTest::SetUp();
    ::setenv("TVK_ROOT", SettingsRoot().c_str(), 1);
    std::filesystem::create_directories(SiteTests::Storage() + "/__Global");
    std::filesystem::remove(EventLog());
    UseClientSettings({});
    ClientSettings::SetFullReportNeeded(false);
  }

  static std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = TestPKI::Instance().File(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  static std::string SignedMasthead(const std::string& name, const std::string& gather,
                                    const std::string& signer = "slotaction",
                                    const std::string& registrar = "registrar384") {
    return Write(name, TestPKI::Instance().Sign(MastheadBody(gather), signer, {registrar}));
  }
};

TEST_F(SiteSlotTest, TheMastheadCheckReportsEachRefusal) {
  std::string tampered = TestPKI::Instance().Sign(MastheadBody(kGather), "slotaction", {"registrar384"});
  tampered[tampered.find("Welcome")] = 'w';
  const struct {
    std::string path;
    bool accepted;
    std::vector<std::string> statuses;
    std::int32_t signatureState;
  } cases[] = {
      {SignedMasthead("ok.kvmh", kGather), true, {}, 2},
      // A relay's masthead parses, but its signer may not publish a site.
      {SignedMasthead("mastrel.kvmh", "http://server.example/gather", "slotmastrel", "slotmastrelregistrar"),
       false,
       {"MastheadInvalidSignature"},
       1},
      {Write("tampered.kvmh", tampered), false, {"MastheadInvalidSignature"}, 0},
      {SignedMasthead("stranger.kvmh", kGather, "slotstranger", "foreignregistrar"), false,
       {"MastheadInvalidSignature"}, 0},
      {SignedMasthead("local.kvmh", "file://server.example/etc/gather"), false, {"MastheadLoadFailure"}, 0},
      {Write("garbage.kvmh", "not a masthead\r\n"), false, {"MastheadLoadFailure"}, 0},
      {TestPKI::Instance().File("missing.kvmh"), false, {"MastheadLoadFailure"}, 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(EventLog());
    ConfigureEventMessageLog();
    Masthead masthead;
    EXPECT_EQ(CheckMastheadGuard(FileLocation(c.path), masthead, nullptr), c.accepted) << c.path;
    std::vector<std::string> kinds;
    for (const std::string& status : Statuses()) kinds.push_back(status.substr(0, status.find(' ')));
    EXPECT_EQ(kinds, c.statuses) << c.path;
    if (c.signatureState) {
      EXPECT_EQ(masthead.registrarKind, c.signatureState) << c.path;
    }
  }
}

// With a guard context the masthead's relevance is evaluated into the record; the check itself
// does not refuse a masthead that does not apply.
TEST_F(SiteSlotTest, TheGuardContextEvaluatesTheMastheadRelevance) {
  EvalContext context;
  const struct {
    const char* relevance;
    bool withContext;
    bool relevant;
  } cases[] = {{"1 = 2", true, false}, {"1 = 1", true, true}, {"1 = 2", false, true}};
  for (const auto& c : cases) {
    const std::string path =
        Write("relevance.kvmh", TestPKI::Instance().Sign(
                                    MastheadBody(kGather, std::string("X-Relevant-When: ") + c.relevance + "\r\n"),
                                    "slotaction", {"registrar384"}));
    Masthead masthead;
    EXPECT_TRUE(CheckMastheadGuard(FileLocation(path), masthead, c.withContext ? &context : nullptr)) << c.relevance;
    EXPECT_EQ(masthead.relevant, c.relevant) << c.relevance << " " << c.withContext;
  }
}

TEST_F(SiteSlotTest, EachKindOfSlotCreatesItsSiteAndFolder) {
  Masthead masthead;
  ASSERT_TRUE(CheckMastheadGuard(FileLocation(SignedMasthead("site.kvmh", kGather)), masthead, nullptr));
  const struct {
    const char* kind;
    std::string folder;
    std::string url;
    bool operatorSite, customSite, mailboxSite;
  } cases[] = {
      {"operator", "opsite3", "http://server.example:52311/cgi-bin/gather.exe/opsite3", true, false, false},
      {"custom", "CustomSite_Lab", "http://server.example:52311/cgi-bin/gather.exe/CustomSite_Lab", false, true, false},
      {"mailbox", "mailboxsite", "http://server.example:52311/cgi-bin/gather.exe/mailboxsite", false, false, true},
      {"action", "ActionSite", kGather, false, false, false},
  };
  for (const auto& c : cases) {
    SiteSlot slot;
    const std::string kind = c.kind;
    if (kind == "operator") slot.InitForOperatorSite(masthead, UText("alice"), 3);
    if (kind == "custom") slot.InitForCustomSite(masthead, UText("CustomSite_Lab"));
    if (kind == "mailbox") slot.InitForMailboxSite(masthead, 1234);
    if (kind == "action") slot.InitForVuzazuVede(masthead);
    if (kind == "mailbox") {
      // The mailbox URL carries the key; the folder is fixed.
      EXPECT_NE(slot.SiteURL().find("1234"), std::string::npos) << slot.SiteURL();
    } else {
      EXPECT_EQ(slot.SiteURL(), c.url);
    }
    ClientSettings::SetFullReportNeeded(false);
    Site* site = slot.GetOrLoad(true);
    ASSERT_NE(site, nullptr) << c.kind;
    EXPECT_EQ(slot.GetOrLoad(true), site) << "cached";
    EXPECT_EQ(site->Name(), c.folder);
    EXPECT_TRUE(SiteTests::Exists(SiteTests::Storage() + "/" + c.folder)) << c.kind;
    EXPECT_EQ(site->Descriptor().IsOperatorSite(), c.operatorSite) << c.kind;
    EXPECT_EQ(site->Descriptor().IsCustomSite(), c.customSite) << c.kind;
    EXPECT_EQ(site->Descriptor().IsMailboxSite(), c.mailboxSite) << c.kind;
    // A custom site is the one kind that is not an action site.
    EXPECT_EQ(site->Descriptor().IsActionSite(), !c.customSite) << c.kind;
    EXPECT_EQ(site->registrarKind, 2);
    EXPECT_EQ(site->ReplyTo(), "operator@server.example");
    EXPECT_TRUE(ClientSettings::IsFullReportNeeded()) << c.kind;

    // The same masthead again: the site is loaded already.
    SiteSlot again;
    again.InitForOperatorSite(masthead, UText("alice"), 3);
    if (kind == "operator") {
      ClientSettings::SetFullReportNeeded(false);
      EXPECT_EQ(again.GetOrLoad(true), nullptr);
      EXPECT_FALSE(ClientSettings::IsFullReportNeeded());
    }
  }
}

TEST_F(SiteSlotTest, AnExistingFolderAsksForNoFullReport) {
  Masthead masthead;
  ASSERT_TRUE(CheckMastheadGuard(FileLocation(SignedMasthead("site.kvmh", kGather)), masthead, nullptr));
  std::filesystem::create_directories(SiteTests::Storage() + "/opsite7");
  SiteSlot slot;
  slot.InitForOperatorSite(masthead, UText("bob"), 7);
  ASSERT_NE(slot.GetOrLoad(true), nullptr);
  EXPECT_FALSE(ClientSettings::IsFullReportNeeded());
  SiteSlot quiet;
  quiet.InitForOperatorSite(masthead, UText("carol"), 8);
  ASSERT_NE(quiet.GetOrLoad(false), nullptr);
  EXPECT_FALSE(ClientSettings::IsFullReportNeeded());
}

TEST(CustomSiteURL, ReplacesTheActionSiteElementByTheTag) {
  EXPECT_EQ(ParseVuzazuvedeURL(UText("http://s:52311/cgi-bin/g.exe/vuzazuvede"), UText("CustomSite_A b")),
            "http://s:52311/cgi-bin/g.exe/CustomSite_A b");
  EXPECT_EQ(ParseVuzazuvedeURL(UText("/vuzazuvede"), UText("CustomSite_")), "/CustomSite_");
  EXPECT_THROW(ParseVuzazuvedeURL(UText("http://s/cgi-bin/VuzazuVede"), UText("CustomSite_A")), BadVuzazuvedeURL);
  EXPECT_THROW(ParseVuzazuvedeURL(UText("vuzazuvede"), UText("CustomSite_A")), BadVuzazuvedeURL);
  EXPECT_THROW(ParseVuzazuvedeURL(UText("http://s/vuzazuvede/"), UText("CustomSite_A")), BadVuzazuvedeURL);
  EXPECT_THROW(ParseVuzazuvedeURL(UText("http://s/vuzazuvede"), UText("customsite_A")), BadSiteTag);
}

TEST_F(SiteSlotTest, CollectsClientSettingsByPrefix) {
  UseClientSettings({{"_TVKClient_ArchiveManager_FileSet-Logs", "/var/log/*.log"},
                     {"_tvkclient_archivemanager_OperatingMode", "2"},
                     {"Other", "x"},
                     {"_TVKClient_ArchiveManager_", "empty rest"}});
  std::vector<ClientSettingEntry> entries = {{"kept", "first"}};
  CollectClientSettingEntries(UText("_TVKClient_ArchiveManager_"), entries);
  std::vector<std::string> texts;
  for (const ClientSettingEntry& entry : entries) texts.push_back(entry.name + "=" + entry.value);
  std::sort(texts.begin() + 1, texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"kept=first", "=empty rest", "FileSet-Logs=/var/log/*.log",
                                              "OperatingMode=2"}));
  std::vector<ClientSettingEntry> none;
  CollectClientSettingEntries(UText("_NoSuchPrefix_"), none);
  EXPECT_TRUE(none.empty());
  std::vector<ClientSettingEntry> all;
  CollectClientSettingEntries(UText(), all);
  EXPECT_EQ(all.size(), 6u);
}

}  // namespace
