// The built evalq as the agent's query child: started by the agent's own ChildWorkerManager on
// a fixture root, asked query requests and read back in chunks; and driven byte by byte by a
// Python parent that breaks the protocol's frames and writes while a query runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_run.h"
#include "query/child_query_format.h"
#include "query/tests/child_worker_driver.h"
#include "testsupport/peer.h"

using namespace ChildWorker;
using ChildWorkerTest::WaitUntilGone;

namespace {

constexpr const char* kTimeUp = "E: The query running time exceeded the allowed time.\r\n";
// Runs far longer than any test waits.
constexpr const char* kEndless = "number of (integers in (1, 100000), integers in (1, 100000))";

// Processor time the process has used, in microseconds, from its /proc record.
std::int64_t ProcessorTimeOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::istringstream fields(record.substr(record.rfind(')') + 2));
  std::string field;
  std::int64_t user = 0, system = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) user = std::stoll(field);
    if (index == 15) {
      system = std::stoll(field);
      break;
    }
  }
  return (user + system) * 1000000 / ::sysconf(_SC_CLK_TCK);
}

// The built evalq under another name: the application-usage tests count the running programs
// named evalq, and a query child lives for seconds.
const std::string& QueryChildProgram() {
  static const TemporaryFolder folder;
  static const std::string program = [] {
    const std::string path = folder.Path() + "/query-child";
    std::error_code failed;
    std::filesystem::create_hard_link(EVALQ_PROGRAM, path, failed);
    if (failed) std::filesystem::copy_file(EVALQ_PROGRAM, path);
    return path;
  }();
  return program;
}

ChildQueryRequest Query(const std::string& text, std::uint32_t timeLimitSeconds = 30, std::string blacklist = "") {
  ChildQueryRequest request;
  request.query = text;
  request.workTimeMs = 10;
  request.sleepTimeMs = 0;
  request.interruptionIntervalSeconds = 60;
  request.timeLimitSeconds = timeLimitSeconds;
  request.blacklist = std::move(blacklist);
  return request;
}

class QueryChildTest : public ChildWorkerTest::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    std::filesystem::create_directories(root_ + "/var/opt/TVKClient");
    manager_.SetExecutablePath("/usr/bin/env");
    manager_.SetArguments({"TVK_ROOT=" + root_, QueryChildProgram(), "-qc"});
  }

  using ManagerTest::Ask;
  std::string Ask(const ChildQueryRequest& request, std::vector<std::size_t>* sizes = nullptr) {
    return Ask(request.Write(), sizes);
  }
  // Sends `signal` to the child `delay` from now.
  std::thread Later(std::chrono::milliseconds delay, int signal) {
    const pid_t pid = manager_.ProcessId();
    return std::thread([=] {
      std::this_thread::sleep_for(delay);
      ::kill(pid, signal);
    });
  }

  TemporaryFolder folder_;
  std::string root_ = folder_.Path() + "/root";
};

TEST_F(QueryChildTest, AnswersAndFailuresAreResponseLines) {
  const struct {
    const char* query;
    const char* response;
  } cases[] = {
      {"1 + 1", "\r\nA: 2\r\n"},
      {"(1", "\r\nE: This expression could not be parsed.\r\n"},
      {"(1; 2; 3)", "\r\nA: 1\r\nA: 2\r\nA: 3\r\n"},
      {"(1; 2) whose (it > 5)", "\r\n"},
      {"(1 whose (it > 1)) + 0", "\r\nE: Singular expression refers to nonexistent object.\r\n"},
      {"\"caf%c3%a9\" as uppercase", "\r\nA: CAF\xc3\x89\r\n"},
      // An answer cannot pass for a line of its own, nor a percent for an escape.
      {"\"a%0d%0aE: forged\"", "\r\nA: a%0d%0aE: forged\r\n"},
      {"\"100%25\"", "\r\nA: 100%25\r\n"},
  };
  pid_t pid = -1;
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(Query(c.query, 5)), c.response) << c.query;
    if (pid == -1) pid = manager_.ProcessId();
  }
  EXPECT_EQ(manager_.ProcessId(), pid);  // one child for every query
}

TEST_F(QueryChildTest, LargeResponseComesInSeveralChunks) {
  std::string expected = "\r\n";
  for (int i = 1; i <= 20000; ++i) expected += "A: " + std::to_string(i) + "\r\n";
  std::vector<std::size_t> sizes;
  EXPECT_EQ(Ask(Query("integers in (1, 20000)"), &sizes), expected);
  ASSERT_EQ(sizes.size(), (expected.size() + kMaxChunkSize - 1) / kMaxChunkSize);
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], kMaxChunkSize);
}

TEST_F(QueryChildTest, RequestOneByteShortIsRequestHandlerThrew) {
  const std::string bytes = Query("1 + 1").Write();
  const RequestHandlerThrew failure = Fails<RequestHandlerThrew>(bytes.substr(0, bytes.size() - 1));
  EXPECT_EQ(failure.RaisedBy(), Side::Child);
  EXPECT_EQ(failure.DebugInfo(), "10NoMoreData");
  manager_.Reset();
  EXPECT_EQ(Ask(Query("1 + 1")), "\r\nA: 2\r\n");
}

TEST_F(QueryChildTest, TimeLimitEndsTheQueryAfterTheAnswersSoFar) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask(Query(std::string("(1; 2; ") + kEndless + ")", 1)), std::string("\r\nA: 1\r\nA: 2\r\n") + kTimeUp);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(10));
  // The next query has a time of its own.
  EXPECT_EQ(Ask(Query("1 + 1", 1)), "\r\nA: 2\r\n");
}

TEST_F(QueryChildTest, NoTimeLimitAndShortStepsLetAQueryRunToItsEnd) {
  // Some hundreds of 10 ms steps: enough to cross many step ends, short enough for a sanitizer
  // build on a loaded machine to stay inside the reply limit.
  ChildQueryRequest request = Query("number of (integers in (1, 3000), integers in (1, 1000))", 0);
  request.interruptionIntervalSeconds = 0;
  EXPECT_EQ(Ask(request), "\r\nA: 3000000\r\n");
}

TEST_F(QueryChildTest, ChildKilledMidQueryIsUnresponsiveThenReplaced) {
  EXPECT_EQ(Ask(Query("1")), "\r\nA: 1\r\n");
  const pid_t pid = manager_.ProcessId();
  std::thread killer = Later(std::chrono::milliseconds(300), SIGKILL);
  Fails<ChildUnresponsive>(Query(kEndless, 0).Write());
  killer.join();
  manager_.Reset();
  ASSERT_TRUE(WaitUntilGone(pid));
  EXPECT_EQ(Ask(Query("1 + 1")), "\r\nA: 2\r\n");
  EXPECT_NE(manager_.ProcessId(), pid);
}

TEST_F(QueryChildTest, ChildStoppedPastTheReplyLimitIsUnresponsiveThenReplaced) {
  EXPECT_EQ(Ask(Query("1")), "\r\nA: 1\r\n");
  const pid_t pid = manager_.ProcessId();
  manager_.SetReplyTimeout(1000);
  std::thread stopper = Later(std::chrono::milliseconds(200), SIGSTOP);
  Fails<ChildUnresponsive>(Query(kEndless, 0).Write());
  stopper.join();
  manager_.Reset();  // kills the stopped child
  ASSERT_TRUE(WaitUntilGone(pid));
  manager_.SetReplyTimeout(60000);
  EXPECT_EQ(Ask(Query("1 + 1")), "\r\nA: 2\r\n");
}

TEST_F(QueryChildTest, EmptyBlacklistKeepsTheLastOne) {
  const std::string blocked = "\r\nE: The inspector 'length of <string>' is blacklisted.\r\n";
  EXPECT_EQ(Ask(Query("length of \"abc\"", 5, "length of <string>")), blocked);
  EXPECT_EQ(Ask(Query("length of \"abc\"", 5, "")), blocked);
  EXPECT_EQ(Ask(Query("length of \"abc\"", 5, "first of nothing")), "\r\nA: 3\r\n");
}

TEST_F(QueryChildTest, ThrottleHoldsTheChildNearItsShare) {
  EXPECT_EQ(Ask(Query("1")), "\r\nA: 1\r\n");
  const pid_t pid = manager_.ProcessId();
  ChildQueryRequest request = Query(kEndless, 3);
  request.workTimeMs = 10;
  request.sleepTimeMs = 90;
  const std::int64_t before = ProcessorTimeOf(pid);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Ask(request), std::string("\r\n") + kTimeUp);
  const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  const double share = static_cast<double>(ProcessorTimeOf(pid) - before) / static_cast<double>(wall.count());
  // 10 ms in every 100 ms; a busy machine can only give the child less.
  EXPECT_GT(share, 0.03);
  EXPECT_LT(share, 0.2);
}

class QueryChildUnderPython : public testing::TestWithParam<const char*> {};

TEST_P(QueryChildUnderPython, ExchangesAsTheProtocolSays) {
  ASSERT_TRUE(TestPeer::Available("python3"));
  TemporaryFolder folder;
  const std::string root = folder.Path() + "/root";
  std::filesystem::create_directories(root + "/var/opt/TVKClient");
  const std::string command = "TVK_ROOT='" + root + "' python3 '" + TVK_TEST_DATA_DIR + "/query_child_parent.py' '" +
                              QueryChildProgram() + "' " + GetParam() + " 2>/dev/null";
  EXPECT_EQ(TestPeer::TrimTrailingNewlines(TestPeer::Run(command)), "ok") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryChildUnderPython,
                         testing::Values("write_mid_query", "closed_mid_query", "short_request", "chunked_request",
                                         "idle", "oversized_chunk", "missing_attribute", "bad_config",
                                         "bad_setting_name", "bad_setting_value", "missing_setting_value",
                                         "unexpected_message", "die_between_chunks"));

}  // namespace
