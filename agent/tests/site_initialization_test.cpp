// The site and settings initialisation, each run in a process of its own on a fresh root (the
// sites, the control manager and the storage folders are process-wide): the action site made
// from a masthead of the test deployment and loaded again on the next start, the client
// version record, the refused masthead, the allowed-sites file, the start-up sleep ended by a
// stop, a former action site, a second action-site masthead, the installers of operator,
// custom and mailbox sites, the masthead's encodings and the settings upgrade.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <thread>
#include <sstream>

#include "agent/client_reset.h"
#include "agent/command_switch.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/service_run_state.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_urls.h"
#include "agent/core/startup_folders.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/masthead_application.h"
#include "agent/peers/ombrel.h"
#include "agent/query_manager_configuration.h"
#include "agent/service_loop.h"
#include "agent/settings_upgrade.h"
#include "agent/site_initialization.h"
#include "agent/site_installation.h"
#include "http/client/http_connection_settings.h"
#include "http/server/server_defaults.h"
#include "http/server/tls_parameters.h"
#include "query/library_list.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_errors.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/main_thread.h"
#include "settings/client_option_table.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "sites/masthead.h"
#include "sites/site.h"
#include "sites/testing/test_pki.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"

namespace {

using namespace CoreTests;
using SitesTest::TestPKI;

const char kGather[] = "http://server.example:52311/cgi-bin/gather.exe/vuzazuvede";

std::string Body(const std::string& gather, const std::string& more = "") {
  return "Content-Type: multipart/related; type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
         "X-Tarnel-Site-Name: ActionSite\r\n" +
         more + "Organization: Test Org\r\nFrom: operator@server.example\r\nX-Tarnel-Site-Gather-Url: " + gather +
         "\r\n\r\n--mh\r\nContent-Type: text/plain\r\n\r\nWelcome.\r\n--mh--\r\n";
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A fresh root for one child; removed with the object.
struct FreshRoot {
  FreshRoot() {
    char name[] = "/tmp/tvk_siteinit_XXXXXX";
    path = ::mkdtemp(name);
    std::filesystem::create_directories(path + "/var/opt/TVKClient");
    std::filesystem::create_directories(path + "/etc/opt/TVKClient");
    std::filesystem::create_directories(path + "/opt/TVKClient/bin");
  }
  ~FreshRoot() { if (!std::getenv("KEEP_ROOT")) std::filesystem::remove_all(path); }
  std::string Storage() const { return path + "/var/opt/TVKClient"; }
  std::string Settings() const { return Storage() + "/tvkclient.config"; }
  std::string Events() const { return path + "/events.log"; }
  std::string path;
};

// Runs one step of the child on `root`; its "key=value" lines.
std::map<std::string, std::string> RunStep(const FreshRoot& root, const std::string& step,
                                           const std::vector<std::string>& more = {}, const std::string& prefix = "") {
  std::vector<std::string> environment = {"TVK_CORE_TEST_ROOT=" + root.path, "TVK_ROOT=" + root.path,
                                          "AGENT_SITE_STEP=" + step,
                                          "TVK_TEST_PKI_FOLDER=" + TestPKI::Made().Folder()};
  environment.insert(environment.end(), more.begin(), more.end());
  const ChildResult child = RunChild("SiteInitChild.DISABLED_Step", environment, prefix);
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  std::map<std::string, std::string> values;
  std::istringstream in(child.out);
  for (std::string line; std::getline(in, line);)
    if (const std::size_t equals = line.find('='); equals != std::string::npos && line.rfind("[", 0) != 0)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  return values;
}

void WriteSettings(const FreshRoot& root, const std::vector<std::pair<std::string, std::string>>& settings,
                   const std::string& extra = "") {
  std::string text = extra;
  for (const auto& [name, value] : settings)
    text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
  text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_EMsg_Detail]\nvalue = 10000\n";
  text += "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_EMsg_File]\nvalue = " + root.Events() + "\n";
  WriteFile(root.Settings(), text);
}

std::string LogText(const FreshRoot& root) {
  std::string text;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(root.Storage() + "/__TVKData/__Global/Logs", error))
    text += ReadFile(entry.path().string());
  return text;
}

// What configparser reads for the option, with the store's %XX escapes decoded.
std::string ConfigValue(const FreshRoot& root, const std::string& section, const std::string& name) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import configparser,sys,urllib.parse\n"
      "c=configparser.ConfigParser(interpolation=None,strict=False)\n"
      "c.optionxform=str\n"
      "c.read(sys.argv[1])\n"
      "s=sys.argv[2]\n"
      "v=c.get(s,sys.argv[3]) if c.has_option(s,sys.argv[3]) else '<absent>'\n"
      "sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(v))\" '" +
      root.Settings() + "' '" + section + "' '" + name + "'"));
}

const char kGlobal[] = "Software\\Vantor\\MastrelClient\\GlobalOptions";

// The signers the children sign with, issued once in the deployment they share.
class SignersIssued : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!Env("AGENT_SITE_STEP").empty()) return;
    TestPKI& pki = TestPKI::Made();
    pki.Issue("initaction", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 401);
    pki.Issue("initother", "/O=Test Org/CN=Action Site Signer/name=Server:other.example", "registrar384", 402);
    // The same signer again, with a new key.
    pki.Issue("initrekeyed", "/O=Test Org/CN=Action Site Signer/name=Server:server.example", "registrar384", 403);
  }
};
const auto* const signers = ::testing::AddGlobalTestEnvironment(new SignersIssued);

// The file list the action site holds after a gather, signed by `signer`.
void StoreActionSiteFileList(const FreshRoot& root, const std::string& signer) {
  const std::string list =
      "Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 4\r\n\r\n"
      "--ent\r\n\r\nurl: http://server.example/a.txt\r\ntype: FILE\r\n"
      "modified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: a.txt\r\n\r\n--ent--\r\n";
  WriteFile(root.Storage() + "/__TVKData/ActionSite/__Local/FileList", TestPKI::Made().Sign(list, signer, {"registrar384"}));
}

TEST(SiteInitialization, TheActionSiteIsMadeFromTheMastheadThenLoadedAgain) {
  FreshRoot root;
  WriteSettings(root, {});
  auto first = RunStep(root, "initialize");
  EXPECT_EQ(first["result"], "1");
  EXPECT_EQ(first["owner"], kGather);
  EXPECT_EQ(first["stop"], "0");
  // The masthead names the server that relay selection falls back on.
  EXPECT_EQ(first["serverRelay"], "server.example:52311");
  EXPECT_EQ(first["relayRoot"], "http://server.example:52311/");
  // The module inspectors name the agent first.
  EXPECT_EQ(first["hostEntry"], "1");
  const std::string log = LogText(root);
  EXPECT_NE(log.find("Initializing Site: vuzazuvede"), std::string::npos) << log;
  EXPECT_NE(log.find("Setting _TVKClient_Download_FastHashVerify enabled: Off"), std::string::npos) << log;
  EXPECT_EQ(ConfigValue(root, kGlobal, "LastClientVersion"), "11.0.5.203");
  // The site holds both copies of the masthead it was made from.
  const std::string local = root.Storage() + "/__TVKData/ActionSite/__Local";
  EXPECT_EQ(ReadFile(local + "/masthead"), ReadFile(root.path + "/etc/opt/TVKClient/vuzazuvede.kvmh"));
  EXPECT_EQ(ReadFile(local + "/Masthead"), ReadFile(local + "/masthead"));
  struct stat status {};
  ASSERT_EQ(::stat((root.Storage() + "/__Download").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);

  std::filesystem::remove(root.Events());
  auto second = RunStep(root, "initialize");
  EXPECT_EQ(second["result"], "1");
  // Loaded from its stored state, not made again.
  EXPECT_EQ(ReadFile(root.Events()).find("Failed Loading Action Site"), std::string::npos) << ReadFile(root.Events());
  EXPECT_EQ(ReadFile(root.Events()).find("creating vuzazuvede"), std::string::npos);
  EXPECT_EQ(second["owner"], kGather);
  EXPECT_EQ(second["sites"], "1");
}

// The tunnel settings reach the HTTP client and the control manager only as a pair of
// non-zero ports; the blacklist reaches the relevance engine; the download manager gets its
// folders.
TEST(SiteInitialization, TunnelsBlacklistAndDownloadFolders) {
  const struct {
    const char* name;
    const char* destination;
    const char* redirected;
    const char* valid;
  } cases[] = {
      {"both ports", "8443", "https://relay.example:8443/cgi-bin/x", "1"},
      {"one port", "0", "http://relay.example:8080/cgi-bin/x", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRoot root;
    WriteFile(root.path + "/tunnel.pem", "certificate");
    WriteSettings(root, {{"_TVKClient_Comm_TunnelRedirectionPort", "8080"},
                         {"_TVKClient_Comm_TunnelRedirectionDestinationPort", c.destination},
                         {"_TVKClient_Comm_TunnelCertificate", root.path + "/tunnel.pem"},
                         {"_TVKClient_Inspector_Blacklist", "<string> as string; Name Of <Nothing>; Length  Of <String>"}});
    auto result = RunStep(root, "initialize");
    EXPECT_EQ(result["result"], "1");
    EXPECT_EQ(result["redirected"], c.redirected);
    EXPECT_EQ(result["tunnelValid"], c.valid);
    EXPECT_EQ(result["tunnelCertificate"], root.path + "/tunnel.pem");
    EXPECT_EQ(result["blacklisted"], "1");
    const std::string log = LogText(root);
    EXPECT_EQ(log.find("TunnelRedirection settings active - source port 8080 to dest port 8443") != std::string::npos,
              std::string(c.valid) == "1") << log;
    EXPECT_NE(log.find("TunnelCertificate setting active (" + root.path + "/tunnel.pem)"), std::string::npos) << log;
    EXPECT_NE(log.find("Inspector blacklisted: <string> as string"), std::string::npos) << log;
    EXPECT_NE(log.find("Inspector blacklist entry matches no inspector: name of <nothing>"), std::string::npos) << log;
    EXPECT_EQ(log.find("matches no inspector: <string> as string"), std::string::npos) << log;
    // Inside an entry the blanks must be the description's: a doubled one matches nothing.
    EXPECT_NE(log.find("Inspector blacklist entry matches no inspector: length  of <string>"), std::string::npos) << log;
    EXPECT_EQ(log.find("Inspector blacklisted: length of <string>"), std::string::npos) << log;
    EXPECT_NE(log.find("Processing Download plugins"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_directory(root.Storage() + "/__Cache/Utilities"));
    EXPECT_TRUE(std::filesystem::is_directory(root.Storage() + "/__PeerCache"));
  }
}

// The custom sites follow the subscriptions: added on one start, removed on the next once the
// subscription is gone.
TEST(SiteInitialization, CustomSitesFollowTheirSubscriptions) {
  FreshRoot root;
  WriteSettings(root, {}, "[Software\\Vantor\\MastrelClient\\Settings\\CustomSites\\CustomSite_Lab]\nvalue = Lab\n");
  auto subscribed = RunStep(root, "initialize");
  EXPECT_EQ(subscribed["result"], "1");
  EXPECT_EQ(subscribed["sites"], "2");
  EXPECT_NE(LogText(root).find("Adding custom site (http://server.example:52311/cgi-bin/gather.exe/CustomSite_Lab)"),
            std::string::npos)
      << LogText(root);
  // Loaded again, not added twice.
  EXPECT_EQ(RunStep(root, "initialize")["sites"], "2");
  WriteSettings(root, {});
  std::filesystem::remove(root.Events());
  auto unsubscribed = RunStep(root, "initialize");
  EXPECT_EQ(unsubscribed["result"], "1");
  EXPECT_EQ(unsubscribed["sites"], "1");
  EXPECT_NE(ReadFile(root.Events()).find("Removing custom site.  Site no longer subscribed."), std::string::npos)
      << ReadFile(root.Events());
}

// A stored action site whose check value no longer matches is made again from the masthead.
TEST(SiteInitialization, AnActionSiteWithACrcErrorIsRebuilt) {
  FreshRoot root;
  WriteSettings(root, {});
  ASSERT_EQ(RunStep(root, "initialize")["result"], "1");
  int status = -1;
  TestPeer::Run("python3 -c \"import sqlite3,sys\n"
                "c=sqlite3.connect(sys.argv[1])\n"
                "c.execute('UPDATE SITEDATA_INFO SET CheckValue=CheckValue+1')\n"
                "c.commit()\" '" + root.Storage() + "/__TVKData/SiteData.db'",
                &status);
  ASSERT_EQ(status, 0);
  std::filesystem::remove(root.Events());
  auto rebuilt = RunStep(root, "initialize");
  EXPECT_EQ(rebuilt["result"], "1");
  EXPECT_EQ(rebuilt["stop"], "0");
  EXPECT_EQ(rebuilt["owner"], kGather);
  EXPECT_EQ(rebuilt["sites"], "1");
  EXPECT_NE(LogText(root).find("CRC mismatch while loading Action Site."), std::string::npos) << LogText(root);
  EXPECT_NE(ReadFile(root.Events()).find("Failed Loading Action Site.  Automatically reinitialize."), std::string::npos);
  // The rebuilt site loads cleanly on the start after.
  std::filesystem::remove(root.Events());
  EXPECT_EQ(RunStep(root, "initialize")["result"], "1");
  EXPECT_EQ(ReadFile(root.Events()).find("Automatically reinitialize"), std::string::npos);
}

TEST(SiteInitialization, TheClientVersionIsRecordedOnlyWhenNewer) {
  const struct {
    const char* stored;
    const char* after;
  } cases[] = {{"", "11.0.5.203"}, {"11.0.5.203", "11.0.5.203"}, {"10.9.9.9", "11.0.5.203"}, {"12.0.0.1", "12.0.0.1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    FreshRoot root;
    WriteSettings(root, {}, std::string("[") + kGlobal + "]\nLastClientVersion = " + c.stored + "\n");
    RunStep(root, "initialize");
    EXPECT_EQ(ConfigValue(root, kGlobal, "LastClientVersion"), c.after);
  }
}

TEST(SiteInitialization, AMastheadNoOneTrustsStopsWithReason21) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "initialize", {"AGENT_SITE_MASTHEAD=unsigned"});
  EXPECT_EQ(result["result"], "0");
  EXPECT_EQ(result["stop"], "21");
  EXPECT_NE(ReadFile(root.Events()).find("FailedToLoadVuzazuVede"), std::string::npos);
}

TEST(SiteInitialization, TheAllowedSitesFileSetsTheCurrentSet) {
  const struct {
    const char* name;
    const char* file;  // null: no file
    const char* result;
    const char* stop;
    const char* current;
  } cases[] = {
      {"absent", nullptr, "1", "0", ""},
      {"empty object", "{}", "1", "0", "NONE;"},
      {"empty array", "{\"AllowedSites\": []}", "1", "0", "NONE;"},
      {"two sites", "{\"AllowedSites\": [\"http://b.example/\", \"http://a.example/\"]}", "1", "0",
       "http://a.example/;http://b.example/;"},
      {"a number", "{\"AllowedSites\": [\"http://a.example/\", 7]}", "1", "35", ""},
      {"not json", "{", "1", "35", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRoot root;
    WriteSettings(root, {});
    if (c.file) WriteFile(root.path + "/opt/TVKClient/bin/AllowedSites.json", c.file);
    auto result = RunStep(root, "initialize");
    EXPECT_EQ(result["result"], c.result);
    EXPECT_EQ(result["stop"], c.stop);
    EXPECT_EQ(result["current"], c.current);
    if (std::string(c.stop) == "35") {
      EXPECT_NE(LogText(root).find("Error parsing the Allowed Sites file: "), std::string::npos) << LogText(root);
    }
  }
}

TEST(SiteInitialization, AStopEndsTheStartupSleep) {
  FreshRoot root;
  WriteSettings(root, {{"_TVKClient_Resource_StartupSleepSeconds", "60"}});
  const auto start = std::chrono::steady_clock::now();
  auto result = RunStep(root, "initialize", {"AGENT_SITE_TERM_AFTER_MS=300"});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  EXPECT_EQ(result["stop"], "0");  // 15 reads as 0
  EXPECT_EQ(result["stopping"], "1");
  EXPECT_NE(LogText(root).find("Initialize: Performing StartupSleep per setting "
                               "_TVKClient_Resource_StartupSleepSeconds = 60"),
            std::string::npos);
}

TEST(SiteInitialization, AFormerActionSiteIsDeletedAndAResetMarked) {
  FreshRoot root;
  WriteSettings(root, {});
  EXPECT_EQ(RunStep(root, "initialize")["result"], "1");
  // The deployment moved: a masthead of another action site URL.
  auto moved = RunStep(root, "initialize", {"AGENT_SITE_GATHER=http://other.example:52311/cgi-bin/gather.exe/vuzazuvede"});
  EXPECT_EQ(moved["result"], "1") << moved["stop"] << LogText(root) << ReadFile(root.Events());
  EXPECT_EQ(moved["owner"], "http://other.example:52311/cgi-bin/gather.exe/vuzazuvede");
  EXPECT_EQ(moved["sites"], "1");
  EXPECT_EQ(moved["startupReset"], "1");
  EXPECT_EQ(moved["wake"], "15");
  EXPECT_NE(LogText(root).find("Old action site url mismatch, starting client reset"), std::string::npos);
  EXPECT_EQ(ConfigValue(root, kGlobal, "RegCount"), "0");
}

// On the next start: a changed action-site masthead replaces the site's copies; a mailbox
// site of another computer id marks a reset but keeps the id.
TEST(SiteInitialization, TheNextStartChecksTheMastheadAndTheMailboxSite) {
  FreshRoot root;
  WriteSettings(root, {});
  auto installed = RunStep(root, "install twice");
  ASSERT_NE(installed["mailbox"], "null");
  StoreActionSiteFileList(root, "initaction");
  std::filesystem::remove(root.Events());
  auto next = RunStep(root, "initialize", {"AGENT_SITE_MORE=X-Web-Page: http://server.example/changed"});
  EXPECT_EQ(next["result"], "1");
  const std::string events = ReadFile(root.Events());
  EXPECT_NE(events.find("Action site masthead changed"), std::string::npos) << events;
  EXPECT_NE(events.find("Action site masthead keys are compatible"), std::string::npos) << events;
  const std::string local = root.Storage() + "/__TVKData/ActionSite/__Local";
  EXPECT_NE(ReadFile(local + "/masthead").find("http://server.example/changed"), std::string::npos);
  const std::string log = LogText(root);
  EXPECT_NE(log.find("does not match computer ID (0), starting client reset"), std::string::npos) << log;
  EXPECT_EQ(next["startupReset"], "1");
}

// A changed masthead is taken when it still authorises the file list the action site holds;
// otherwise (another signer, or no list at all) it marks a client reset and forgets the id.
TEST(SiteInitialization, AChangedMastheadKeepsItsSiteOnlyWhenItAuthorisesTheSiteFileList) {
  const struct {
    const char* signer;
    const char* listSigner;
    const char* line;
    const char* reset;
    const char* computerId;
  } cases[] = {
      {"initaction", "initaction", "Action site masthead keys are compatible", "0", "77"},
      {"initrekeyed", "initaction", "Action site masthead keys are not compatible, starting client reset", "1", "0"},
      {"initaction", nullptr, "Action site masthead keys are not compatible, starting client reset", "1", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + (c.listSigner ? " over a list" : " without a list"));
    FreshRoot root;
    WriteSettings(root, {}, std::string("[") + kGlobal + "]\nComputerId = 77\n");
    ASSERT_EQ(RunStep(root, "initialize")["result"], "1");
    if (c.listSigner) StoreActionSiteFileList(root, c.listSigner);
    auto next = RunStep(root, "initialize", {std::string("AGENT_SITE_SIGNER=") + c.signer,
                                             "AGENT_SITE_MORE=X-Web-Page: http://server.example/changed"});
    EXPECT_EQ(next["result"], "1");
    EXPECT_EQ(next["startupReset"], c.reset);
    EXPECT_NE((ReadFile(root.Events()) + LogText(root)).find(c.line), std::string::npos)
        << ReadFile(root.Events()) << LogText(root);
    EXPECT_EQ(ConfigValue(root, kGlobal, "ComputerId"), c.computerId);
  }
}

TEST(SiteInstallation, ASecondActionSiteMastheadIsRefused) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "second action site");
  EXPECT_EQ(result["second"], "null");
  EXPECT_NE(ReadFile(root.Events()).find("ReplaceMastheadFailed"), std::string::npos)
      << ReadFile(root.Events()) << LogText(root);
}

// The masthead copied into the site's folder on a file system that is full.
TEST(SiteInstallation, AFullDiskGivesDiskFullError) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "disk full", {}, "unshare -rm");
  EXPECT_EQ(result["mounted"], "1");
  EXPECT_EQ(result["replaced"], "null");
  EXPECT_NE(ReadFile(root.Events()).find("DiskFullError"), std::string::npos) << ReadFile(root.Events());
}

// A masthead that replaces the running action site's becomes the agent's masthead file, which the
// next start compares the site's copy with.
TEST(SiteInstallation, AReplacedActionSiteMastheadBecomesTheMastheadFile) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "replace running masthead");
  EXPECT_EQ(result["replaced"], kGather) << ReadFile(root.Events()) << LogText(root);
  EXPECT_EQ(result["installed"], "1") << LogText(root);
}

TEST(SiteInstallation, EachKindInstalledTwiceGivesTheSameSite) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "install twice");
  for (const char* kind : {"operator", "custom", "mailbox"}) {
    EXPECT_NE(result[kind], "null") << kind;
    EXPECT_EQ(result[std::string(kind) + "Again"], result[kind]) << kind;
  }
  EXPECT_NE(LogText(root).find("Adding custom site ("), std::string::npos);
}

TEST(MastheadApplication, AnEncodingChangeSchedulesARestart) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    const char* changed;
    const char* line;
  } cases[] = {
      // The content encoding in use is ISO-8859-1 (from the settings, as in the child).
      {"alias of the one in use", {"AGENT_SITE_QVF=latin1", "AGENT_SITE_REPORT=l1"}, "0", nullptr},
      {"another one", {"AGENT_SITE_QVF=windows-1252", "AGENT_SITE_REPORT=ISO-8859-1"}, "1",
       "Detected Masthead QVF Encoding change from "},
      {"overridden by the setting", {"AGENT_SITE_QVF=windows-1252", "AGENT_SITE_REPORT=ISO-8859-1",
                                     "AGENT_SITE_QVF_SETTING=ISO-8859-1"}, "0", nullptr},
      {"none declared", {}, "1", "Detected Masthead QVF Encoding empty. Returning to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRoot root;
    WriteSettings(root, {});
    auto result = RunStep(root, "apply masthead", c.environment);
    EXPECT_EQ(result["changed"], c.changed);
    // The HTTPS server's ciphers: its default without a list in the masthead, else the list.
    EXPECT_EQ(result["ciphers"], ServerDefaults::CipherList.ToStdString());
    EXPECT_EQ(result["mastheadCiphers"], "ECDHE-RSA-AES256-GCM-SHA384");
    if (c.line) {
      EXPECT_NE(LogText(root).find(c.line), std::string::npos) << LogText(root);
    }
  }
}

TEST(SettingsUpgrade, HeadersAndValuesBecomeUTF8) {
  FreshRoot root;
  // Written by an older agent with the Latin-1 content encoding: a name with an escaped
  // 0xE9, a value in Latin-1, a value that is UTF-8 already.
  const std::string client = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";
  WriteFile(root.Settings(), "[" + client + "_TVKClient_QvfEncoding_IANAName]\nvalue = ISO-8859-1\n"
                             "  [" + client + "Caf%E9]\nvalue = plain\n"
                             "[" + client + "Greeting]\nvalue = caf\xe9\n"
                             "[" + client + "Ready]\nvalue = caf\xc3\xa9\n");
  const std::string before = ReadFile(root.Settings());
  // The header step alone: headers rewritten, every other line as it was.
  RunStep(root, "headers");
  const std::string headers = ReadFile(root.Settings());
  EXPECT_NE(headers.find("[" + client + "Caf%c3%a9]\n"), std::string::npos) << headers;
  EXPECT_NE(headers.find("[" + client + "_TVKClient_QvfEncoding_IANAName]\nvalue = ISO-8859-1\n"), std::string::npos);
  EXPECT_NE(headers.find("\nvalue = caf\xe9\n"), std::string::npos);
  EXPECT_NE(headers.find("\nvalue = caf\xc3\xa9\n"), std::string::npos);
  // Two leading blanks gone, one escape become two.
  EXPECT_EQ(headers.size(), before.size() - 2 + 3) << headers;
  // Then the values: the Latin-1 one converted, the UTF-8 one kept.
  RunStep(root, "values");
  EXPECT_EQ(ConfigValue(root, client + "Caf%c3%a9", "value"), "plain");
  EXPECT_EQ(ConfigValue(root, client + "Greeting", "value"), "caf\xc3\xa9");
  EXPECT_EQ(ConfigValue(root, client + "Ready", "value"), "caf\xc3\xa9");
  EXPECT_EQ(UpgradeHeaderLine(UText("[Software\\Vantor\\Plain_Name-1]")), "[Software\\Vantor\\Plain_Name-1]");
}

// A file of lone carriage returns (or CR LF) is read line by line as the settings reader reads
// it: each header is rewritten alone, with no line end in it, and every line ends in a line feed.
TEST(SettingsUpgrade, EveryLineEndEndsAHeaderLine) {
  const std::string client = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";
  for (const char* end : {"\r", "\r\n"}) {
    SCOPED_TRACE(end == std::string("\r") ? "lone carriage returns" : "carriage returns and line feeds");
    FreshRoot root;
    const std::string encoding = "[" + client + "_TVKClient_QvfEncoding_IANAName]";
    WriteFile(root.Settings(), encoding + end + "value = ISO-8859-1" + end + "[" + client + "Caf%E9]" + end +
                                   "value = plain" + end + "[" + client + "Other]" + end + "value = 2" + end);
    RunStep(root, "headers");
    EXPECT_EQ(ReadFile(root.Settings()), encoding + "\nvalue = ISO-8859-1\n[" + client +
                                             "Caf%c3%a9]\nvalue = plain\n[" + client + "Other]\nvalue = 2\n");
    EXPECT_EQ(ConfigValue(root, client + "Other", "value"), "2");
  }
}

TEST(SettingsUpgrade, AValueThatCannotConvertIsReplaced) {
  FreshRoot root;
  const std::string client = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";
  // With UTF-8 as the content encoding the value is taken as local text, which is UTF-8 here.
  WriteFile(root.Settings(), "[" + client + "Broken]\nvalue = bad \xff\xfe\n");
  RunStep(root, "upgrade");
  EXPECT_EQ(ConfigValue(root, client + "Broken", "value"), kRemovedSettingText);
  EXPECT_NE(LogText(root).find("Client Setting Broken contains value that cannot be converted to UTF-8. "
                               "Value replaced with <TVK setting removed in upgrade to 9.5>"),
            std::string::npos)
      << LogText(root);
}

TEST(ClientReset, TheRelayChoiceGoesOnlyWithAStartupReset) {
  const struct {
    const char* name;
    bool atStartup;
    const char* relay;
    const char* wake;
    const char* unregistered;
    const char* lastSelect;
    const char* gatherUrl;  // the stored relay selection
    const char* selectReason;  // of the relay selection that follows at once ("0": none)
  } cases[] = {
      // The store writes an empty text as "".
      {"marked at start-up", true, "\"\"", "14", "1", "0", "\"\"", "14"},
      // Without the start-up mark the relay stays; a relay that knows client certificates and
      // an agent without one: wake reason 16.
      {"requested by registration", false, "http://relay.example:52311", "16", "0", "1798423200000000",
       "http://relay.example:52311/cgi-bin/gather.exe/vuzazuvede", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRoot root;
    WriteSettings(root, {{"__RelayServer1", "http://relay.example:52311"}, {"__Group_7", "1"}, {"__Client_Role_2", "x"}},
                  std::string("[") + kGlobal + "]\nLastRelayVersion = 11.0.0.0\nLastRegistrationServerVersion = 11.0.0.0\n" +
                      "GatherUrl = http://relay.example:52311/cgi-bin/gather.exe/vuzazuvede\nHostSelector = 00\n" +
                      "[Software\\Vantor\\MastrelClient\\Settings\\Administrators\\alice]\nvalue = 1\n" +
                      // Values directly under the roots of the client and the sites settings.
                      "[Software\\Vantor\\MastrelClient\\Settings]\nStray = 1\n" +
                      "[Software\\Vantor\\MastrelClient\\Settings\\Sites]\nStray = 2\n");
    auto result = RunStep(root, "reset", {std::string("AGENT_SITE_STARTUP_RESET=") + (c.atStartup ? "1" : "")});
    EXPECT_EQ(result["result"], "1");
    EXPECT_EQ(result["owner"], kGather);
    EXPECT_EQ(result["wake"], c.wake);
    EXPECT_EQ(result["mark"], "0");
    EXPECT_EQ(result["pending"], "0");
    EXPECT_EQ(result["unregistered"], c.unregistered);
    EXPECT_EQ(result["lastSelect"], c.lastSelect);
    EXPECT_EQ(ConfigValue(root, kGlobal, "GatherUrl"), c.gatherUrl);
    EXPECT_EQ(result["selectNeeded"], std::string(c.selectReason) == "0" ? "0" : "1");
    EXPECT_EQ(result["selectReason"], c.selectReason);
    // Downloads of no running job go.
    EXPECT_EQ(result["downloadLeft"], "0");
    const std::string client = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";
    EXPECT_EQ(ConfigValue(root, client + "__RelayServer1", "value"), c.relay);
    EXPECT_EQ(ConfigValue(root, client + "__Group_7", "value"), "<absent>");
    EXPECT_EQ(ConfigValue(root, client + "__Client_Role_2", "value"), "<absent>");
    EXPECT_EQ(ConfigValue(root, "Software\\Vantor\\MastrelClient\\Settings\\Administrators\\alice", "value"),
              "<absent>");
    EXPECT_EQ(ConfigValue(root, "Software\\Vantor\\MastrelClient\\Settings", "Stray"), "<absent>");
    EXPECT_EQ(ConfigValue(root, "Software\\Vantor\\MastrelClient\\Settings\\Sites", "Stray"), "<absent>");
    EXPECT_EQ(ConfigValue(root, kGlobal, "ReportSequenceNumber"), "1");
    EXPECT_NE(LogText(root).find("Client resetting"), std::string::npos);
  }
}

// Peers compare the deployment of the masthead in force: the one applied at start-up, then
// each replacement's.
TEST(MastheadApplication, PeersTakeTheDeploymentOfEachMastheadApplied) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "deployment", {"AGENT_SITE_MORE=X-Tarnel-Site-Unique-Site-Id: 7"});
  EXPECT_EQ(result["startup"], "7");
  EXPECT_EQ(result["replaced"], "1");
  EXPECT_EQ(result["replacement"], "9");
}

TEST(ClientReset, WithoutAMastheadTheResetFails) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "reset", {"AGENT_SITE_REMOVE_MASTHEAD=1"});
  EXPECT_EQ(result["result"], "0");
  EXPECT_EQ(result["owner"], "");
  EXPECT_NE(ReadFile(root.Events()).find("FailedToLoadVuzazuVede"), std::string::npos);
}

// The loop ends within a slice of the stop request.
TEST(ServiceLoop, SigtermEndsTheLoopWithinAQuarterSecond) {
  FreshRoot root;
  WriteSettings(root, {});
  auto result = RunStep(root, "loop");
  EXPECT_EQ(result["stop"], "0");
  ASSERT_FALSE(result["afterSignal"].empty());
  EXPECT_LT(std::stol(result["afterSignal"]), 300) << result["afterSignal"];
  // The per-pass callbacks ran once a pass.
  EXPECT_GE(std::stol(result["passes"]), 1);
}

TEST(ServiceLoop, TheQuietWindowNeedsAValidStartAndLength) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-12-28 02:00:00 UTC.
  const std::time_t twoAM = 1798423200;
  const struct {
    const char* start;
    std::uint32_t seconds;
    bool enabled;
    bool on;
    std::time_t begins;
  } cases[] = {
      // Today's 22:30 would end after tomorrow's 02:00: the window is yesterday's.
      {"22:30", 28800, true, true, twoAM - 3 * 3600 - 1800},
      {"1:00", 7200, true, true, twoAM - 3600},
      {"01:00", 3600, true, true, twoAM - 3600},
      {"22:30", 28800, false, false, 0},
      {"24:00", 3600, true, false, 0},
      {"2230", 3600, true, false, 0},
      {"22:60", 3600, true, false, 0},
      {"22:30", 0, true, false, 0},
      {"22:30", 72001, true, false, 0},
      {"22:30", 72000, true, true, twoAM - 3 * 3600 - 1800},
      {":30", 3600, true, false, 0},
      {"22:", 3600, true, false, 0},
      {"2 2:30", 3600, true, false, 0},
  };
  for (const auto& c : cases) {
    const auto window = QuietModeWindow(c.enabled, UText(c.start), c.seconds, twoAM);
    EXPECT_EQ(window.has_value(), c.on) << c.start << " " << c.seconds;
    if (window && c.on) {
      EXPECT_EQ(window->start, c.begins) << c.start;
      EXPECT_EQ(window->end, c.begins + static_cast<std::time_t>(c.seconds)) << c.start;
    }
  }
  // Active at 02:00: 22:30 yesterday + 8 h reaches 06:30.
  const auto active = QuietModeWindow(true, UText("22:30"), 28800, twoAM);
  ASSERT_TRUE(active);
  EXPECT_LE(active->start, twoAM);
  EXPECT_LT(twoAM, active->end);
}

TEST(ServiceLoop, AClockSetBackGivesOneTimeMarkRegression) {
  const std::int64_t now = 1798423200LL * 1000000;
  NoteTimeMark(now);
  EXPECT_FALSE(NoteTimeMark(now + 1000));
  EXPECT_TRUE(NoteTimeMark(now - 3600LL * 1000000));
  EXPECT_FALSE(NoteTimeMark(now - 3600LL * 1000000 + 1000));
}

TEST(CommandSwitch, EachCommandLogsItsTextAndDefersItsFollowUp) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    std::vector<const char*> lines;
    const char* deferred;
  } cases[] = {
      {"not registered", {"AGENT_SITE_UNREGISTERED=1"},
       {"GatherAction command ignored while registering.", "GatherActionMV command ignored while registering.",
        "ForceRefresh command ignored while registering.", "GatherHash command ignored while registering.",
        "GatherHashMV command ignored while registering."},
       "0,0,0,0,0,0,0"},
      {"registered", {},
       {"GatherAction command received.  Version difference, gathering action site.",
        "GatherAction command received.  Version up to date, gathering skipped.",
        "ForceRefresh command received.  Version up to date, gather skipped\n",
        "Gathering all operator/mailbox sites.", "GatherHash command received.", "Already have this version of site.",
        "GatherActionMV command received.  Version difference, gathering action site.",
        "Register command received"},
       "2,2,4,0,2,0,0"},
      {"force refresh ignored", {"AGENT_SITE_IGNORE_FORCE_REFRESH=1"},
       {"ForceRefresh command ignored via setting."}, "2,2,2,0,2,0,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRoot root;
    WriteSettings(root, c.environment.size() && c.environment[0] == "AGENT_SITE_IGNORE_FORCE_REFRESH=1"
                            ? std::vector<std::pair<std::string, std::string>>{{"_TVKClient_Comm_IgnoreForceRefresh", "1"}}
                            : std::vector<std::pair<std::string, std::string>>{});
    auto result = RunStep(root, "commands", c.environment);
    EXPECT_EQ(result["deferred"], c.deferred);
    const std::string log = LogText(root);
    for (const char* line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // Two queued commands come out one per pass.
    EXPECT_EQ(result["queued"], "7,12,0");
  }
}

TEST(QueryManagerConfiguration, OnlyAnExactAllowAllowsAnOperator) {
  // The store keeps a value's trailing blank escaped, as %20.
  const std::string admins = "Software\\Vantor\\MastrelClient\\Settings\\Administrators\\";
  const struct {
    const char* name;
    std::string settings;
    const char* operators;
  } cases[] = {
      {"values", "[" + admins + "alice]\nvalue = allow\n[" + admins + "bob]\nvalue = Allow\n[" + admins +
                     "carol]\nvalue = allow%20\n[" + admins + "dave]\nvalue = allow\n",
       "alice,dave,"},
      {"no key", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FreshRoot root;
    WriteSettings(root, {}, c.settings);
    auto result = RunStep(root, "operators");
    EXPECT_EQ(result["operators"], c.operators);
  }
}

// The query options, the operators and the masthead's signers reach the query manager, which
// the configuration resumes.
TEST(QueryManagerConfiguration, TheOptionsAndTheMastheadReachTheManager) {
  FreshRoot root;
  const std::string admins = "Software\\Vantor\\MastrelClient\\Settings\\Administrators\\";
  WriteSettings(root,
                {{"_TVKClient_Query_SleepTime", "900"},
                 {"_TVKClient_Query_WorkTime", "20"},
                 {"_TVKClient_Query_InterruptSeconds", "120"},
                 {"_TVKClient_Query_MOMaxQueryTime", "30"},
                 {"_TVKClient_Query_NMOMaxQueryTime", "5"},
                 {"_TVKClient_Report_Encryption", "required"}},
                "[" + admins + "erin]\nvalue = allow\n");
  auto result = RunStep(root, "queryconfig");
  EXPECT_EQ(result["operators"], "erin,");
  EXPECT_EQ(result["relay"], "http://127.0.0.1:1/relay");
  EXPECT_EQ(result["post"], "http://127.0.0.1:1/post");
  EXPECT_EQ(result["limits"], "900,20,120,30,5");
  EXPECT_EQ(result["encryption"], std::to_string(static_cast<int>(ReportEncryption::Required)));
  EXPECT_NE(result["trusted"], "0");
  EXPECT_EQ(result["storage"], "1");
  EXPECT_EQ(result["pausedBefore"], "1");
  EXPECT_EQ(result["pausedAfter"], "0");
  EXPECT_EQ(result["pausedAgain"], "1");
  EXPECT_EQ(result["exists"], "0");
}

// The child: the agent's start-up up to the site initialisation, then the step asked for.
TEST(SiteInitChild, DISABLED_Step) {
  AssertMainThread();
  const std::string root = Env("TVK_ROOT");
  SetStartupFolders();
  ASSERT_TRUE(TakeSingleInstanceLock());
  ASSERT_TRUE(StorageLocations::EnsureClientFolders());
  StorageLocations::SetExecutableLocation(FileLocation(root + "/opt/TVKClient/bin/TVKClient"));
  const std::string step = Env("AGENT_SITE_STEP");
  TestPKI& pki = TestPKI::Instance();
  ClientTranscodeServices services;
  // For the masthead application: ISO-8859-1 in use for content and reports.
  services.settingString = [](UText name, UText fallback) {
    const std::string setting = name.ToStdString();
    return Env("AGENT_SITE_STEP") == "apply masthead" &&
                   (setting == "_TVKClient_QvfEncoding_IANAName" || setting == "_TVKClient_ReportEncoding_IANAName")
               ? std::string("ISO-8859-1")
               : GetSettingString(ClientSettingsSection(), name, fallback);
  };
  services.settingBool = [](UText name, bool fallback) { return GetSettingBool(ClientSettingsSection(), name, fallback); };
  ClientTranscode::InstallServices(services);
  ClientTranscode::Initialize();
  ConfigureEventMessageLog();
  ControlManager& control = ControlManager::Instance();

  const std::string gather = Env("AGENT_SITE_GATHER").empty() ? kGather : Env("AGENT_SITE_GATHER");
  const std::string masthead = root + "/etc/opt/TVKClient/vuzazuvede.kvmh";
  std::string signer = gather.find("other.example") != std::string::npos ? "initother" : "initaction";
  if (!Env("AGENT_SITE_SIGNER").empty()) signer = Env("AGENT_SITE_SIGNER");
  const std::string more = Env("AGENT_SITE_MORE").empty() ? "" : Env("AGENT_SITE_MORE") + "\r\n";
  WriteFile(masthead, Env("AGENT_SITE_MASTHEAD") == "unsigned" ? Body(gather, more)
                                                               : pki.Sign(Body(gather, more), signer, {"registrar384"}));

  if (step == "initialize") {
    if (const std::string after = Env("AGENT_SITE_TERM_AFTER_MS"); !after.empty()) {
      control.InstallStopSignalHandlers();
      TestPeer::Run("(sleep " + std::to_string(std::stoi(after) / 1000.0) + "; kill -TERM " +
                    std::to_string(::getpid()) + ") >/dev/null 2>&1 &");
    }
    const bool result = InitializeSitesAndSettings();
    std::printf("result=%d\nstop=%d\nstopping=%d\n", result ? 1 : 0, control.GetStopReason(), control.IsStopping() ? 1 : 0);
    Site* owner = ActionSiteOwner::Get();
    std::printf("owner=%s\nsites=%u\n", owner ? owner->URL().c_str() : "", SiteList::Count());
    std::printf("startupReset=%d\nwake=%d\n", IsStartupResetPending() ? 1 : 0, control.InitialWakeReason());
    std::string current;
    for (const std::string& url : ClientSettings::SiteUrlSetA()) current += url + ";";
    std::printf("current=%s\n", current.c_str());
    std::printf("redirected=%s\ntunnelValid=%d\ntunnelCertificate=%s\n",
                ApplyTunnelRedirection(UText("http://relay.example:8080/cgi-bin/x")).AsUText().ToStdString().c_str(),
                control.GetTunnelRedirection().valid ? 1 : 0, TunnelCertificateFile().NativePath().c_str());
    const LibraryRecord* host = LibraryList::FindByName(UText("HostApplication"));
    std::printf("hostEntry=%d\n", host && LibraryList::At(0) == host ? 1 : 0);
    bool blacklisted = false;
    try {
      TypeRegistry& registry = EngineContext::Default().Registry();
      registry.FindCast(registry.StringType(), UText("string"));
    } catch (const InspectorBlacklisted&) {
      blacklisted = true;
    }
    std::printf("blacklisted=%d\n", blacklisted ? 1 : 0);
    // What relay selection does when it falls back on the server.
    ClientSettings::SetCurrentRelayToServer(false);
    std::printf("serverRelay=%s\nrelayRoot=%s\n", ClientSettings::GetCurrentRelay().c_str(),
                ClientSettings::BuildRelayRootUrl().Text().c_str());
  } else if (step == "second action site") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    const std::string other = root + "/other.kvmh";
    WriteFile(other, pki.Sign(Body("http://other.example/cgi-bin/gather.exe/vuzazuvede"), "initother", {"registrar384"}));
    Site* second = ReplaceSiteMasthead(FileLocation(other), false);
    std::printf("second=%s\n", second ? second->URL().c_str() : "null");
  } else if (step == "install twice") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    const FileLocation file(masthead);
    auto name = [](Site* site) { return site ? site->URL() : std::string("null"); };
    std::printf("operator=%s\n", name(OperatorSites::InstallMasthead(file, UText("alice"), 3)).c_str());
    std::printf("operatorAgain=%s\n", name(OperatorSites::InstallMasthead(file, UText("alice"), 3)).c_str());
    std::printf("custom=%s\n", name(CustomSites::AddSite(file, UText("CustomSite_Lab"))).c_str());
    std::printf("customAgain=%s\n", name(CustomSites::AddSite(file, UText("CustomSite_Lab"))).c_str());
    std::printf("mailbox=%s\n", name(MailboxSite::InstallMasthead(file, 1234)).c_str());
    std::printf("mailboxAgain=%s\n", name(MailboxSite::InstallMasthead(file, 1234)).c_str());
  } else if (step == "apply masthead") {
    if (!Env("AGENT_SITE_QVF_SETTING").empty())
      ClientSettingsSection().SetText(UText("_TVKClient_QvfEncoding_IANAName"), UText(Env("AGENT_SITE_QVF_SETTING")));
    Masthead record;
    record.contentCharacterSet = Env("AGENT_SITE_QVF");
    record.reportCharacterSet = Env("AGENT_SITE_REPORT");
    std::printf("inUse=%s\n", ClientTranscode::Instance().QvfEncodingName().c_str());
    ApplyVuzazuVedeMasthead(record);
    std::printf("changed=%d\n", ClientSettings::GetSharedValues().mastheadEncodingChanged ? 1 : 0);
    std::printf("ciphers=%s\n", CipherListSetting::Instance().Get().AsUText().ToStdString().c_str());
    record.tlsCiphers = "ECDHE-RSA-AES256-GCM-SHA384";
    ApplyVuzazuVedeMasthead(record);
    std::printf("mastheadCiphers=%s\n", CipherListSetting::Instance().Get().AsUText().ToStdString().c_str());
  } else if (step == "upgrade") {
    UpgradeSettingsFileHeaders();
    RefreshSettingsFiles();
    UpgradeClientSettingValues();
  } else if (step == "reset") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    if (!Env("AGENT_SITE_STARTUP_RESET").empty()) RequestStartupReset();
    if (!Env("AGENT_SITE_REMOVE_MASTHEAD").empty()) std::filesystem::remove(masthead);
    // A site's folder with an action's folder of no running job.
    const std::string stale = root + "/var/opt/TVKClient/__Download/ActionSite/77";
    std::filesystem::create_directories(stale);
    WriteFile(stale + "/part", "partial download");
    ClientSettings::SetLastRelaySelectTime(1798423200LL * 1000000);
    ServiceRunState state;
    const bool result = ResetClient(nullptr, state);
    std::int64_t selected = -1;
    ClientSettings::GetLastRelaySelectTime(selected);
    std::printf("downloadLeft=%d\nunregistered=%d\nlastSelect=%lld\n", std::filesystem::exists(stale) ? 1 : 0,
                RelaySelectionTriggers::Instance().IsUnregistered() ? 1 : 0, static_cast<long long>(selected));
    std::printf("selectNeeded=%d\nselectReason=%d\n", RelaySelectionTriggers::Instance().RelaySelectionFlag() ? 1 : 0,
                RelaySelectionTriggers::Instance().RelaySelectReason());
    Site* owner = ActionSiteOwner::Get();
    std::printf("result=%d\nowner=%s\nwake=%d\nmark=%d\npending=%d\n", result ? 1 : 0,
                owner ? owner->URL().c_str() : "", control.InitialWakeReason(), state.quietMode,
                IsStartupResetPending() || IsClientResetPending() ? 1 : 0);
  } else if (step == "deployment") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    std::printf("startup=%u\n", TheOmbrel().DeploymentId());
    const std::string next = root + "/next.kvmh";
    WriteFile(next, pki.Sign(Body(gather, "X-Tarnel-Site-Unique-Site-Id: 9\r\n"), signer, {"registrar384"}));
    Site* replaced = ReplaceSiteMasthead(FileLocation(next), true);
    std::printf("replaced=%d\nreplacement=%u\n", replaced ? 1 : 0, TheOmbrel().DeploymentId());
  } else if (step == "disk full") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    const std::string local = ActionSiteOwner::Get()->LocalFolder().NativePath();
    int status = -1;
    TestPeer::Run("mount -t tmpfs -o size=64k tmpfs '" + local + "' 2>&1", &status);
    std::printf("mounted=%d\n", status == 0 ? 1 : 0);
    const std::string big = root + "/big.kvmh";
    WriteFile(big, pki.Sign(Body(gather, "X-Padding: " + std::string(200000, 'p') + "\r\n"), signer, {"registrar384"}));
    Site* replaced = ReplaceSiteMasthead(FileLocation(big), true);
    std::printf("replaced=%s\n", replaced ? replaced->URL().c_str() : "null");
  } else if (step == "replace running masthead") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    // The action site's masthead, signed anew with one more header, as a subscribe action hands it over.
    const std::string newer = root + "/newer.kvmh";
    WriteFile(newer, pki.Sign(Body(gather, "X-Newer: 1\r\n"), signer, {"registrar384"}));
    Site* replaced = ReplaceSiteMasthead(FileLocation(newer), false);
    std::printf("replaced=%s\n", replaced ? replaced->URL().c_str() : "null");
    std::printf("installed=%d\n", ReadFile(masthead) == ReadFile(newer) ? 1 : 0);
  } else if (step == "loop") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    // Registered through a relay just selected: no selection is due in the passes.
    RelaySelectionTriggers::Instance().RegistrationSucceeded();
    RelaySelectionTriggers::Instance().RelaySelectionSucceeded(UText(ActionSiteOwner::Get()->URL()));
    control.InstallStopSignalHandlers();
    TestPeer::Run("(sleep 0.3; kill -TERM " + std::to_string(::getpid()) + ") >/dev/null 2>&1 &");
    // A watcher notes when the stop flag turns up; the loop's end is compared with it.
    std::atomic<std::int64_t> stoppedAt{0};
    std::thread watcher([&] {
      while (!control.IsStopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    static int passes = 0;
    PerPassCallbacks().push_back([] { ++passes; });
    ServiceRunState state;
    RunServiceLoop(state, nullptr, false);
    std::printf("passes=%d\n", passes);
    const std::int64_t ended = std::chrono::steady_clock::now().time_since_epoch().count();
    watcher.join();
    std::printf("stop=%d\n", control.GetStopReason());
    std::printf("afterSignal=%lld\n", static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::duration(ended - stoppedAt))
            .count()));
  } else if (step == "commands") {
    ASSERT_TRUE(InitializeSitesAndSettings());
    RelaySelectionTriggers::Instance().SetUnregistered(!Env("AGENT_SITE_UNREGISTERED").empty());
    const std::uint32_t version = ActionSiteOwner::Get()->currentVersion;
    auto make = [](std::uint32_t code, std::uint32_t first) {
      ControlCommand command;
      command.code = code;
      command.first = first;
      return command;
    };
    const ControlCommand commands[] = {make(2, version + 1), make(2, version),       make(4, version),
                                       make(9, 5),           make(13, 1),           make(16, 5),
                                       make(7, 0)};
    CommandSwitch commandSwitch;
    std::string deferred;
    for (const ControlCommand& command : commands) {
      commandSwitch.Run(command);
      deferred += std::to_string(commandSwitch.Deferred()) + ",";
    }
    deferred.pop_back();
    std::printf("deferred=%s\n", deferred.c_str());
    PolledCommands::Instance().RequestRegister(3);
    PolledCommands::Instance().RequestResendReport(1, 2, 3);
    std::string queued;
    for (int pass = 0; pass < 3; ++pass) queued += std::to_string(CommandSwitch::TakeNext().code) + ",";
    queued.pop_back();
    std::printf("queued=%s\n", queued.c_str());
  } else if (step == "operators") {
    std::string names;
    for (const std::string& name : AllowedQueryOperators()) names += name + ",";
    std::printf("operators=%s\n", names.c_str());
  } else if (step == "queryconfig") {
    const auto configuration = BuildQueryManagerConfiguration("http://127.0.0.1:1/relay", "http://127.0.0.1:1/post");
    std::string names;
    for (const std::string& name : configuration.allowedOperators) names += name + ",";
    std::printf("operators=%s\n", names.c_str());
    std::printf("relay=%s\npost=%s\n", configuration.relayUrl.c_str(), configuration.reportPostUrl.c_str());
    std::printf("limits=%u,%u,%u,%u,%u\n", configuration.limits.sleepTime, configuration.limits.workTime,
                configuration.limits.interruptSeconds, configuration.limits.masterOperatorMaxQueryTime,
                configuration.limits.otherOperatorMaxQueryTime);
    std::printf("encryption=%d\n", static_cast<int>(configuration.reportEncryption));
    std::printf("trusted=%zu\n", configuration.questionTrust ? configuration.questionTrust->VerifiedSignerCount() : 0);
    std::printf("storage=%d\n", configuration.storageFolder == StorageLocations::RequireStorageLocation() ? 1 : 0);
    // Made paused as at start-up; the configuration lets it go on.
    StartQueryManager();
    std::printf("pausedBefore=%d\n", FastEvaluationManager::Instance().IsPaused() ? 1 : 0);
    ConfigureQueryManager(configuration.relayUrl, configuration.reportPostUrl);
    std::printf("pausedAfter=%d\n", FastEvaluationManager::Instance().IsPaused() ? 1 : 0);
    PauseQueryManager(30);
    std::printf("pausedAgain=%d\n", FastEvaluationManager::Instance().IsPaused() ? 1 : 0);
    StopQueryManager();
    std::printf("exists=%d\n", FastEvaluationManager::Exists() ? 1 : 0);
  } else if (step == "headers") {
    UpgradeSettingsFileHeaders();
  } else if (step == "values") {
    UpgradeClientSettingValues();
  }
  std::fflush(stdout);
}

}  // namespace
