/*
 * Checks how the client settings turn the current server, relay, control server and IP mode into
 * the URLs used for registering, downloading, gathering and reporting. The parts are kept as
 * static state: a test sets them in order, calls a build method and compares the resulting text.
 * Some calls do more than build or set, as they also write relay settings or event log messages,
 * and these effects are checked too. At the end a range of built URLs is split both by the agent's
 * parser and by Python's, to confirm that the two agree.
 */
#include "agent/core/relay_urls.h"

#include <gtest/gtest.h>

#include "agent/core/client_state.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/tests/core_test_support.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/settings_roots.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

class RelayUrlsTest : public CoreTest {
 protected:
  // The settings are static and outlast a test, so each test starts from the same server and relay
  // and from an empty control server and empty masthead URLs.
  void SetUp() override {
    CoreTest::SetUp();
    // Opens the event log, as some of the tests look for messages in it.
    UseEventLog(4);
    ProxySettings::Refresh();
    ClientSettings::SetServerFromUrl(UText("http://server.example:52311/cgi-bin/x"));
    ClientSettings::SetControlServer(UText());
    ClientSettings::SetMastheadGatherUrl(UText());
    ClientSettings::SetMastheadReportUrl(UText());
    ClientSettings::SetCurrentRelay(false, UText("relay.example:52311"));
  }
};

std::string ClientText(const char* name) {
  // The placeholder stays if the read writes nothing, which tells an absent setting from one that
  // exists and is empty.
  std::string text = "<absent>";
  ClientSettings::ReadTextSetting(UText(name), text);
  return text;
}

// Each URL split by Python's urllib.parse and by the agent's parser, one line per URL:
// scheme, authority, path and query.
void ExpectPythonSplitsTheSame(const std::vector<std::string>& urls) {
  std::string input;
  for (const std::string& url : urls) input += url + "\n";
  // The URLs go through standard input, one per line, which spares them any shell quoting; a URL
  // must therefore hold no line break.
  const std::string python = TestPeer::RunWithStdin(
      "python3 -c \"import sys,urllib.parse\n"
      "for line in sys.stdin.read().splitlines():\n"
      "  u=urllib.parse.urlsplit(line)\n"
      "  print(u.scheme+'|'+u.netloc+'|'+u.path+'|'+u.query)\"",
      input);
  std::string ours;
  for (const std::string& url : urls) {
    // The agent's side asks whether a part is present before reading it and puts an empty text
    // otherwise, as urlsplit does.
    const ParsedURL parsed{UText(url)};
    const URLInfo& info = parsed.Info();
    ours += (info.HasScheme() ? info.Scheme().ToStdString() : "") + "|" +
            (info.HasAuthority() ? info.Authority().ToStdString() : "") + "|" +
            (info.HasPath() ? info.Path().ToStdString() : "") + "|" +
            (info.HasQuery() ? info.Query().ToStdString() : "") + "\n";
  }
  EXPECT_EQ(ours, python);
}

}  // namespace

// Building the registration URL also records the parent as control server and logs where the
// registration goes. A local root and a local relay are both reached on the loopback address, but
// the relay has a parent to record while the root has none, which leaves the setting empty.
TEST_F(RelayUrlsTest, RegistrationGoesToTheLocalRootTheLocalRelayOrTheParent) {
  struct Case {
    const char* name;
    // Puts the client in its place; the lambdas capture nothing and so convert to plain function
    // pointers.
    void (*place)();
    const char* url;
    const char* controlServer1;
    const char* message;
    // The first is true for a local relay and a local root alike, the second for a relay that is
    // not the root.
    bool localRelayOrRoot, localRelayOnly;
  } cases[] = {
      {"local root", [] { ClientSettings::UseLocalRoot(); },
       "http://127.0.0.1:52311/cgi-bin/qxmastrel/clientregister.exe", "", "Attempting to register via local root.",
       true, false},
      {"local relay", [] { ClientSettings::SetCurrentRelay(true, UText("relay.example:52311")); },
       "http://127.0.0.1:52311/cgi-bin/qxmastrel/clientregister.exe", "http://relay.example:52311",
       "Attempting to register via local relay to potential parent.", true, true},
      {"parent", [] { ClientSettings::SetCurrentRelay(false, UText("relay.example:52311")); },
       "http://relay.example:52311/cgi-bin/qxmastrel/clientregister.exe", "http://relay.example:52311",
       "Attempting to register with parent.", false, false},
  };
  for (const Case& c : cases) {
    UseEventLog(4);
    // Each call has to replace the place of the case before: after UseLocalRoot, naming a local
    // relay must end the root state, or localRelayOnly would stay false.
    c.place();
    const ParsedURL url = ClientSettings::BuildRegistrationUrl();
    EXPECT_EQ(url.Text(), c.url) << c.name;
    // Gives the URL built last, so it has to come after BuildRegistrationUrl.
    EXPECT_EQ(ClientSettings::GetRegistrationUrl(), c.url) << c.name;
    EXPECT_EQ(ClientText("__Relay_Control_Server1"), c.controlServer1) << c.name;
    EXPECT_EQ(ClientText("__Relay_Control_Server2"), "") << c.name;
    // Even the empty value for a local root is written with a date, not just left unset.
    EXPECT_NE(ClientSettings::SettingTimeStamp(UText("__Relay_Control_Server1")), kNoEffectiveDate) << c.name;
    const std::string events = ReadFile(EventLogPath());
    EXPECT_NE(events.find(c.message), std::string::npos) << c.name << events;
    EXPECT_EQ(ClientSettings::IsLocalRelayOrRoot(), c.localRelayOrRoot) << c.name;
    EXPECT_EQ(ClientSettings::IsLocalRelayOnly(), c.localRelayOnly) << c.name;
  }
}

TEST_F(RelayUrlsTest, TheLoopbackHostFollowsTheIPMode) {
  struct Case {
    const char* mode;
    const char* serverUrl;
    const char* download;
  } cases[] = {
      // A server URL without a port keeps the port text held before (52311 here).
      {"", "http://server.example/", "http://127.0.0.1:52311/qxmirror/downloads"},
      {"Ipv6ThenIpv4", "http://server.example/", "http://[::1]:52311/qxmirror/downloads"},
      {"OnlyIpv4", "https://server.example:8443/", "https://127.0.0.1:8443/qxmirror/downloads"},
      {"Ipv6ThenIpv4", "https://server.example:8443/", "https://[::1]:8443/qxmirror/downloads"},
  };
  // The order of the cases matters. The ones without a port rely on the 52311 left by the set-up;
  // placed after a case with 8443 they would keep that port.
  for (const Case& c : cases) {
    UseClientSettings({{"_TVKClient_Comm_IPCommunicationsMode", c.mode}});
    // The IP mode is taken up by the refresh, so it has to follow the change of settings and
    // precede the build.
    ProxySettings::Refresh();
    ClientSettings::SetServerFromUrl(UText(c.serverUrl));
    ClientSettings::SetCurrentRelay(true, UText("relay.example:52311"));
    EXPECT_EQ(ClientSettings::BuildRelayDownloadUrl().Text(), c.download) << c.mode;
  }
}

// Shows the order of precedence: a control server wins over the masthead URLs, and with neither
// the site's own URL is used as it is, its %20 not escaped a second time. Through a gather program
// the site URL is appended unescaped after "?url=".
TEST_F(RelayUrlsTest, ControlServerGatherAndReportUrls) {
  EXPECT_EQ(ClientSettings::BuildRelayGatherUrl(UText("http://sites.example/a%20b")).Text(),
            "http://sites.example/a%20b")
      << "neither a control server nor a masthead URL";
  ClientSettings::SetMastheadGatherUrl(UText("http://server.example:52311/cgi-bin/gather.exe"));
  EXPECT_EQ(ClientSettings::BuildRelayGatherUrl(UText("http://sites.example/s")).Text(),
            "http://server.example:52311/cgi-bin/gather.exe?url=http://sites.example/s");
  ClientSettings::SetMastheadReportUrl(UText("http://server.example:52311/cgi-bin/post.exe"));
  EXPECT_EQ(ClientSettings::BuildReportPostUrl().Text(), "http://server.example:52311/cgi-bin/post.exe");
  // Still without a control server, this falls back to the server, giving just scheme, host and
  // port.
  EXPECT_EQ(ClientSettings::BuildControlServerUrl().Text(), "http://server.example:52311");

  // The control server is kept with exactly one trailing slash, whether or not the given text has
  // one, while the URL built from it has none.
  ClientSettings::SetControlServer(UText("relay.example:52311/"));
  EXPECT_EQ(ClientSettings::GetControlServer(), "relay.example:52311/");
  ClientSettings::SetControlServer(UText("relay.example:52311"));
  EXPECT_EQ(ClientSettings::GetControlServer(), "relay.example:52311/");
  EXPECT_EQ(ClientSettings::BuildControlServerUrl().Text(), "http://relay.example:52311");
  // The masthead URLs are still set, so this shows that the control server takes precedence over
  // them.
  EXPECT_EQ(ClientSettings::BuildRelayGatherUrl(UText("http://sites.example/s")).Text(),
            "http://relay.example:52311/cgi-bin/qxmastrel/TVKGatherMirror.exe?url=http://sites.example/s");
  EXPECT_EQ(ClientSettings::BuildReportPostUrl().Text(),
            "http://relay.example:52311/cgi-bin/qxmastrel/PostResults.exe");
  EXPECT_NE(ReadFile(EventLogPath()).find("Relay Selection:  Setting control server relay.example:52311"),
            std::string::npos);
}

// Under manual selection the configured relay server belongs to the administrator and a new
// current relay leaves it alone. Under automatic selection the current relay overwrites the first
// server and empties the second.
TEST_F(RelayUrlsTest, RelayServersFollowTheRelayOnlyUnderAutomaticSelection) {
  ClientSettings::SetRelayServer1(UText("http://manual.example:52311/qxmirror/downloads"));
  ClientSettings::SetCurrentRelay(false, UText("other.example:52311"));
  EXPECT_EQ(ClientSettings::GetRelayServer1(), "http://manual.example:52311/qxmirror/downloads");

  UseClientSettings({{"__RelaySelect_Automatic", "1"}});
  const std::int64_t switched = 1700000000000000;
  // A date of its own for the switch makes it possible to see below that it is copied to the relay
  // server's setting.
  ASSERT_TRUE(ClientSettings::SetSettingTimeStamp(UText("__RelaySelect_Automatic"), switched));
  // Set to something first, so that the empty value afterwards proves it was cleared.
  ClientSettings::SetRelayServer2(UText("second"));
  ClientSettings::SetCurrentRelay(false, UText("auto.example:52311"));
  EXPECT_EQ(ClientSettings::GetRelayServer1(), "http://auto.example:52311/qxmirror/downloads");
  EXPECT_EQ(ClientSettings::GetRelayServer2(), "");
  EXPECT_EQ(ClientSettings::SettingTimeStamp(UText("__RelayServer1")), switched)
      << "the relay carries the date of the automatic switch";
  ClientSettings::SetFailoverRelay(UText("failover.example"));
  EXPECT_EQ(ClientSettings::GetFailoverRelay(), "failover.example");
}

TEST_F(RelayUrlsTest, TheThrottleGroupFallsBackToTheComputerId) {
  // The id is cached for the process once known; 0 when this test runs first.
  EXPECT_EQ(ClientSettings::GetThrottleGroup(), std::to_string(ClientSettings::GetComputerId()));
  // A configured group takes precedence over the computer id.
  UseClientSettings({{"_TVKClient_Download_ThrottleGroup", "lab"}});
  EXPECT_EQ(ClientSettings::GetThrottleGroup(), "lab");
}

// Gathers URLs of different shapes: with and without a path, with another URL inside the query,
// and with a bracketed IPv6 host. These are the places where two parsers are likeliest to part
// ways.
TEST_F(RelayUrlsTest, EveryBuiltUrlSplitsAsPythonSplitsIt) {
  std::vector<std::string> urls;
  ClientSettings::SetServerFromUrl(UText("https://server.example:52311/"));
  ClientSettings::SetCurrentRelay(false, UText("relay.example:52311"));
  urls.push_back(ClientSettings::BuildRelayRootUrl().Text());
  urls.push_back(ClientSettings::BuildRelayDownloadUrl().Text());
  urls.push_back(ClientSettings::BuildRelayFolderUrl(UText("10.0.0.7")).Text());
  urls.push_back(ClientSettings::BuildRegistrationUrl().Text());
  urls.push_back(ClientSettings::BuildControlServerUrl().Text());
  // From here on the gather and report URLs go through the control server, so the gather URL
  // carries a second "://" in its query.
  ClientSettings::SetControlServer(UText("relay.example:52311"));
  urls.push_back(ClientSettings::BuildRelayGatherUrl(UText("http://sites.example/actionsite")).Text());
  urls.push_back(ClientSettings::BuildReportPostUrl().Text());
  // Switches the loopback host to [::1] for the URLs built below.
  UseClientSettings({{"_TVKClient_Comm_IPCommunicationsMode", "Ipv6ThenIpv4"}});
  ProxySettings::Refresh();
  ClientSettings::SetCurrentRelay(true, UText("relay.example:52311"));
  urls.push_back(ClientSettings::BuildLocalDownloadRequestUrl().Text());
  urls.push_back(ClientSettings::BuildRegistrationUrl().Text());
  ClientSettings::UseLocalRoot();
  urls.push_back(ClientSettings::BuildRelayRootUrl().Text());
  ExpectPythonSplitsTheSame(urls);
  // Agreement between the parsers does not show that a URL is the intended one, so the last is
  // also checked as text. This relies on the local root's URL being added last.
  EXPECT_EQ(urls.back(), "https://[::1]:52311/");
}
