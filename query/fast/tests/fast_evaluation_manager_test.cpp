// The query manager end to end: notifications on the query message queue, queries fetched
// from a scriptable relay on 127.0.0.1 (signed by operators of the test deployment), evaluated
// by the built evalq child and reported back to the relay; the log lines tell each outcome.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/exceptions/exception_pl.h"
#include "query/fast/fast_evaluation_manager.h"
#include "query/fast/tests/operator_authority.h"
#include "query/tests/child_worker_driver.h"
#include "query/tests/test_storage.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"
#include "uichannel/messages/ui_data.h"

using FastQueryTest::OperatorAuthority;

namespace {

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "\"";
}

std::string Response(const std::string& status, const std::string& body) {
  std::string head = "HTTP/1.1 200 OK\r\n";
  if (!status.empty()) head += "x-vantor-zozureva-status: " + status + "\r\n";
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string SignedQuery(std::uint32_t id, const std::string& extraHeaders, const std::vector<std::string>& questions) {
  static const bool issued = [] {
    OperatorAuthority::Instance().Issue("alice", "alice");
    return true;
  }();
  (void)issued;
  std::string content = "Content-Type: multipart/digest; boundary=\"qq\"\r\nQuery-Issuer-Name: alice\r\nQuery-Id: " +
                        std::to_string(id) + "\r\n" + extraHeaders + "\r\n";
  for (const std::string& question : questions)
    content += "--qq\r\nContent-Type: application/x-vantor-zozureva-property-reference\r\n\r\n" + question + "\r\n";
  content += "--qq--\r\n";
  return OperatorAuthority::Sign(content, "alice", {"authority", "registrar384"});
}

class QueryManagerTest : public ::testing::Test {
 protected:
  // The agent reaps its ended children from SIGCHLD; installed once the test's own helper
  // programs (openssl, the relay) have been started and waited for.
  void ReapChildren() {
    struct sigaction action = {};
    action.sa_handler = ChildWorkerTest::ReapExitedChildren;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &action, &previous_);
    reaping_ = true;
  }
  void SetUp() override {
    char name[] = "/tmp/tvk_querymanager_XXXXXX";
    root_ = ::mkdtemp(name) ? name : "";
    std::filesystem::create_directories(root_ + "/var/opt/TVKClient");
  }
  void TearDown() override {
    FastEvaluationManager::Shutdown();
    std::filesystem::remove_all(root_);
    if (reaping_) sigaction(SIGCHLD, &previous_, nullptr);
  }

  // Waits until the log holds `line` (seconds, polled); every line seen is kept.
  bool WaitForLine(const std::string& line) { return WaitForLineWithin(line, std::chrono::seconds(60)); }
  bool WaitForLineWithin(const std::string& line, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      UIDataHolder message;
      while (log_.Pop(message)) lines_.push_back(std::string(static_cast<UILogData&>(*message).text.AsUText().View()));
      if (std::find(lines_.begin(), lines_.end(), line) != lines_.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool WaitForPrefix(const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      WaitForLineWithin(std::string(), std::chrono::milliseconds(50));
      for (const std::string& line : lines_)
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // The manager, its children the real evalq on this root.
  FastEvaluationManager& StartWithQueryChild() {
    ReapChildren();
    FastEvaluationManager& manager = FastEvaluationManager::Start(log_, "", true);
    manager.SetChildLauncher("/usr/bin/env",
                             {"TVK_ROOT=" + root_, std::string(TVK_BINARY_DIR) + "/bin/evalq", "-qc"});
    return manager;
  }
  // A configuration for the relay at `base`: plain reports, questions the masthead trusts.
  FastEvaluationManager::Configuration ConfigurationFor(const std::string& base) const {
    FastEvaluationManager::Configuration configuration;
    configuration.relayUrl = base;
    configuration.reportPostUrl = base + "cgi-bin/PostResults.exe";
    // The agent's storage folder, where the fetched message and the report are kept.
    configuration.storageFolder = FileLocation(TestStorage().Path());
    configuration.reportEncryption = ReportEncryption::Neither;
    configuration.questionTrust = std::shared_ptr<const PKCS7MessageSet>(&OperatorAuthority::Instance().MastheadTrust(),
                                                                         [](const PKCS7MessageSet*) {});
    return configuration;
  }
  static void Notify(std::uint32_t queryId, std::uint32_t operatorId = 0) {
    UIDataHolder command = std::make_unique<UICommandData>(23, queryId, operatorId);
    QueryMessageQueue::Instance().Push(command);
  }

  std::string root_;
  UIMessageQueue log_;
  std::vector<std::string> lines_;

 private:
  struct sigaction previous_;
  bool reaping_ = false;
};

TEST_F(QueryManagerTest, StartsOnce) {
  EXPECT_THROW(FastEvaluationManager::Instance(), ExceptionPL);
  FastEvaluationManager& manager = FastEvaluationManager::Start(log_, "", true, "/bin/false");
  EXPECT_TRUE(FastEvaluationManager::Exists());
  try {
    FastEvaluationManager::Start(log_, "", true);
    ADD_FAILURE() << "started twice";
  } catch (const ExceptionPL& failure) {
    EXPECT_EQ(std::string(failure.GetMessage().View()), "QueryManager already initialized");
  }
  EXPECT_EQ(&FastEvaluationManager::Instance(), &manager);
}

TEST_F(QueryManagerTest, NotificationsToOutcomes) {
  // Routes by request path; the post of query 6 is refused.
  std::string script = "{\"routes\": {";
  const auto routes = [&](const std::string& path, const std::vector<std::string>& answers) {
    if (script.back() != '{') script += ", ";
    script += Json(path) + ": [";
    for (std::size_t i = 0; i < answers.size(); ++i) script += (i ? ", " : "") + std::string("{\"raw\": ") + Json(answers[i]) + "}";
    script += "]";
  };
  const auto route = [&](const std::string& path, const std::string& raw) { routes(path, {raw}); };
  const std::string query = "/retrieve-query-content?query-id=";
  route(query + "1", Response("1", SignedQuery(1, "Query-Issuer-IsMO: 1\r\n", {"1 + 1", "(1", "(1; 2)"})));
  route(query + "2", Response("0", ""));
  route(query + "3", Response("1", SignedQuery(3, "Query-Issuer-IsMO: 1\r\nX-Applicable-When: false\r\n", {"1"})));
  route(query + "4", Response("1", SignedQuery(4, "Query-Issuer-IsMO: 0\r\n", {"1"})));
  route(query + "5", Response("1", SignedQuery(5, "Query-Issuer-IsMO: 1\r\n", {"\"x\""})));
  route(query + "6", Response("1", SignedQuery(6, "Query-Issuer-IsMO: 1\r\n", {"\"y\""})));
  route(query + "7", Response("1", SignedQuery(7, "Query-Issuer-IsMO: 1\r\nX-Applicable-When: (1\r\n", {"1"})));
  route(query + "8", Response("", SignedQuery(8, "Query-Issuer-IsMO: 1\r\n", {"1"})));
  route(query + "9", Response("1", SignedQuery(9, "Query-Issuer-IsMO: 1\r\nQuery-Context-IsLC: 1\r\n", {"1"})));
  route(query + "10", Response("1", SignedQuery(10, "Query-Issuer-IsMO: 1\r\n", {"10"})));
  // A message past any genuine size: refused while it is read, not kept on disk.
  route(query + "11", Response("1", SignedQuery(11, "Query-Issuer-IsMO: 1\r\n", {"1"}) + std::string(5 << 20, ' ')));
  // The posts of queries 1 and 5 are accepted, the one of 6 refused, later ones accepted.
  routes("/cgi-bin/PostResults.exe", {Response("1", ""), Response("1", ""), Response("0", ""), Response("1", "")});
  script += "}}";
  const std::string scriptFile = root_ + "/relay.json";
  std::ofstream(scriptFile) << script;
  TestPeer::HttpPeerProcess relay({"origin", "--script", scriptFile, "--log", root_ + "/relay.log", "--host", "127.0.0.1"});
  ASSERT_GT(relay.Port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(relay.Port()) + "/";

  FastEvaluationManager& manager = StartWithQueryChild();
  FastEvaluationManager::Configuration configuration = ConfigurationFor(base);
  configuration.carbonCopyFolder = FileLocation(root_ + "/cc");
  configuration.allowedOperators = {"__op_3"};
  manager.Configure(configuration);
  manager.RequestResume(30);

  struct Step {
    std::uint32_t id, operatorId;
    std::string line;
  };
  const Step steps[] = {
      {1, 0, "Query with id 1 completed the processing, but an error occurred"},
      {1, 0, "Skipping processing query id 1"},
      {2, 0, "Unable to retrieve query with id 2"},
      {11, 0, "Unable to retrieve query with id 11"},
      {3, 3, "Query with id 3 is not applicable"},
      {4, 0, "Query with id 4 not executed because the issuer is not a Master Operator or he has no management rights"},
      {5, 7, "Query with id 5 not executed because __op_7 is not a Master Operator or he has no management rights"},
      {5, 0, "Successfully completed processing query with id 5"},
      {6, 0, "Query with id 6 completed the processing, but the report has not been sent"},
      {7, 0, "Query with id 7 is not applicable because of an error in the applicability relevance"},
      // Queued for the client context: no outcome line.
      {9, 0, "Starting processing query id 9"},
  };
  for (const Step& step : steps) {
    Notify(step.id, step.operatorId);
    EXPECT_TRUE(WaitForLine(step.line)) << step.line;
  }
  // A relay answer without the status header fails the message.
  Notify(8);
  EXPECT_TRUE(WaitForLine("Starting processing query id 8"));
  EXPECT_TRUE(WaitForPrefix("Failure processing a message: "));
  EXPECT_FALSE(std::ifstream(TestStorage().Path() + "/__query.tmp").good()) << "the message that failed is not left behind";

  // A paused manager leaves the notification queued until it is resumed.
  manager.RequestPause(30);
  Notify(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(WaitForLineWithin("Starting processing query id 10", std::chrono::milliseconds(200)));
  manager.RequestResume(30);
  EXPECT_TRUE(WaitForLine("Successfully completed processing query with id 10"));

  // Another kind of message is only noted.
  UIDataHolder other = std::make_unique<UILogData>(UText("x"), false);
  QueryMessageQueue::Instance().Push(other);
  EXPECT_TRUE(WaitForLine("The Query thread received an unexpected notification"));

  // What the relay received for query 1 is its clear-text copy.
  const std::string copy = [&] {
    std::ifstream in(root_ + "/cc/00000001_fe.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(copy.find("TarnelContext: 1\r\n\r\n1i: string\r\n1: 2\r\n2e: This expression could not be parsed.\r\n"
                      "3m: \r\n3i: string\r\n3m: 1\r\n3m: 2\r\n===\r\n"),
            std::string::npos)
      << copy;
  EXPECT_FALSE(std::ifstream(TestStorage().Path() + "/__fasteval_report").good());
  EXPECT_FALSE(std::ifstream(TestStorage().Path() + "/__query.tmp").good());
  EXPECT_EQ(manager.Busy(), 0);
}

// The relay is reached through the proxy of the configuration's connection, for the fetch of the
// query and for the post of its report alike.
TEST_F(QueryManagerTest, FetchAndReportGoThroughTheProxy) {
  if (!TestPeer::Available("tinyproxy")) GTEST_SKIP() << "tinyproxy is not installed";
  const std::string script = "{\"routes\": {" + Json("/retrieve-query-content?query-id=21") + ": [{\"raw\": " +
                             Json(Response("1", SignedQuery(21, "Query-Issuer-IsMO: 1\r\n", {"21"}))) + "}], " +
                             Json("/cgi-bin/PostResults.exe") + ": [{\"raw\": " + Json(Response("1", "")) + "}]}}";
  const std::string scriptFile = root_ + "/relay.json";
  std::ofstream(scriptFile) << script;
  const std::string relayLog = root_ + "/relay.log";
  TestPeer::HttpPeerProcess relay({"origin", "--script", scriptFile, "--log", relayLog});
  TestPeer::HttpPeerProcess proxy({"proxy", "--user", "user", "--password", "secret"});
  ASSERT_GT(relay.Port(), 0);
  ASSERT_TRUE(proxy.Ready());
  const std::string base = "http://127.0.0.2:" + std::to_string(relay.Port()) + "/";

  FastEvaluationManager& manager = StartWithQueryChild();
  FastEvaluationManager::Configuration configuration = ConfigurationFor(base);
  configuration.connection.proxyHost = UText("127.0.0.1");
  configuration.connection.proxyPort = static_cast<std::uint16_t>(proxy.Port());
  configuration.connection.proxyUser = UText("user");
  configuration.connection.proxyPassword = UText("secret");
  manager.Configure(configuration);
  manager.RequestResume(30);

  Notify(21);
  EXPECT_TRUE(WaitForLine("Successfully completed processing query with id 21"));
  std::ifstream in(relayLog);
  int requests = 0, proxied = 0;
  for (std::string line; std::getline(in, line);) {
    ++requests;
    if (line.find("tinyproxy") != std::string::npos) ++proxied;
  }
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(proxied, 2) << "every request names the proxy it came through";
}

}  // namespace
