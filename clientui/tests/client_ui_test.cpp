/*
 * Checks the client's side of the agent connection at three levels: the built program run under a
 * python peer, AgentPipe inside this process on plain pipes, and the XML documents the client
 * builds and queues. The pipe tests push length-prefixed frames into one pipe and read the
 * connection's answer from another, then wait for its threads before the queues go out of scope.
 * The document tests build XML from records and have python's parser read it back, so the client's
 * own parser plays no part in the check. Waiting is done by polling with an upper bound, so a hang
 * in a polled step shows as a failed expectation.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clientui/agent_pipe.h"
#include "clientui/client_messages.h"
#include "clientui/client_ui_main.h"
#include "testsupport/peer.h"

namespace {

std::string ClientProgram() { return std::string(TVK_BINARY_DIR) + "/bin/TVKClientUI"; }

// The peer script gets the client's path first and its own options after it. The command goes
// through a shell unquoted, so the paths must hold no spaces.
std::string PeerCommand(const std::string& options) {
  return "python3 " + std::string(TVK_SOURCE_DIR) + "/clientui/tests/agent_peer.py " + ClientProgram() + " " + options;
}

// The length goes out in four bytes, most significant first: a payload of 10 bytes is preceded by
// 0, 0, 0, 10. The shifts give the same order on any machine.
std::string Frame(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string prefix{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
  return prefix + payload;
}

// The children of the message element as "name=text" lines, by python's xml.etree.
std::string ChildrenByPython(const std::string& document) {
  return TestPeer::RunWithStdin(
      "python3 -c 'import sys,xml.etree.ElementTree as E\n"
      "r=E.fromstring(sys.stdin.buffer.read())\n"
      "print(r.tag)\n"
      "for m in r:\n"
      "  print(m.tag)\n"
      "  for c in m: print(\"%s=%s\" % (c.tag, c.text or \"\"))'",
      document);
}

}  // namespace

TEST(ClientUIProgram, AnnouncesReadyForDataThenEndsWhenTheAgentCloses) {
  const std::string output = TestPeer::Run(PeerCommand("--frames 1"));

  // The peer prints a frame as "frame SIZE PAYLOAD" on one line, with the payload's newlines
  // written as a backslash and an n.
  const std::string framePrefix = "frame ";
  ASSERT_EQ(output.compare(0, framePrefix.size(), framePrefix), 0) << output;
  std::string line = output.substr(0, output.find('\n'));
  // The search starts behind "frame ", so it finds the space after the size; all that follows is
  // payload, including its own spaces.
  std::string payload = line.substr(line.find(' ', framePrefix.size()) + 1);
  // Puts the real newlines back. Each round removes one two-character pair, so the loop ends.
  for (std::size_t at; (at = payload.find("\\n")) != std::string::npos;) payload.replace(at, 2, "\n");
  // The size the peer printed must equal the length of the payload with its newlines restored,
  // since the escaped form is one byte longer per newline.
  EXPECT_EQ(std::to_string(payload.size()), line.substr(framePrefix.size(), line.find(' ', framePrefix.size()) - framePrefix.size()));

  // Exactly one frame, then end of file: nothing else is written before the client ends.
  EXPECT_NE(output.find("\neof\nexit 0 after"), std::string::npos) << output;
  EXPECT_EQ(ChildrenByPython(payload),
            "ClientToUI\nReadyForData\nProtocolVersionMin=1\nProtocolVersionMax=1\nNewProtocolVersionMin=1\n"
            "NewProtocolVersionMax=1\nClientUIPid=0\n");
  // Starting from -1 makes the check below fail if no status is ever stored. The payload ends with
  // a newline, so the closing EOF stands on a line of its own as the shell needs.
  int status = -1;
  TestPeer::Run("xmllint --noout - 2>&1 <<'EOF'\n" + payload + "EOF\n", &status);
  EXPECT_EQ(status, 0);
  // From the agent's close: up to one second of waiting, then the two-second pause (and under
  // ThreadSanitizer its one-second sleep at exit). Timed by the peer from its close, so that
  // neither the interpreter's nor the client's start-up counts.
  const std::string mark = "s after the pipe closed";
  const std::size_t end = output.find(mark);
  ASSERT_NE(end, std::string::npos) << output;
  // `end` is at the "s" behind the number. Searching backwards from two places before it finds the
  // space in front of the number, so "after 2.51s after the pipe closed" gives 2.51.
  const double seconds = std::stod(output.substr(output.rfind(' ', end - 2) + 1));
  EXPECT_GE(seconds, 2.0) << output;
  EXPECT_LT(seconds, 4.5) << output;
}

namespace {

// Index 0 is the read end and 1 the write end. There is no destructor: the tests and the
// connection close the ends themselves.
struct PipePair {
  int fds[2] = {-1, -1};
  // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does not
  // allow that.
  PipePair() { EXPECT_EQ(::pipe(fds), 0); }
};

// A pipe may take fewer bytes than offered, so the loop goes on from what was accepted. On an
// error it returns without a word, and the caller's later checks must notice.
void WriteAllBytes(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Blocks until the last write end of the pipe is closed, so callers use it both to collect the
// bytes and to wait for that close.
std::string ReadToEnd(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

// Waits at most 500 times 10 milliseconds, about five seconds, and returns either way; the caller
// must still ask IsClosed.
void WaitUntilClosed(AgentPipe& pipe) {
  for (int i = 0; i < 500 && !pipe.IsClosed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The queues must outlive the threads: the test's reference is released once it is the last.
void ReleaseAfterThreads(AgentPipe* pipe) {
  for (int i = 0; i < 500 && pipe->References() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pipe->References(), 1u);
  ReleaseAgentPipe(pipe);
}

// Linux lists one entry per thread of the process here. A thread can end between the listing and
// the look at its entry, and such an entry is not counted.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) count += entry.exists() ? 1 : 0;
  return count;
}

}  // namespace

TEST(AgentPipe, ReaderQueuesWholeFramesAndClosesOnBadInput) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::size_t> queued;
  };
  const std::string limit(kMaxAgentMessageLength, 'x');
  // `queued` holds the sizes of the messages expected to arrive. The second input announces one
  // byte more than the limit; the fourth announces ten bytes and delivers five. An empty frame is
  // still a message, of size 0, and whole frames ahead of a cut one are kept.
  const Case cases[] = {
      {"frame at the limit", Frame(limit), {kMaxAgentMessageLength}},
      {"one byte above the limit", Frame(limit + "y").substr(0, 4) + "some bytes", {}},
      {"end inside the length", std::string("\0\0", 2), {}},
      {"end inside the payload", Frame("0123456789").substr(0, 9), {}},
      {"empty frame", Frame(""), {0}},
      {"two frames, then a cut one", Frame("<a/>") + Frame("<bc/>") + std::string("\0\0\0", 3), {4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipePair in, out;
    AgentMessageQueue incoming, outgoing;
    auto* pipe = new AgentPipe(incoming, outgoing);
    // The test's own reference keeps the object alive after the threads have let go of theirs, so
    // IsClosed can still be asked.
    pipe->AddRef();
    ASSERT_TRUE(pipe->Start(in.fds[0], out.fds[1]));
    std::thread writer([&] {
      WriteAllBytes(in.fds[1], c.input);
      ::close(in.fds[1]);
    });
    // After the join the input is written and its write end closed, so even a case made of whole
    // frames ends in end of file and closes the connection.
    writer.join();
    WaitUntilClosed(*pipe);
    EXPECT_TRUE(pipe->IsClosed());
    AgentMessageList taken;
    incoming.SwapPending(taken);
    std::vector<std::size_t> sizes;
    for (const AgentMessage& m : taken) {
      EXPECT_EQ(m.tag, 0);
      sizes.push_back(m.text.Size());
    }
    EXPECT_EQ(sizes, c.queued);
    // Closing the connection closed its write end: the agent sees end of file.
    EXPECT_EQ(ReadToEnd(out.fds[0]), "");
    ReleaseAfterThreads(pipe);
    ::close(out.fds[0]);
  }
}

TEST(AgentPipe, EmptyOutgoingMessageEndsTheConnectionAfterTheOnesBefore) {
  PipePair in, out;
  AgentMessageQueue incoming, outgoing;
  // The messages are queued before the threads start. The empty one is the signal to end, so
  // "<never/>" behind it must not reach the agent.
  for (const char* text : {"<first/>", "<second/>", "", "<never/>"}) {
    PostAgentMessage(outgoing, AgentMessageText(UText(text)));
  }
  // A sanitizer's runtime starts a thread of its own with the process's first: make one first,
  // so that the counts below see only the connection's.
  std::thread([] {}).join();
  // Threads of the connections before this one end within a few rests.
  std::size_t threads = ThreadCount();
  // The smallest count over about a second is kept, since a leftover thread in the baseline would
  // hide one that fails to stop later.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    threads = std::min(threads, ThreadCount());
  }
  auto* pipe = new AgentPipe(incoming, outgoing);
  pipe->AddRef();
  ASSERT_TRUE(pipe->Start(in.fds[0], out.fds[1]));
  // The input's write end is still open here, so end of file can only come from the empty message
  // and not from the agent closing.
  EXPECT_EQ(ReadToEnd(out.fds[0]), Frame("<first/>") + Frame("<second/>"));
  EXPECT_TRUE(pipe->IsClosed());
  ::close(in.fds[1]);
  // Closing asked both threads to stop: they end while the starter still holds the connection,
  // as the client's start-up does until the process ends.
  for (int i = 0; i < 500 && ThreadCount() > threads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(ThreadCount(), threads);
  ReleaseAfterThreads(pipe);
  ::close(out.fds[0]);
}

TEST(ClientMessages, DocumentsHoldTheirChildrenInOrder) {
  struct Case {
    const char* name;
    AgentMessageText document;
    const char* children;
  };
  ActionTakenRecord taken;
  taken.id = 42;
  taken.originator = "ClientUI";
  ActionTakenRecord cancelled;
  cancelled.isCancel = true;
  // The largest 32-bit unsigned value; going through a signed 32-bit type would print it as -1.
  cancelled.id = 4294967295u;
  ReadyForDataRecord ready;
  ready.protocolVersionMin = 1;
  ready.protocolVersionMax = 7;
  ready.clientUIPid = -12;
  ClientUIErrorRecord error;
  error.debugString = "window <Actions> & \"more\"";
  error.errorCode = 2;
  RemindIntervalRecord snooze;
  // Intervals are in microseconds: 900000000 is 900 seconds, which the document writes as PT15M.
  snooze.interval = 900000000;
  RemindTimeRecord reminder;
  reminder.time = 784111777000000;  // python: email.utils.format_datetime of 1994-11-06 08:49:37 UTC
  reminder.originator = "ClientUI";
  const Case cases[] = {
      {"reminder time at zone 0", BuildRemindTime(reminder),
       "UIToClient\nRemindTime\nTimeObject=Sun, 06 Nov 1994 08:49:37 +0000\nOriginator=ClientUI\n"},
      {"fifteen-minute snooze, no originator", BuildRemindInterval(snooze),
       "UIToClient\nRemindInterval\nTimeInterval=PT15M\n"},
      {"action taken", BuildActionTaken(taken),
       "UIToClient\nActionTaken\nIsCancel=false\nIsOffer=false\nID=42\nOriginator=ClientUI\n"},
      {"no originator element when unset", BuildActionTaken(cancelled),
       "UIToClient\nActionTaken\nIsCancel=true\nIsOffer=false\nID=4294967295\n"},
      {"ready for data, negative pid", BuildReadyForData(ready),
       "ClientToUI\nReadyForData\nProtocolVersionMin=1\nProtocolVersionMax=7\nNewProtocolVersionMin=0\n"
       "NewProtocolVersionMax=0\nClientUIPid=-12\n"},
      {"error text escaped", BuildClientUIErrorMessage(error),
       "ClientToUI\nClientUIErrorMessage\nDebugString=window <Actions> & \"more\"\nErrorCode=2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document(c.document.begin(), c.document.end());
    // 38 is the length of the XML declaration, so a document has to begin with exactly that text.
    EXPECT_EQ(document.compare(0, 38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0) << document;
    EXPECT_EQ(document.back(), '\n');
    EXPECT_EQ(ChildrenByPython(document), c.children);
  }
}

namespace {

TEST(ClientMessages, SendAppendsEachDocumentToTheOutgoingQueueInOrder) {
  // The queue is shared by the process. Documents left by an earlier test would upset the count of
  // three below.
  AgentMessageList stale;
  OutgoingMessageQueue().SwapPending(stale);
  ActionTakenRecord taken;
  taken.id = 9;
  RemindIntervalRecord interval;
  interval.interval = 60'000'000;
  ClientUIErrorRecord error;
  error.debugString = "bad";
  SendActionTaken(taken);
  SendRemindInterval(interval);
  SendClientUIErrorMessage(error);
  AgentMessageList sent;
  OutgoingMessageQueue().SwapPending(sent);
  // The expected texts come from the same builders, so this test covers queueing and order only;
  // the contents are checked in the test before.
  const AgentMessageText expected[] = {BuildActionTaken(taken), BuildRemindInterval(interval),
                                       BuildClientUIErrorMessage(error)};
  // Must stop the test on failure, because the loop below indexes `expected` with the position in
  // `sent`.
  ASSERT_EQ(sent.size(), 3u);
  std::size_t i = 0;
  for (const AgentMessage& m : sent) {
    EXPECT_EQ(m.tag, 0);
    EXPECT_TRUE(UTextEquals(m.text.AsUText(), expected[i].AsUText())) << i;
    ++i;
  }
}

}  // namespace
