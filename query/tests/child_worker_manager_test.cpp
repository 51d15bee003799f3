// The parent side against real children: the test binary serving a scripted handler, /bin/cat,
// a path that does not exist and a Python child that breaks the format. The test process
// reaps its children as the agent does, from a SIGCHLD handler.
#include "query/child_worker_manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "query/tests/child_worker_driver.h"
#include "query/tests/child_worker_test_child.h"
#include "testsupport/peer.h"

using namespace ChildWorker;
using State = ChildWorkerManager::State;
using Exchange = ChildWorkerManager::Exchange;

namespace {

using ChildWorkerTest::WaitUntilGone;

class ChildWorkerManagerTest : public ChildWorkerTest::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    manager_.SetExecutablePath(ChildWorkerTest::TestBinaryPath());
    manager_.SetArguments({ChildWorkerTest::kTestChildSwitch});
  }
};

TEST_F(ChildWorkerManagerTest, LargeRequestAndResponseTravelInChunks) {
  const std::string request = TestPeer::Bytes(65536 + 34464, 11);
  manager_.SendRequestChunk(request.data(), 65536, false);
  EXPECT_EQ(manager_.CurrentState(), State::Running);
  EXPECT_EQ(manager_.CurrentExchange(), Exchange::SendingRequest);
  manager_.SendRequestChunk(request.data() + 65536, 34464, true);
  EXPECT_EQ(manager_.CurrentExchange(), Exchange::AwaitingResponse);
  EXPECT_THROW(manager_.SendRequestChunk("x", 1, true), Invalid);
  std::vector<std::size_t> sizes;
  EXPECT_EQ(Receive(&sizes), request);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 34464}));
  EXPECT_EQ(manager_.CurrentExchange(), Exchange::NoExchange);
  const pid_t pid = manager_.ProcessId();
  EXPECT_EQ(Ask("second"), "second");
  EXPECT_EQ(manager_.ProcessId(), pid);  // one child serves request after request
  manager_.Stop(true);
  EXPECT_EQ(manager_.CurrentState(), State::Stopped);
  EXPECT_TRUE(WaitUntilGone(pid));
}

TEST_F(ChildWorkerManagerTest, OversizedChunkIsRefusedWithoutAChild) {
  const std::string request(65537, 'r');
  try {
    manager_.SendRequestChunk(request.data(), request.size(), true);
    FAIL();
  } catch (const MsgDataTooLong& failure) {
    EXPECT_EQ(failure.DebugInfo(), "length 65537");
  }
  EXPECT_EQ(manager_.CurrentState(), State::Stopped);
  EXPECT_EQ(manager_.ProcessId(), -1);
  EXPECT_THROW(manager_.NextResponseChunk(), Invalid);
  EXPECT_EQ(manager_.CurrentState(), State::Stopped);
  EXPECT_EQ(Ask("fine"), "fine");
  EXPECT_THROW(manager_.NextResponseChunk(), Invalid);
  EXPECT_EQ(manager_.CurrentState(), State::Running);
}

TEST_F(ChildWorkerManagerTest, EmptyRequestAndEmptyResponse) {
  EXPECT_EQ(Ask(""), "");
  EXPECT_EQ(Ask("empty"), "");
  EXPECT_EQ(manager_.CurrentExchange(), Exchange::NoExchange);
  EXPECT_EQ(Ask("after"), "after");
}

TEST_F(ChildWorkerManagerTest, ChildEndedOnIdleIsReplacedQuietly) {
  manager_.SetIdleTimeout(300);
  EXPECT_EQ(Ask("status"), "wasIdle=false idleTimeout=300");
  const pid_t first = manager_.ProcessId();
  ASSERT_TRUE(WaitUntilGone(first));
  EXPECT_EQ(Ask("status"), "wasIdle=true idleTimeout=300");
  EXPECT_NE(manager_.ProcessId(), first);
  EXPECT_EQ(manager_.CurrentState(), State::Running);
}

TEST_F(ChildWorkerManagerTest, StopAfterIdleEndCompletes) {
  manager_.SetIdleTimeout(200);
  EXPECT_EQ(Ask("x"), "x");
  ASSERT_TRUE(WaitUntilGone(manager_.ProcessId()));
  manager_.Stop(true);
  EXPECT_EQ(manager_.CurrentState(), State::Stopped);
}

TEST_F(ChildWorkerManagerTest, IdleTimeoutChangesReachTheChild) {
  EXPECT_EQ(Ask("status"), "wasIdle=false idleTimeout=60000");
  manager_.SetIdleTimeout(45000);
  EXPECT_EQ(Ask("status"), "wasIdle=false idleTimeout=45000");
  // A child that ended on idle: the setting stops the manager, the next "config" carries it.
  manager_.SetIdleTimeout(200);
  ASSERT_TRUE(WaitUntilGone(manager_.ProcessId()));
  manager_.SetIdleTimeout(250);
  EXPECT_EQ(manager_.CurrentState(), State::Stopped);
  EXPECT_EQ(Ask("status"), "wasIdle=false idleTimeout=250");
}

TEST_F(ChildWorkerManagerTest, HandlerFailuresAreTheChildsRequestHandlerThrew) {
  const struct {
    const char* request;
    const char* text;
  } cases[] = {{"throw", "scripted failure"}, {"throw-other", "unknown exception"}};
  for (const auto& c : cases) {
    const RequestHandlerThrew failure = Fails<RequestHandlerThrew>(c.request);
    EXPECT_EQ(failure.RaisedBy(), Side::Child);
    EXPECT_EQ(failure.File(), "c/ChildWorkerWorker");
    EXPECT_GT(failure.Line(), 0);
    EXPECT_EQ(failure.DebugInfo(), c.text);
    EXPECT_EQ(manager_.CurrentState(), State::Broken);
    EXPECT_THROW(manager_.NextResponseChunk(), ChildDisconnected);
    manager_.Reset();
    EXPECT_EQ(Ask("again"), "again");
  }
}

TEST_F(ChildWorkerManagerTest, UnknownSettingIsTheChildsBadChildSettingName) {
  EXPECT_EQ(Ask("x"), "x");
  try {
    manager_.SetChildSetting("colour", "5");
    FAIL();
  } catch (const BadChildSettingName& failure) {
    EXPECT_EQ(failure.RaisedBy(), Side::Child);
    EXPECT_EQ(failure.DebugInfo(), "colour");
  }
}

TEST_F(ChildWorkerManagerTest, ChildKilledMidRequestIsUnresponsive) {
  const pid_t pid = (Ask("x"), manager_.ProcessId());
  const ChildUnresponsive failure = Fails<ChildUnresponsive>("kill");
  EXPECT_EQ(failure.DebugInfo(), "");
  EXPECT_EQ(manager_.CurrentState(), State::Broken);
  ASSERT_TRUE(WaitUntilGone(pid));
  // Once the old child has gone, the next request starts a new one by itself.
  EXPECT_EQ(Ask("next"), "next");
  EXPECT_NE(manager_.ProcessId(), pid);
}

TEST_F(ChildWorkerManagerTest, HungChildIsUnresponsiveAndResetKillsIt) {
  EXPECT_EQ(Ask("x"), "x");
  const pid_t pid = manager_.ProcessId();
  manager_.SetReplyTimeout(300);
  Fails<ChildUnresponsive>("stop");
  EXPECT_EQ(manager_.CurrentState(), State::Broken);
  // Still there (stopped): the manager will not start a second child beside it.
  try {
    Send("y");
    FAIL();
  } catch (const ChildDisconnected& failure) {
    EXPECT_EQ(failure.DebugInfo(), "pid " + std::to_string(pid));
  }
  EXPECT_THROW(manager_.Stop(true), ChildDisconnected);
  manager_.Reset();
  EXPECT_TRUE(WaitUntilGone(pid));
  manager_.SetReplyTimeout(60000);
  EXPECT_EQ(Ask("fresh"), "fresh");
}

TEST_F(ChildWorkerManagerTest, InterruptCutsAWaitShort) {
  EXPECT_EQ(Ask("x"), "x");
  std::thread interrupter([&] { manager_.Interrupt(); });
  // The stopped child never answers; only the interrupt ends the wait.
  EXPECT_THROW(Send("stop"), SelectSyscallFailed);
  interrupter.join();
  EXPECT_EQ(manager_.CurrentState(), State::Broken);
}

TEST_F(ChildWorkerManagerTest, ProgramThatSaysNothingIsUnresponsive) {
  manager_.SetExecutablePath("/bin/cat");
  manager_.SetArguments({});
  manager_.SetReplyTimeout(300);
  const ChildUnresponsive failure = Fails<ChildUnresponsive>("x");
  EXPECT_EQ(failure.RaisedBy(), Side::Parent);
  EXPECT_EQ(failure.File(), "c/ChildWorkerManager");
  EXPECT_EQ(manager_.CurrentState(), State::Broken);
}

TEST_F(ChildWorkerManagerTest, MissingProgramReportsExecError) {
  manager_.SetExecutablePath("/nonexistent/evalq");
  const ProtocolError failure = Fails<ProtocolError>("x");
  EXPECT_EQ(failure.RaisedBy(), Side::Parent);
  EXPECT_NE(failure.DebugInfo().find("(type: execError file: c/ChildWorkerManager line: "),
            std::string::npos)
      << failure.DebugInfo();
  EXPECT_NE(failure.DebugInfo().find("debugInfo: No such file or directory)"), std::string::npos)
      << failure.DebugInfo();
  EXPECT_EQ(manager_.CurrentState(), State::Broken);
}

TEST_F(ChildWorkerManagerTest, UnknownUserReportsUserNotFound) {
  manager_.SetUserName("tvk-no-such-user-here");
  const ProtocolError failure = Fails<ProtocolError>("x");
  EXPECT_EQ(failure.DebugInfo().rfind("(type: userNotFound file: c/ChildWorkerManager", 0), 0u)
      << failure.DebugInfo();
}

TEST_F(ChildWorkerManagerTest, OwnUserRunsTheChild) {
  const std::string name = TestPeer::TrimTrailingNewlines(TestPeer::Run("id -un"));
  ASSERT_FALSE(name.empty());
  manager_.SetUserName(name);
  EXPECT_EQ(Ask("as me"), "as me");
}

// A Python child that speaks the protocol until the point where its case breaks it.
class MalformedChildTest : public ChildWorkerManagerTest {
 protected:
  void Use(const char* breakage) {
    manager_.SetExecutablePath("/usr/bin/python3");
    manager_.SetArguments({std::string(TVK_TEST_DATA_DIR) + "/malformed_child.py", breakage});
  }
};

TEST_F(MalformedChildTest, BrokenFramesAreProtocolErrors) {
  const struct {
    const char* breakage;
    const char* debugInfo;
  } cases[] = {
      {"unclosed", nullptr},
      {"too-long", nullptr},
      {"gt-in-value", nullptr},
      {"plus-five", "+5"},
      {"unknown-error", "(type: weird file: f line: 7 debugInfo: d)"},
  };
  for (const auto& c : cases) {
    Use(c.breakage);
    const ProtocolError failure = Fails<ProtocolError>("abc");
    EXPECT_EQ(failure.RaisedBy(), Side::Parent) << c.breakage;
    if (c.debugInfo != nullptr) {
      EXPECT_EQ(failure.DebugInfo(), c.debugInfo) << c.breakage;
    }
    EXPECT_EQ(manager_.CurrentState(), State::Broken) << c.breakage;
    manager_.Reset();
  }
}

TEST_F(MalformedChildTest, OtherBreaches) {
  Use("oversized");
  EXPECT_EQ(Fails<MsgDataTooLong>("abc").DebugInfo(), "length 65537");
  manager_.Reset();
  Use("empty-nonterminal");
  Fails<EmptyNonterminalResponseChunk>("abc");
  manager_.Reset();
  Use("short-payload");
  Fails<ChildUnresponsive>("abc");
}

TEST_F(MalformedChildTest, ExactLimitAndAttributesInAnyOrderAreAccepted) {
  Use("exact-limit");
  EXPECT_EQ(Ask("abc"), "abc");
  manager_.Stop(true);
  EXPECT_EQ(manager_.CurrentState(), State::Stopped);
}

TEST_F(MalformedChildTest, WrongAnswerToDie) {
  Use("wrong-bye");
  EXPECT_EQ(Ask("abc"), "abc");
  manager_.Stop(false);
  EXPECT_EQ(manager_.CurrentState(), State::Running);
  manager_.Reset();
  EXPECT_EQ(Ask("abc"), "abc");
  try {
    manager_.Stop(true);
    FAIL();
  } catch (const ProtocolError& failure) {
    EXPECT_EQ(failure.DebugInfo(), "<bey/>");
  }
  EXPECT_EQ(manager_.CurrentState(), State::Broken);
}

}  // namespace
