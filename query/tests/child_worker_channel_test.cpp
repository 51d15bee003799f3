#include "query/child_worker_pipe_interface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <string>

#include "testsupport/peer.h"

using namespace ChildWorker;

namespace {

// A channel reading from one pipe and writing into another; the test holds the other ends.
struct Channel {
  int toChannel[2] = {-1, -1};
  int fromChannel[2] = {-1, -1};
  ChildWorkerPipeInterface pipe{Side::Child};

  Channel() {
    EXPECT_EQ(::pipe2(toChannel, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromChannel, O_CLOEXEC), 0);
    pipe.AdoptDescriptors(toChannel[0], fromChannel[1]);
  }
  ~Channel() {
    for (int fd : {toChannel[1], fromChannel[0]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  void Feed(const std::string& bytes) {
    ASSERT_EQ(::write(toChannel[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  void EndInput() {
    ::close(toChannel[1]);
    toChannel[1] = -1;
  }
  std::string Written() {
    std::string bytes(70000, '\0');
    const ssize_t n = ::read(fromChannel[0], bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
  int PendingInput() {
    int count = 0;
    ::ioctl(toChannel[0] >= 0 ? toChannel[0] : toChannel[1], FIONREAD, &count);
    return count;
  }
};

std::string Element(std::size_t total) {
  // "<a v=\"" + filler + "\"/>" is total bytes long.
  return "<a v=\"" + std::string(total - 9, 'x') + "\"/>";
}

}  // namespace

TEST(ChildWorkerErrors, DescribeAndErrnoTexts) {
  const ProtocolError protocol(Side::Child, "c/ChildWorkerWorker", 12, "65537");
  EXPECT_EQ(protocol.Describe(),
            "from: CHILD type: ProtocolError file: c/ChildWorkerWorker line: 12 debugInfo: 65537");
  const std::string data(200, 'd');
  const WriteSyscallFailed write(Side::Parent, "f", 3, EPIPE, data);
  EXPECT_EQ(write.Errno(), EPIPE);
  EXPECT_EQ(write.DebugInfo(), "errno 32 (Broken pipe) data [" + std::string(128, 'd') + "]");
  EXPECT_EQ(write.Describe().substr(0, 31), "from: PARENT type: WriteSyscall");
  EXPECT_EQ(ShortWrite(Side::Parent, "f", 1, 5000, 4096, data).DebugInfo(),
            "bytes attempted 5000 bytes actual 4096 data [" + std::string(128, 'd') + "]");
  EXPECT_EQ(ChildDisconnected(Side::Parent, "f", 1, 4242).DebugInfo(), "pid 4242");
  EXPECT_EQ(MsgDataTooLong(Side::Parent, "f", 1, 65537).DebugInfo(), "length 65537");
  EXPECT_EQ(Invalid(Side::Parent, "f", 1).TypeName(), "Invalid");
}

TEST(ChildWorkerMessage, NumbersAndBooleansAreStrict) {
  struct Case {
    const char* text;
    bool valid;
    std::uint32_t value;
  } cases[] = {{"0", true, 0},       {"007", true, 7},    {"65536", true, 65536},
               {"4294967295", true, 4294967295u},         {"4294967296", false, 0},
               {"", false, 0},       {"+5", false, 0},    {" 5", false, 0},
               {"5 ", false, 0},     {"-1", false, 0},    {"0x10", false, 0}};
  for (const Case& c : cases) {
    std::uint32_t value = 0;
    EXPECT_EQ(ParseNumber(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  bool flag = false;
  EXPECT_TRUE(ParseBoolean("true", flag) && flag);
  EXPECT_TRUE(ParseBoolean("false", flag) && !flag);
  for (const char* text : {"TRUE", "1", "", "true "}) EXPECT_FALSE(ParseBoolean(text, flag)) << text;
}

TEST(ChildWorkerChannel, WritesElementsByteExactly) {
  Channel channel;
  channel.pipe.WriteMessage(ChildWorkerMessage("die"));
  EXPECT_EQ(channel.Written(), "<die/>");
  ChildWorkerMessage chunk("requestMsgChunk");
  chunk.AddAttribute("size", "1024");
  chunk.AddAttribute("last", "false");
  channel.pipe.WriteMessage(chunk);
  const std::string wire = channel.Written();
  EXPECT_EQ(wire, "<requestMsgChunk size=\"1024\" last=\"false\"/>");
  EXPECT_EQ(wire.size(), 43u);
  chunk.Clear();
  EXPECT_TRUE(chunk.Name().empty() && chunk.Attributes().empty());
}

TEST(ChildWorkerChannel, WriterRefusesElementsBeyond256Bytes) {
  Channel channel;
  ChildWorkerMessage exact("a");
  exact.AddAttribute("v", std::string(256 - 9, 'x'));
  channel.pipe.WriteMessage(exact);
  EXPECT_EQ(channel.Written(), Element(256));
  ChildWorkerMessage over("a");
  over.AddAttribute("v", std::string(257 - 9, 'x'));
  EXPECT_THROW(channel.pipe.WriteMessage(over), ProtocolError);
}

TEST(ChildWorkerChannel, ReadsElementsInAnyAttributeOrder) {
  Channel channel;
  channel.Feed("<responseReady last=\"true\" size=\"5\" size=\"7\"/><bye/>");
  ChildWorkerMessage message;
  channel.pipe.ReadMessageWithTimeout(message, 1000);
  EXPECT_EQ(message.Name(), "responseReady");
  ASSERT_EQ(message.Attributes().size(), 3u);
  EXPECT_EQ(message.Attributes()[0].name, "last");
  EXPECT_EQ(message.Attributes()[2].value, "7");
  channel.pipe.ReadMessageWithTimeout(message, 1000);
  EXPECT_EQ(message.Name(), "bye");
  EXPECT_TRUE(message.Attributes().empty());
}

TEST(ChildWorkerChannel, ReaderRefusesMalformedElements) {
  const char* cases[] = {
      "x<a/>",                 // no "<" first
      "<a>",                   // no "/" before ">"
      "</>",                   // no name
      "< a/>",                 // blank first
      "<1a/>",                 // name begins with a digit
      "<a b/>",                // attribute without "="
      "<a =\"x\"/>",           // empty attribute name
      "<a b=x/>",              // no quote
      "<a b=\"x/>",            // no closing quote
      "<a b=\"x\"c=\"y\"/>",   // no blank between attributes
      "<a b=\"x\" />",         // blank at the end
      "<a b=\"x>y\"/>",        // ">" inside a value ends the element early
      "<a b=\"x\"y\"/>",       // a quote inside a value cuts it
      "<a b-c=\"x\"/>",        // "-" in a name
  };
  for (const char* text : cases) {
    Channel channel;
    channel.Feed(text);
    ChildWorkerMessage message;
    EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 1000), ProtocolError) << text;
  }
}

TEST(ChildWorkerChannel, ReaderAcceptsExactly256Bytes) {
  {
    Channel channel;
    channel.Feed(Element(256));
    ChildWorkerMessage message;
    channel.pipe.ReadMessageWithTimeout(message, 1000);
    EXPECT_EQ(message.Attributes()[0].value.size(), 247u);
  }
  {
    Channel channel;
    channel.Feed(Element(257));
    ChildWorkerMessage message;
    EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 1000), ProtocolError);
  }
}

// The element begins near the end of the 5120-byte receive buffer, so that it is split
// between two reads at every place of interest, the "/" and the ">" included.
TEST(ChildWorkerChannel, JoinsElementsSplitBetweenReads) {
  const std::string element = "<gotChunk/>";
  for (std::size_t inFirstRead = 1; inFirstRead < element.size(); ++inFirstRead) {
    Channel channel;
    const std::size_t filler = ChildWorkerPipeInterface::kReceiveBufferSize - inFirstRead;
    channel.Feed(std::string(filler, 'p') + element);
    std::string payload(filler, '\0');
    ASSERT_EQ(channel.pipe.ReadExactly(filler, payload.data(), false, 1000), filler);
    ChildWorkerMessage message;
    channel.pipe.ReadMessageWithTimeout(message, 1000);
    EXPECT_EQ(message.Name(), "gotChunk") << inFirstRead;
  }
}

TEST(ChildWorkerChannel, PayloadAfterAMessageIsServedFromTheBuffer) {
  Channel channel;
  channel.Feed("<responseReady size=\"4\" last=\"true\"/>data");
  ChildWorkerMessage message;
  channel.pipe.ReadMessageWithTimeout(message, 1000);
  EXPECT_EQ(channel.PendingInput(), 0);  // everything came in the one read
  char payload[4];
  EXPECT_EQ(channel.pipe.ReadExactly(4, payload, true, 0), 4u);
  EXPECT_EQ(std::string(payload, 4), "data");
}

TEST(ChildWorkerChannel, PollDoesNotWaitAndServesWhatIsBuffered) {
  Channel channel;
  char bytes[16];
  EXPECT_EQ(channel.pipe.ReadExactly(6, bytes, true, 0), 0u);
  channel.Feed("<bye");
  channel.EndInput();
  EXPECT_EQ(channel.pipe.ReadExactly(6, bytes, true, 0), 4u);
  EXPECT_EQ(std::string(bytes, 4), "<bye");
  ChildWorkerMessage message;
  EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 1000), NoMoreData);
}

TEST(ChildWorkerChannel, TimedOutWaitLeavesTheChannelUsable) {
  Channel channel;
  ChildWorkerMessage message;
  EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 30), Timeout);
  channel.Feed("<gotConfig/>");
  channel.pipe.ReadMessageWithTimeout(message, 10000);
  EXPECT_EQ(message.Name(), "gotConfig");
}

TEST(ChildWorkerChannel, InterruptFailsEveryTimedWaitUntilCleared) {
  Channel channel;
  ChildWorkerMessage message;
  channel.pipe.Interrupt();
  channel.pipe.Interrupt();
  channel.Feed("<a/>");
  EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 60000), SelectSyscallFailed);
  char byte;
  EXPECT_THROW(channel.pipe.ReadExactly(1, &byte, true, 0), SelectSyscallFailed);
  channel.pipe.ClearInterrupt();
  channel.pipe.ReadMessageWithTimeout(message, 10000);
  EXPECT_EQ(message.Name(), "a");
  EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 30), Timeout);
}

TEST(ChildWorkerChannel, InterruptWakesAWaitOnAnotherThread) {
  Channel channel;
  ChildWorkerMessage message;
  std::thread interrupter([&] { channel.pipe.Interrupt(); });
  EXPECT_THROW(channel.pipe.ReadMessageWithTimeout(message, 60000), SelectSyscallFailed);
  interrupter.join();
}

TEST(ChildWorkerChannel, WriteToAClosedPipeRaisesPipeClosedAndLeavesNoSignal) {
  Channel channel;
  ::close(channel.fromChannel[0]);
  channel.fromChannel[0] = -1;
  EXPECT_THROW(channel.pipe.WriteMessage(ChildWorkerMessage("bye")), PipeClosed);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

TEST(ChildWorkerChannel, LargePayloadGoesOutWhole) {
  Channel channel;
  const std::string payload = TestPeer::Bytes(65536, 3);
  std::string received;
  std::thread reader([&] {
    while (received.size() < payload.size()) {
      const std::string piece = channel.Written();
      if (piece.empty()) break;
      received += piece;
    }
  });
  channel.pipe.WritePayload(payload.size(), payload.data());
  reader.join();
  EXPECT_EQ(received, payload);
}

TEST(ChildWorkerChannel, FailedWriteNamesErrnoAndAnExcerpt) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int in = -1;
  int out = full;
  ChildWorkerPipeInterface pipe(Side::Parent, in, out);
  EXPECT_EQ(out, -1);
  const std::string data = TestPeer::Bytes(5000, 7);
  try {
    pipe.WritePayload(data.size(), data.data());
    FAIL() << "the write succeeded";
  } catch (const WriteSyscallFailed& failure) {
    EXPECT_EQ(failure.RaisedBy(), Side::Parent);
    EXPECT_EQ(failure.DebugInfo(),
              "errno 28 (" + std::string(std::strerror(ENOSPC)) + ") data [" + data.substr(0, 128) +
                  "]");
  }
}
