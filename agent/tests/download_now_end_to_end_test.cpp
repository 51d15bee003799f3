// "download now" in the real agent: the file is fetched from an origin on 127.0.0.2 (not one of
// the loopback names, which the agent never sends through a proxy), through the proxy of the
// agent's settings with its credentials, or direct without one; and a stop while the transfer is
// under way ends the action once, with nothing fetched or run a second time.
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

constexpr char kProxyUser[] = "agent";
constexpr char kProxyPassword[] = "pr0xy-s3cret";

class DownloadNowEndToEnd : public AgentEndToEndBase {
 protected:
  DownloadNowEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}

  void SetUp() override {
    AgentEndToEndBase::SetUp();
    if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
    proxy = std::make_unique<TestPeer::HttpPeerProcess>(std::vector<std::string>{
        "proxy", "--user", kProxyUser, "--password", kProxyPassword, "--log", proxyLog.Log()});
    ASSERT_TRUE(proxy->Ready());
  }
  // The origin answering every path with `response` (raw HTTP), then `then` ("keep", "hang").
  void StartOrigin(const std::string& response, const std::string& then) {
    CoreTests::WriteFile(root.Path() + "/origin.json",
                         "{\"routes\": {}, \"default\": {\"raw\": " + Json(response) + ", \"then\": \"" + then + "\"}}");
    origin = std::make_unique<TestPeer::HttpPeerProcess>(std::vector<std::string>{
        "origin", "--script", root.Path() + "/origin.json", "--log", OriginLog()});
    ASSERT_TRUE(origin->Ready());
  }
  std::string OriginUrl(const std::string& path) const {
    return "http://127.0.0.2:" + std::to_string(origin->Port()) + path;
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
  void UseTheProxy() {
    AddDefaultSettings(SettingLine("_TVKClient_Comm_ProxyServer", "127.0.0.1") +
                       SettingLine("_TVKClient_Comm_ProxyPort", std::to_string(proxy->Port())) +
                       SettingLine("_TVKClient_Comm_ProxyUser", kProxyUser) +
                       SettingLine("_TVKClient_Comm_ProxyPass", kProxyPassword));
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

  TestPeer::ProxyLogFolder proxyLog;
  std::unique_ptr<TestPeer::HttpPeerProcess> proxy;
  std::unique_ptr<TestPeer::HttpPeerProcess> origin;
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
  EXPECT_EQ(proxyLog.Text().find("GET " + url + " HTTP/") != std::string::npos, GetParam().proxySet)
      << proxyLog.Text();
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
    ASSERT_NE(proxyLog.Text().find("GET " + url + " HTTP/"), std::string::npos) << proxyLog.Text();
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

}  // namespace
