/*
 * Changes stored settings, refreshes, and compares what the proxy and password classes hold with
 * the store and the log. Refresh takes the settings into process-wide state from which the getters
 * answer, so a changed setting shows only after the next refresh. Secrets pass through a test
 * protection whose prefixes decide whether decoding succeeds. The detected proxy has its own path:
 * StoreServer and Load set it, and TakeChanged reports a change once.
 */
#include "agent/core/proxy_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "agent/core/tests/core_test_support.h"
#include "settings/client_option_table.h"
#include "settings/protected_settings.h"
#include "settings/settings_roots.h"
#include "settings/setting_text_protection.h"

namespace {

using namespace CoreTests;

class ProxySettingsTest : public CoreTest {
 protected:
  // The tests install a protection that lives on their own stack, so the pointer must be dropped
  // before another test can use it.
  void TearDown() override { SettingTextProtection::Install(nullptr); }
};

// Stands in for the client encryption's protection of secret settings: "{p}" marks a
// protected text, and "{broken}" one that cannot be decoded.
class MarkedProtection : public SettingTextProtection {
 public:
  // Marked text passes unchanged, so protecting twice does not add a second mark: "secret" becomes
  // "{p}secret" and stays so. Any text that begins with "{" counts as marked, "{broken}" included.
  std::string Protect(UText plain) const override {
    const std::string text = plain.ToStdString();
    return text.rfind("{", 0) == 0 ? text : "{p}" + text;
  }
  std::string Decode(UText stored) const override {
    const std::string text = stored.ToStdString();
    // The text of this exception appears at the end of the expected log lines, so the two must be
    // changed together.
    if (text.rfind("{broken}", 0) == 0) throw std::runtime_error("undecodable setting");
    return text.rfind("{p}", 0) == 0 ? text.substr(3) : text;
  }
};

// The secret as the protected settings file holds it; the readable file names it empty.
void UseSecret(const char* name, const char* protectedName, const char* stored) {
  UseClientSettings({{name, "\"\""}});
  ASSERT_TRUE(ProtectedSettingsFiles::Process().WriteSettingValue(ProtectedSettingsFiles::kAgent, UText(protectedName),
                                                                  UText(stored)));
  EnsureClientOptionTables().InvalidateAll();
}

std::string GlobalText(const char* name) {
  bool exists = false;
  const std::string text = GlobalOptionsSection().GetText(UText(name), exists);
  return exists ? text : "<absent>";
}

}  // namespace

TEST_F(ProxySettingsTest, RefreshTellsWhetherTheManualProxyChanged) {
  // Takes in what earlier tests left behind. Its result depends on them and is not checked.
  ProxySettings::Refresh();
  EXPECT_FALSE(ProxySettings::Refresh()) << "nothing changed";
  UseClientSettings({{"_TVKClient_Comm_ProxyServer", "proxy.example"},
                     {"_TVKClient_Comm_ProxyPort", "8080"},
                     {"_TVKClient_Comm_ProxyUser", "agent"},
                     {"_TVKClient_Comm_IPCommunicationsMode", "Ipv6ThenIpv4"},
                     {"_TVKClient_Comm_ProxyAutoDetect", "1"}});
  EXPECT_TRUE(ProxySettings::Refresh());
  EXPECT_EQ(ProxySettings::GetServer(), "proxy.example");
  EXPECT_EQ(ProxySettings::GetPort(), 8080);
  EXPECT_EQ(ProxySettings::GetUser(), "agent");
  EXPECT_EQ(ProxySettings::GetIPCommunicationsMode(), IPv6ThenIPv4);
  EXPECT_TRUE(ProxySettings::GetAutoDetect());
  EXPECT_FALSE(ProxySettings::Refresh());

  EXPECT_EQ(ProxySettings::GetAuthMode(), 0);
  EXPECT_EQ(ProxySettings::GetExtraCredential(), "");
}

// A port past 65535 names no port: the manual proxy is taken as absent (logged once), and the
// stored setting is left as the user wrote it; a port in range brings the proxy back.
TEST_F(ProxySettingsTest, AnOutOfRangePortMeansNoProxy) {
  // The log line is tied to the port text: a second "70000" is silent, while "99999999999" right
  // after "65536" is logged again because the text differs. Port 0 is within the range, so the
  // server is kept with it.
  const struct Case {
    const char* port;
    const char* server;  // the proxy held
    std::uint16_t held;
    bool logged;
  } cases[] = {
      {"8080", "proxy.example", 8080, false}, {"70000", "", 0, true},     {"70000", "", 0, false},
      {"65535", "proxy.example", 65535, false}, {"65536", "", 0, true}, {"99999999999", "", 0, true},
      {"0", "proxy.example", 0, false},
  };
  // The log is not removed between cases, so each one is compared with the count the case before
  // it left.
  std::size_t logLines = 0;
  for (const Case& c : cases) {
    UseClientSettings({{"_TVKClient_Comm_ProxyServer", "proxy.example"}, {"_TVKClient_Comm_ProxyPort", c.port}});
    ProxySettings::Refresh();
    EXPECT_EQ(ProxySettings::GetServer(), c.server) << c.port;
    EXPECT_EQ(ProxySettings::GetPort(), c.held) << c.port;
    bool exists = false;
    EXPECT_EQ(ClientSettingsSection().GetText(UText("_TVKClient_Comm_ProxyPort"), exists), c.port) << "left as written";
    const std::vector<std::string> log = LogEntries(TodaysLogPath());
    if (c.logged) {
      ASSERT_EQ(log.size(), logLines + 1) << c.port;
      EXPECT_EQ(log.back(), std::string("Proxy port '") + c.port + "' is out of range (0 to 65535); no proxy is used");
    } else {
      EXPECT_EQ(log.size(), logLines) << c.port;
    }
    logLines = log.size();
  }
}

TEST_F(ProxySettingsTest, AnUndecodablePasswordIsLoggedOncePerRunOfFailures) {
  MarkedProtection protection;
  SettingTextProtection::Install(&protection);
  UseSecret("_TVKClient_Comm_ProxyPass", "TVKClient_Comm_ProxyPass", "{broken}x");
  // Three failed refreshes in a row count as one run and log one line. The successful read below
  // ends the run, so the failures after it log the second and last line.
  for (int i = 0; i < 3; ++i) ProxySettings::Refresh();
  UseSecret("_TVKClient_Comm_ProxyPass", "TVKClient_Comm_ProxyPass", "{p}secret");
  EXPECT_TRUE(ProxySettings::Refresh());
  EXPECT_EQ(ProxySettings::GetPassword(), "secret");
  UseSecret("_TVKClient_Comm_ProxyPass", "TVKClient_Comm_ProxyPass", "{broken}y");
  ProxySettings::Refresh();
  ProxySettings::Refresh();
  EXPECT_EQ(ProxySettings::GetPassword(), "secret") << "a failed read keeps the last password";

  const std::vector<std::string> expected(2, "Error reading proxy password setting: undecodable setting");
  EXPECT_EQ(LogEntries(TodaysLogPath()), expected);
  // The whole file is searched, not just its parsed entries.
  const std::string log = ReadFile(TodaysLogPath());
  EXPECT_EQ(log.find("secret"), std::string::npos) << "a password never reaches the log";
}

TEST_F(ProxySettingsTest, PasswordSettingsRefreshLogsOncePerRunOfFailures) {
  MarkedProtection protection;
  SettingTextProtection::Install(&protection);
  UseSecret("_TVKRelay_Diagnostics_Password", "TVKRelay_Diagnostics_Password", "{broken}");
  PasswordSettings::Refresh();
  PasswordSettings::Refresh();
  UseSecret("_TVKRelay_Diagnostics_Password", "TVKRelay_Diagnostics_Password", "{p}fine");
  PasswordSettings::Refresh();
  // The same damaged text as before, yet it is logged again: the successful refresh in between
  // starts a new run.
  UseSecret("_TVKRelay_Diagnostics_Password", "TVKRelay_Diagnostics_Password", "{broken}");
  PasswordSettings::Refresh();
  const std::vector<std::string> expected(2, "Refresh of password settings failed: undecodable setting");
  EXPECT_EQ(LogEntries(TodaysLogPath()), expected);
}

TEST_F(ProxySettingsTest, ADetectedProxyIsStoredOnlyWhenTheServerChanges) {
  // Empties the detected server and takes the flag, since both outlast a test and would distort
  // the first step.
  AutoProxy::StoreServer(UText(), 0);
  AutoProxy::TakeChanged();
  // Only the server decides, compared without regard to case. "proxy.example" with 8080 after
  // "Proxy.Example" with 3128 is no change, so even the new port is not stored. Going from a
  // server to none is a change and stores an empty server with port 0, while empty after empty
  // writes nothing.
  struct Step {
    const char* server;
    std::uint16_t port;
    bool changed;
    const char* storedServer;
    const char* storedPort;
  } steps[] = {
      {"", 3128, false, "<absent>", "<absent>"},
      {"Proxy.Example", 3128, true, "Proxy.Example", "3128"},
      {"proxy.example", 8080, false, "Proxy.Example", "3128"},
      {"other.example", 8080, true, "other.example", "8080"},
      {"", 0, true, "", "0"},
  };
  for (const Step& step : steps) {
    AutoProxy::StoreServer(UText(step.server), step.port);
    EXPECT_EQ(AutoProxy::TakeChanged(), step.changed) << step.server;
    EXPECT_FALSE(AutoProxy::TakeChanged()) << "taking clears the flag";
    EXPECT_EQ(GlobalText("AutoProxyServer"), step.storedServer) << step.server;
    EXPECT_EQ(GlobalText("AutoProxyPort"), step.storedPort) << step.server;
  }

  ASSERT_TRUE(GlobalOptionsSection().SetText(UText("AutoProxyServer"), UText("loaded.example")));
  // 70000 does not fit in 16 bits. Cut down it would become 4464, a valid but wrong port, so 0 is
  // expected instead.
  ASSERT_TRUE(GlobalOptionsSection().SetText(UText("AutoProxyPort"), UText("70000")));
  AutoProxy::Load();
  EXPECT_EQ(AutoProxy::GetServer(), "loaded.example");
  EXPECT_EQ(AutoProxy::GetPort(), 0) << "a stored port out of range loads as 0";
  // Loading what is already stored does not count as a change.
  EXPECT_FALSE(AutoProxy::TakeChanged());
}

TEST_F(ProxySettingsTest, TryDirectFlagsFollowTheSetting) {
  // The two flags exclude each other: 1 sets only `one`, and 2 sets only `aboveOne`.
  struct Case {
    const char* tryDirect;
    bool aboveOne, one;
  } cases[] = {{"0", false, false}, {"1", false, true}, {"2", true, false}};
  for (const Case& c : cases) {
    UseClientSettings({{"_TVKClient_Comm_ProxyAutoDetectTryDirect", c.tryDirect}, {"_TVKClient_Comm_ProxyAutoDetect", "1"}});
    ProxySettings::Refresh();
    // The lists must come back exactly as written; the "DIRECT" entry stays in the text whatever
    // the try-direct setting says.
    AutoProxy::WriteRawLists(UText("PROXY a:1; DIRECT"), UText("*.local"));
    std::string proxies, bypass;
    // Both start as the opposite of what is expected, so a flag that GetConfig leaves untouched
    // fails the test.
    bool aboveOne = !c.aboveOne, one = !c.one;
    EXPECT_TRUE(AutoProxy::GetConfig(proxies, bypass, aboveOne, one));
    EXPECT_EQ(aboveOne, c.aboveOne) << c.tryDirect;
    EXPECT_EQ(one, c.one) << c.tryDirect;
    EXPECT_EQ(proxies, "PROXY a:1; DIRECT");
    EXPECT_EQ(bypass, "*.local");
  }
}
