#include "agent/registration/relay_queries.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/proxy_settings.h"
#include "crypto/client/client_authentication.h"
#include "agent/registration/tests/registration_test_support.h"
#include "http/client/request_engine.h"
#include "testsupport/peer.h"

using namespace RegistrationTests;

namespace {

const std::string kCgi = "/cgi-bin/qxmastrel/clientregister.exe";

std::string Relay127() { return "127.0.0.1:" + std::to_string(Relay().HttpPort()); }

}  // namespace

class RelayQueries : public RelayTest {};

TEST_F(RelayQueries, GetRelayInfoAcceptsOnlyARelayWithControlForTheSameSite) {
  const std::string gather = "http://Server.Example:52311/cgi-bin/tvkgather.exe/actionsite";
  struct Case {
    std::string headers;
    bool answer;
    const char* line;
  } cases[] = {
      {"\"x-vantor-zozureva-status\": \"ok\", \"x-tarnel-site-gather-url\": \"" + gather + "\"", true,
       "GetRelayInfo: Valid Relay"},
      {"\"x-vantor-zozureva-status\": \"ok\", \"x-tarnel-site-gather-url\": "
       "\"HTTP://server.example:52311/CGI-BIN/tvkgather.exe/ACTIONSITE\"",
       true, "GetRelayInfo: Valid Relay"},
      {"\"x-vantor-zozureva-status\": \"ok\"", false, "GetRelayInfo: Old Relay without control - Not Supported"},
      {"\"x-vantor-zozureva-status\": \"ok\", \"x-tarnel-site-gather-url\": \"http://other/actionsite\"", false,
       "GetRelayInfo: Mismatched gather url"},
      {"\"x-tarnel-site-gather-url\": \"" + gather + "\"", false, "GetRelayInfo: GetURL failed"},
  };
  for (const Case& c : cases) {
    Relay().SetScript(Routes({Route(kCgi + "?RequestType=Version", 200, c.headers, "")}));
    EXPECT_EQ(GetRelayInfo(UText(Relay127()), URLInfo(UText(gather))), c.answer) << c.line;
    EXPECT_TRUE(Contains(log_.Take(), c.line)) << c.line;
    const std::vector<std::string> requests = NewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"kind\": \"http\""), std::string::npos);
    EXPECT_NE(requests[0].find("Vantor TVKClient"), std::string::npos) << requests[0];
  }
  // An empty relay asks nothing and logs nothing.
  EXPECT_FALSE(GetRelayInfo(UText(), URLInfo(UText(gather))));
  EXPECT_TRUE(NewRequests().empty());
  EXPECT_TRUE(log_.Take().empty());
}

TEST_F(RelayQueries, GetRelayInfoUsesTheGatherUrlsScheme) {
  Relay().SetScript(Routes({Route(kCgi + "?RequestType=Version", 200, "", "")}));
  const std::string relay = "127.0.0.1:" + std::to_string(Relay().TlsPort());
  EXPECT_FALSE(GetRelayInfo(UText(relay), URLInfo(UText("https://server/actionsite"))));
  EXPECT_TRUE(Contains(log_.Take(), "GetRelayInfo: checking 'https://" + relay + kCgi + "?RequestType=Version'"));
  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"kind\": \"tls\""), std::string::npos) << requests[0];
}

TEST_F(RelayQueries, GetIdOfRelayReadsDigitsIgnoringSpaces) {
  struct Case {
    const char* header;
    std::uint64_t id;
  } cases[] = {{" 12 345 ", 12345}, {"12a", 0}, {"18446744073709551615", 18446744073709551615u},
               {"18446744073709551616", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    const std::string headers =
        c.header ? std::string("\"x-vantor-zozureva-getcomputerid-result\": \"") + c.header + "\"" : "";
    Relay().SetScript(Routes({Route(kCgi + "?RequestType=GetComputerID", 200, headers, "")}));
    EXPECT_EQ(GetIdOfRelay(UText(Relay127()), URLInfo(UText("http://server/actionsite"))), c.id)
        << (c.header ? c.header : "none");
    EXPECT_TRUE(Contains(log_.Take(), c.header ? "GetIdOfRelay: id = " : "GetIdOfRelay: Missing computer id header"));
  }
  EXPECT_EQ(GetIdOfRelay(UText(), URLInfo(UText("http://server/actionsite"))), 0u);
  EXPECT_TRUE(Contains(log_.Take(), "GetIdOfRelay: Empty address"));
}

TEST_F(RelayQueries, IsDescendantAsksTheLoopbackRelayService) {
  const std::string path = kCgi + "?RequestType=IsDescendant&ComputerID=4242";
  struct Case {
    const char* header;
    bool answer;
    const char* line;
  } cases[] = {{"FALSE", false, "IsDescendant: returning false"},
               {"true", true, "IsDescendant: returning true"},
               {"yes", true, "IsDescendant: returning true"},
               {"0", true, "IsDescendant: returning true"},
               {nullptr, false, "IsDescendant: Missing descendant header"}};
  const std::string relayUrl = "http://relay.example:" + std::to_string(Relay().HttpPort()) + "/x";
  for (const Case& c : cases) {
    const std::string headers =
        c.header ? std::string("\"x-vantor-zozureva-isdescendant-result\": \"") + c.header + "\"" : "";
    Relay().SetScript(Routes({Route(path, 200, headers, "")}));
    EXPECT_EQ(IsDescendant(4242, URLInfo(UText(relayUrl))), c.answer) << c.line;
    const std::vector<std::string> lines = log_.Take();
    EXPECT_TRUE(Contains(lines, c.line)) << c.line;
    EXPECT_TRUE(Contains(lines, "IsDescendant: checking '" + HttpBase() + path + "'"));
    EXPECT_EQ(NewRequests().size(), 1u);
  }
  // Without a port the question goes to the loopback address without one.
  EXPECT_FALSE(IsDescendant(4242, URLInfo(UText("http://relay.example/x"))));
  EXPECT_TRUE(Contains(log_.Take(), "IsDescendant: checking 'http://127.0.0.1" + path + "'"));
}

namespace {

// A certificate of openssl's making, as the idle bundle of the query settings.
X509* MadeCertificate() {
  const std::string pem = TestPeer::Run(
      "d=$(mktemp -d) && openssl req -x509 -newkey rsa:2048 -nodes -keyout $d/k -out $d/c -days 1 "
      "-subj /CN=idle 2>/dev/null && cat $d/c && rm -rf $d");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return certificate;
}

std::string Der(X509* certificate) {
  unsigned char* bytes = nullptr;
  const int length = i2d_X509(certificate, &bytes);
  std::string der(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length > 0 ? length : 0));
  OPENSSL_free(bytes);
  return der;
}

}  // namespace

TEST_F(RelayQueries, SslBackOffRetriesOnceAndRestoresTheBundle) {
  X509* idle = MadeCertificate();
  ASSERT_NE(idle, nullptr);
  const std::string before = Der(idle);
  RelayQuerySettings().certificates.SetCACertificate(idle);
  const std::string relay = "127.0.0.1:" + std::to_string(Relay().ClearTextTlsPort());
  struct Case {
    const char* forceHttps;
    std::size_t connections;
    bool backOff;
  } cases[] = {{"0", 2, true}, {"1", 1, false}};
  for (const Case& c : cases) {
    CoreTests::UseClientSettings({{"_TVKClient_Comm_ForceHttpsOnRelay", c.forceHttps}});
    EXPECT_FALSE(GetRelayInfo(UText(relay), URLInfo(UText("https://server/actionsite"))));
    const std::vector<std::string> lines = log_.Take();
    EXPECT_EQ(Contains(lines, "GetRelayInfo: backing off from SSL, attempting in clear text"), c.backOff);
    EXPECT_TRUE(Contains(lines, "GetRelayInfo: GetURL failed"));
    EXPECT_EQ(NewRequests().size(), c.connections) << c.forceHttps;
    ASSERT_NE(RelayQuerySettings().certificates.caCertificate, nullptr);
    EXPECT_EQ(Der(RelayQuerySettings().certificates.caCertificate), before);
    EXPECT_EQ(RelayQuerySettings().certificates.clientKey, nullptr);
  }
  RelayQuerySettings().certificates.Release();
}

TEST_F(RelayQueries, DownloadsAvailableWantsExactlyOneByte) {
  struct Case {
    int status;
    std::string body;
    bool answer;
    std::uint32_t code;
    const char* line;
  } cases[] = {
      {200, "", false, 5, "DownloadsAvailable: false (action id 77)"},
      {200, "1", true, 5, "DownloadsAvailable: true (action id 77)"},
      {200, "11", false, 5, "DownloadsAvailable: false (action id 77)"},
      {507, "x", false, 11,
       "DownloadsAvailable: false (action id 77); no space in the relay active downloads folder"},
  };
  const std::string base = HttpBase() + "/qxmirror/downloads";
  for (const Case& c : cases) {
    Relay().SetScript(Routes({Route("/qxmirror/downloads/77/0", c.status, "", c.body)}));
    std::uint32_t code = 5;
    EXPECT_EQ(DownloadsAvailable(77, UText(base), &code), c.answer) << c.line;
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(Contains(log_.Take(), c.line)) << c.line;
    EXPECT_EQ(NewRequests().size(), 1u);
  }
  // Nothing is left in the storage folder.
  for (const auto& entry : std::filesystem::directory_iterator(CoreTests::StorageFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("__itc", 0), std::string::npos) << entry.path();
  EXPECT_FALSE(DownloadsAvailable(77, UText(), nullptr));
  EXPECT_TRUE(NewRequests().empty());
}

TEST_F(RelayQueries, NotifyActionExpirationIsTrueWheneverARelayIsKnown) {
  Relay().SetScript(Routes({Route("/qxmirror/downloads/55/expired", 200, "", "gone")}));
  EXPECT_TRUE(NotifyActionExpiration(55, UText(HttpBase() + "/qxmirror/downloads")));
  EXPECT_TRUE(Contains(log_.Take(), "NotifyActionExpiration: Notification sent for action id 55"));
  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"path\": \"/qxmirror/downloads/55/expired\""), std::string::npos);

  EXPECT_TRUE(NotifyActionExpiration(56, UText(HttpBase() + "/qxmirror/downloads")));
  EXPECT_TRUE(Contains(log_.Take(), "NotifyActionExpiration: Transport failed for URL '" + HttpBase() +
                                        "/qxmirror/downloads/56/expired' ; error: '"));
  EXPECT_FALSE(NotifyActionExpiration(57, UText()));
}

// A relay that accepts and never answers is cut by the transfer's watchdog: the query fails
// and, since the transfer did end, the agent is not asked to stop.
TEST_F(RelayQueries, SilentRelayFailsTheQueryWithoutStoppingTheAgent) {
  const auto tick = TransferTick();
  SetTransferTick(std::chrono::milliseconds(1));
  const std::string relay = "127.0.0.1:" + std::to_string(Relay().HungPort());
  EXPECT_FALSE(GetRelayInfo(UText(relay), URLInfo(UText("http://server/actionsite"))));
  SetTransferTick(tick);
  EXPECT_TRUE(Contains(log_.Take(), "GetRelayInfo: GetURL failed"));
  EXPECT_FALSE(ControlManager::Instance().IsStopping());
}

TEST_F(RelayQueries, TheClientCertificateIsLentToTheRequestOnly) {
  X509* certificate = nullptr;
  EVP_PKEY* key = MadeKeyAndCertificate(certificate);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(certificate, nullptr);
  InstallClientAuthenticationMaterial(key, certificate, nullptr, nullptr);
  CoreTests::UseClientSettings({{"_TVKClient_Comm_ForceHttpsOnRelay", "1"}});
  Relay().SetScript(Routes({Route(kCgi + "?RequestType=Version", 200, "\"x-vantor-zozureva-status\": \"ok\"", "")}));
  const std::string relay = "127.0.0.1:" + std::to_string(Relay().TlsPort());
  GetRelayInfo(UText(relay), URLInfo(UText("https://server/actionsite")));
  const std::vector<std::string> requests = NewRequests();
  ASSERT_EQ(requests.size(), 1u) << log_.Take().size();
  std::string hex;
  for (const unsigned char byte : Der(certificate)) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  EXPECT_NE(requests[0].find("\"clientCert\": \"" + hex + "\""), std::string::npos) << requests[0].substr(0, 300);
  EXPECT_EQ(RelayQuerySettings().certificates.clientCertificate, nullptr);
  EVP_PKEY_free(key);
  X509_free(certificate);
  InstallClientAuthenticationMaterial(nullptr, nullptr, nullptr, nullptr);
}

// The questions go the way the last registration went, whatever proxy the settings name: its
// stored proxy, or none after a direct registration; and at the masthead's TLS version step.
TEST_F(RelayQueries, TheSettingsTakeTheProxyOfTheLastRegistrationAndTheMastheadsTlsStep) {
  CoreTests::UseClientSettings(
      {{"_TVKClient_Comm_ProxyServer", "manual.example"}, {"_TVKClient_Comm_ProxyPort", "8080"}});
  ProxySettings::Refresh();
  ASSERT_EQ(ProxySettings::GetServer(), "manual.example");
  ClientSettings::GetSharedValues().mastheadConnectionValue = 1;
  AutoProxy::StoreServer(UText("detected.example"), 3128);
  ConfigureRelayQuerySettings();
  EXPECT_EQ(RelayQuerySettings().proxyHost.AsUText().ToStdString(), "detected.example");
  EXPECT_EQ(RelayQuerySettings().proxyPort, 3128);
  EXPECT_EQ(RelayQuerySettings().tlsVersionStep, 1);

  AutoProxy::StoreServer(UText(), 0);
  ClientSettings::GetSharedValues().mastheadConnectionValue = 0;
  ConfigureRelayQuerySettings();
  EXPECT_FALSE(RelayQuerySettings().UsesProxy());
  EXPECT_EQ(RelayQuerySettings().proxyPort, 0);
  EXPECT_EQ(RelayQuerySettings().tlsVersionStep, 0);
  CoreTests::UseClientSettings({});
  ProxySettings::Refresh();
}
