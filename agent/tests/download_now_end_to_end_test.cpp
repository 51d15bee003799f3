// "download now" in the real agent: the file is fetched from an origin on 127.0.0.2 (not one of
// the loopback names, which the agent never sends through a proxy), through the proxy of the
// agent's settings with its credentials, or direct without one; a stop while the transfer is
// under way ends the action once, with nothing fetched or run a second time; and an https
// origin is trusted only through the download certificates, while the relay keeps its own trust.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

// The origin and its log; the proxy only for the fixtures that start it.
class DownloadNowOrigin : public AgentEndToEndBase {
 protected:
  explicit DownloadNowOrigin(const TestPeer::FakeRelayOptions& options) : AgentEndToEndBase(options) {}

  // The origin answering every path with `response` (raw HTTP), then `then` ("keep", "hang");
  // `extra` arguments follow (a certificate and key make it an https origin).
  void StartOrigin(const std::string& response, const std::string& then, const std::vector<std::string>& extra = {}) {
    CoreTests::WriteFile(root.Path() + "/origin.json",
                         "{\"routes\": {}, \"default\": {\"raw\": " + Json(response) + ", \"then\": \"" + then + "\"}}");
    std::vector<std::string> arguments{"origin", "--script", root.Path() + "/origin.json", "--log", OriginLog()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    origin = std::make_unique<TestPeer::HttpPeerProcess>(arguments);
    ASSERT_TRUE(origin->Ready());
  }
  std::string OriginUrl(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.2:" + std::to_string(origin->Port()) + path;
  }
  std::string OriginLog() const { return root.Path() + "/origin.log"; }
  // The origin's log lines of requests for `path`.
  std::vector<std::string> OriginRequests(const std::string& path) const {
    std::vector<std::string> lines;
    const std::string log = ReadFile(OriginLog());
    for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
      end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(at, end - at);
      if (line.find("\"path\": \"" + path + "\"") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  static std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '\r') out += "\\r";
      else if (c == '\n') out += "\\n";
      else if (c == '"' || c == '\\') out += std::string("\\") + c;
      else out += c;
    }
    return out + "\"";
  }
  static std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::unique_ptr<TestPeer::HttpPeerProcess> origin;
};

class DownloadNowEndToEnd : public DownloadNowOrigin {
 protected:
  DownloadNowEndToEnd() : DownloadNowOrigin(CurrentRelayOptions()) {}

  void SetUp() override {
    AgentEndToEndBase::SetUp();
    if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    proxy = std::make_unique<AgentProxy>();
    ASSERT_TRUE(proxy->Ready());
  }
  void UseTheProxy() { AddDefaultSettings(proxy->Settings()); }

  std::unique_ptr<AgentProxy> proxy;
};

struct RouteCase {
  const char* name;
  bool proxySet;
};
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class DownloadNowRoute : public DownloadNowEndToEnd, public ::testing::WithParamInterface<RouteCase> {};

// The file lands in the action's "__Download" folder, from where the action copies it, and the
// action succeeds. With the proxy set, the proxy's log has the request and the origin hears it
// from the proxy, which forwards only what carries the configured credentials; without one the
// proxy never sees it. Either way the request asks for the configured download rate.
TEST_P(DownloadNowRoute, TheFileComesThroughTheConfiguredProxyOrDirect) {
  const std::string r = root.Path();
  const std::string body = std::string("fetched ") + GetParam().name + "\n";
  StartOrigin("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, "keep");
  if (GetParam().proxySet) UseTheProxy();
  AddDefaultSettings(SettingLine("_TVKClient_Download_LimitBytesPerSecond", "654321"));
  const std::string url = OriginUrl("/files/report.txt");
  const std::vector<ScriptAction> actions = {
      {61, "download now " + url + "\r\ncopy __Download/report.txt \"" + r + "/got\"", "",
       "not exists file \"" + r + "/got\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(90))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/got"), body) << root.LogText();
  EXPECT_NE(root.LogText().find("Command succeeded download now " + url + " (action:61)"), std::string::npos)
      << root.LogText();
  EXPECT_TRUE(ReportedAfter(0, 61, ":s=Executed:")) << LastResultLine(Reports(), 61);

  const std::vector<std::string> requests = OriginRequests("/files/report.txt");
  ASSERT_EQ(requests.size(), 1u) << ReadFile(OriginLog());
  // tinyproxy names itself in the Via header it adds, and writes the header it passes on with a
  // blank after the colon.
  EXPECT_EQ(requests[0].find("tinyproxy") != std::string::npos, GetParam().proxySet) << requests[0];
  EXPECT_NE(requests[0].find(std::string("x-tvk-download-bytespersecond:") + (GetParam().proxySet ? " " : "") +
                             "654321\\r\\n"),
            std::string::npos)
      << requests[0];
  EXPECT_EQ(proxy->LogText().find("GET " + url + " HTTP/") != std::string::npos, GetParam().proxySet)
      << proxy->LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, DownloadNowRoute,
                         ::testing::Values(RouteCase{"ThroughTheProxy", true}, RouteCase{"Direct", false}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

class DownloadNowStop : public DownloadNowEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// Stopped while the origin holds the body back, through the proxy: the action ends once, the
// next start does not fetch the file again, and the line after the download never runs.
TEST_P(DownloadNowStop, AStopDuringTheTransferEndsTheActionOnce) {
  const std::string r = root.Path();
  StartOrigin("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nthe first bytes", "hang");
  UseTheProxy();
  const std::string url = OriginUrl("/files/slow.bin");
  const std::vector<ScriptAction> actions = {
      {62, "download now " + url + "\r\nwait /bin/sh -c \"echo ran >> " + r + "/runs62\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return !OriginRequests("/files/slow.bin").empty(); }, std::chrono::seconds(90)))
        << root.LogText();
    ASSERT_NE(proxy->LogText().find("GET " + url + " HTTP/"), std::string::npos) << proxy->LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  {
    // A stop request may end the action in its own life ("Canceled"), a kill leaves that to the
    // next start ("client restarted"); this life has gathered the site again either way.
    const std::size_t syncs = CountOf(root.LogText(), "Successful Synchronization");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] {
      const std::string log = root.LogText();
      return CountOf(log, "Successful Synchronization") > syncs && CountOf(log, "(action:62) ending action") >= 1;
    }, std::chrono::seconds(90))) << root.LogText();
    // The relay hears how it ended.
    EXPECT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 62).find(":s=Failed:") != std::string::npos; },
                          std::chrono::seconds(90)))
        << LastResultLine(Reports(), 62);
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
  }
  const std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, "(action:62) ending action"), 1u) << log;
  EXPECT_EQ(CountOf(log, "Command started - download now " + url), 1u) << log;
  EXPECT_EQ(OriginRequests("/files/slow.bin").size(), 1u) << ReadFile(OriginLog());
  EXPECT_FALSE(std::filesystem::exists(r + "/runs62"));
}

INSTANTIATE_TEST_SUITE_P(Signals, DownloadNowStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A relay whose one port takes TLS too, so that a URL on it may be https.
TestPeer::FakeRelayOptions TlsRelayOptions() {
  TestPeer::FakeRelayOptions options = CurrentRelayOptions();
  options.tlsOnHttp = true;
  return options;
}

// Where the file comes from and what the agent is told to trust.
enum class Source { Origin, Relay };
struct TrustCase {
  const char* name;
  Source source;
  // "path": "_TVKClient_Download_CaCertPath" names the file `certificate`; "folder":
  // "_TVKClient_Download_CaCertDirectory" names a folder holding it; "" neither.
  const char* given;
  const char* certificate;  // "ca.pem" (the origin's signer) or "other.pem"
  bool untrustedSites;
  bool arrives;
  // The origin's own certificate: "server" (for 127.0.0.2) or "elsewhere" (the same signer's
  // for 127.0.0.3).
  const char* served = "server";
  // Refused: the check's words for why, which the action's line names.
  const char* refusal = "";
};
void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

class DownloadNowTrust : public DownloadNowOrigin, public ::testing::WithParamInterface<TrustCase> {
 protected:
  DownloadNowTrust() : DownloadNowOrigin(TlsRelayOptions()) {}

  // A certificate authority, a server certificate it signed for 127.0.0.2, and an authority
  // that signed nothing here.
  void MakeCertificates() {
    std::filesystem::create_directories(Certs());
    TestPeer::Run("cd '" + Certs() +
                  "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=origin-ca -keyout ca.key -out "
                  "ca.pem 2>/dev/null && openssl req -newkey rsa:2048 -nodes -subj /CN=origin -keyout server.key -out "
                  "server.csr 2>/dev/null && printf 'subjectAltName=IP:127.0.0.2\\n' > ext && openssl x509 -req -in "
                  "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext -out server.pem "
                  "2>/dev/null && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=other-ca -keyout "
                  "other.key -out other.pem 2>/dev/null && printf 'subjectAltName=IP:127.0.0.3\\n' > ext3 && "
                  "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext3 "
                  "-out elsewhere.pem 2>/dev/null");
  }
  std::string Certs() const { return root.Path() + "/certs"; }
  // Every regular file of that name under the agent's storage folder.
  std::vector<std::string> StoredFilesNamed(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.StorageFolder()))
      if (entry.is_regular_file() && entry.path().filename() == name) found.push_back(entry.path().string());
    return found;
  }
};

// An https "download now" from a server outside the deployment trusts its certificate only
// through the download certificates (the given file or folder) or with untrusted sites allowed:
// otherwise the handshake is refused before any request, the action fails and nothing is left
// in its "__Download" folder. One from the relay's own port over https keeps the relay's trust
// and needs none of them.
TEST_P(DownloadNowTrust, AnOutsideServerIsTrustedOnlyThroughTheDownloadCertificates) {
  const TrustCase& c = GetParam();
  const std::string r = root.Path();
  MakeCertificates();
  ASSERT_TRUE(std::filesystem::exists(Certs() + "/server.pem") && std::filesystem::exists(Certs() + "/other.pem") &&
              std::filesystem::exists(Certs() + "/elsewhere.pem"));
  const std::string body = std::string("fetched over tls ") + c.name + "\n";
  std::string url;
  std::vector<std::string> extra;
  if (c.source == Source::Origin) {
    StartOrigin(Ok(body), "keep",
                {"--cert", Certs() + "/" + c.served + ".pem", "--key", Certs() + "/server.key"});
    url = OriginUrl("/files/tls.txt", "https");
  } else {
    extra.push_back(PrefixRoute("/files/tls.txt", "", body));
    url = "https://127.0.0.1:" + std::to_string(relay.HttpPort()) + "/files/tls.txt";
  }
  if (std::string(c.given) == "path") {
    AddDefaultSettings(SettingLine("_TVKClient_Download_CaCertPath", Certs() + "/" + c.certificate));
  } else if (std::string(c.given) == "folder") {
    std::filesystem::create_directories(r + "/trusted");
    std::filesystem::copy_file(Certs() + "/" + c.certificate, r + "/trusted/" + c.certificate);
    AddDefaultSettings(SettingLine("_TVKClient_Download_CaCertDirectory", r + "/trusted"));
  }
  if (c.untrustedSites) AddDefaultSettings(SettingLine("_TVKClient_Download_UntrustedSites", "1"));
  const std::vector<ScriptAction> actions = {
      {63, "download now " + url + "\r\ncopy __Download/tls.txt \"" + r + "/got\"", "",
       "not exists file \"" + r + "/got\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), extra));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:63) ending action", std::chrono::seconds(90))) << root.LogText();
  const std::string log = root.LogText();
  if (c.arrives) {
    EXPECT_EQ(ReadFile(r + "/got"), body) << log;
    EXPECT_NE(log.find("Command succeeded download now " + url + " (action:63)"), std::string::npos) << log;
    EXPECT_TRUE(ReportedAfter(0, 63, ":s=Executed:")) << LastResultLine(Reports(), 63);
  } else {
    EXPECT_FALSE(std::filesystem::exists(r + "/got"));
    // The line names the certificate's failure, not a protocol the server lacks.
    EXPECT_NE(log.find("Command failed (Can't download file 'General transport failure.\nThe server's certificate "
                       "failed the download certificate check (" + std::string(c.refusal) + ")') download now " + url +
                       " (action:63)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(CountOf(log, "SSL protocol not supported"), 0u) << log;
    EXPECT_TRUE(ReportedAfter(0, 63, ":s=Failed:")) << LastResultLine(Reports(), 63);
    EXPECT_EQ(StoredFilesNamed("tls.txt"), std::vector<std::string>{});
  }
  if (c.source == Source::Origin) {
    // Refused in the handshake: the origin never hears the request.
    EXPECT_EQ(OriginRequests("/files/tls.txt").size(), c.arrives ? 1u : 0u) << ReadFile(OriginLog());
  } else {
    std::size_t overTls = 0;
    for (const std::string& line : relay.Requests())
      if (line.find("\"path\": \"/files/tls.txt\"") != std::string::npos &&
          line.find("\"kind\": \"tls\"") != std::string::npos)
        ++overTls;
    EXPECT_EQ(overTls, 1u);
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Trust, DownloadNowTrust,
    ::testing::Values(TrustCase{"CertificateNotInTheBundle", Source::Origin, "path", "other.pem", false, false,
                                "server", "unable to get local issuer certificate"},
                      TrustCase{"CertificateForAnotherAddress", Source::Origin, "path", "ca.pem", false, false,
                                "elsewhere", "IP address mismatch"},
                      TrustCase{"UntrustedSitesAllowedForAnotherAddress", Source::Origin, "path", "ca.pem", true,
                                true, "elsewhere"},
                      TrustCase{"CaGivenByCaCertPath", Source::Origin, "path", "ca.pem", false, true},
                      TrustCase{"CaInCaCertDirectory", Source::Origin, "folder", "ca.pem", false, true},
                      TrustCase{"UntrustedSitesAllowed", Source::Origin, "path", "other.pem", true, true},
                      TrustCase{"TheRelayOverHttps", Source::Relay, "", "", false, true}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

}  // namespace
