#include "uichannel/transport/io_channel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/peer.h"

extern char** environ;

namespace {

// Reads frames from its standard input until end of file: the whole stream goes to argv[1] as
// it came, and one line per frame to argv[2]: the length and the root tag xml.etree found.
const char kReceiver[] = R"PY(
import struct, sys, time, xml.etree.ElementTree as ET
slow = len(sys.argv) > 3
data = b''
inp = sys.stdin.buffer
while True:
    chunk = inp.read1(65536) if hasattr(inp, 'read1') else inp.read(65536)
    if not chunk:
        break
    data += chunk
    if slow:
        time.sleep(0.002)
open(sys.argv[1], 'wb').write(data)
lines, pos = [], 0
while pos + 4 <= len(data):
    (n,) = struct.unpack('>I', data[pos:pos + 4])
    body = data[pos + 4:pos + 4 + n]
    pos += 4 + n
    lines.append('%d %s' % (n, ET.fromstring(body.decode('utf-8')).tag))
if pos != len(data):
    lines.append('trailing %d' % (len(data) - pos))
open(sys.argv[2], 'w').write('\n'.join(lines) + '\n')
)PY";

// Writes the bytes of the Python expression argv[1] to its standard output, then waits for its
// standard input to end (so the channel sees only what was written).
const char kSender[] = R"PY(
import struct, sys
f = lambda b: struct.pack('>I', len(b)) + b
sys.stdout.buffer.write(eval(sys.argv[1]))
sys.stdout.buffer.flush()
if len(sys.argv) > 2:
    sys.stdout.close()
    sys.stdin.buffer.read()
)PY";

// A python3 child on the two pipes of a channel.
struct Peer {
  pid_t pid = -1;
  int agentRead = 0, agentWrite = 0;

  Peer(const char* script, const std::vector<std::string>& args) {
    int toPeer[2], fromPeer[2];
    if (::pipe2(toPeer, O_CLOEXEC) != 0 || ::pipe2(fromPeer, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    std::vector<std::string> words = {"python3", "-c", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    agentRead = fromPeer[0];
    agentWrite = toPeer[1];
  }
  int Wait() {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Frame(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} +
         text;
}

// A document of exactly `size` bytes.
std::string Document(std::size_t size, const char* tag = "Filler") {
  const std::string open = std::string("<") + tag + ">", close = std::string("</") + tag + ">";
  return open + std::string(size - open.size() - close.size(), 'x') + close;
}

template <class Predicate>
bool Eventually(Predicate done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class IOChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("uichannel." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    channel_ = new IOChannel(41, &incoming_, UText("alice"), 1);
    channel_->AddRef();
  }
  void TearDown() override {
    channel_->Close(IOChannelCode::kCloseRequested);
    // Both I/O threads give their references back before the channel goes.
    EXPECT_TRUE(Eventually([this] { return channel_->RefCount() == 1; }));
    if (channel_->Release() == 0) delete channel_;
    std::filesystem::remove_all(folder_);
  }
  void Start(Peer& peer) {
    ASSERT_EQ(channel_->StartIO(peer.agentRead, peer.agentWrite).code, IOChannelCode::kLaunched);
  }
  void WaitClosed() { ASSERT_TRUE(Eventually([this] { return channel_->IsClosed(); })); }
  std::vector<std::string> Incoming() {
    TaggedTextList list;
    incoming_.TakeAll(list);
    std::vector<std::string> texts;
    for (const TaggedText& message : list) {
      EXPECT_EQ(message.tag, 41u);
      texts.emplace_back(message.text.AsUText().View());
    }
    return texts;
  }
  std::string Path(const char* name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
  TaggedTextQueue incoming_;
  IOChannel* channel_ = nullptr;
};

struct ReadCase {
  const char* name;
  const char* bytes;  // a Python expression; f() frames a byte string
  std::vector<std::string> incoming;
  std::uint32_t code;
  std::uint32_t appState;
};

std::vector<std::string> logged;
void CollectLine(UText line) { logged.emplace_back(line.View()); }


}  // namespace

TEST_F(IOChannelTest, ReadsFramesAndEndsOnTheFirstFault) {
  const std::string big(kMaxUIFrameLength - 11, 'x');
  const ReadCase cases[] = {
      {"two frames then end of stream", "f(b'<a/>') + f(b'<b>\\xc3\\xa9</b>')", {"<a/>", "<b>\xC3\xA9</b>"}, 30, 1},
      {"the largest frame", "f(b'<Big>' + b'x' * (2097152 - 11) + b'</Big>')", {"<Big>" + big + "</Big>"}, 30, 1},
      {"one byte above the limit", "f(b'<Big>' + b'x' * (2097153 - 11) + b'</Big>')", {}, 31, 1},
      {"an empty frame is a message", "f(b'') + f(b'<c/>')", {"", "<c/>"}, 30, 1},
      {"end of stream inside the length", "f(b'<a/>') + b'\\x00\\x00'", {"<a/>"}, 30, 1},
      {"end of stream inside the text", "struct.pack('>I', 10) + b'<abc'", {}, 32, 1},
      {"text that is no framing", "b'hello world\\n'", {}, 31, 1},
      {"failed true", "f(b'<ClientToAgent><ChildUIAppState><failed>true</failed></ChildUIAppState></ClientToAgent>')",
       {}, 30, 2},
      {"no failed child", "f(b'<ClientToAgent><ChildUIAppState><other>1</other></ChildUIAppState></ClientToAgent>')",
       {}, 30, 3},
      {"an empty failed child", "f(b'<R><ChildUIAppState><failed></failed></ChildUIAppState></R>')", {}, 30, 2},
      {"the last failed child wins", "f(b'<R><ChildUIAppState><failed>1</failed><failed>false</failed></ChildUIAppState></R>')",
       {}, 30, 3},
      {"failed 0", "f(b'<R><ChildUIAppState><failed>0</failed></ChildUIAppState></R>') + f(b'<n/>')", {"<n/>"}, 30, 3},
      {"the word in other content", "f(b'<R><Note>ChildUIAppState</Note></R>')", {"<R><Note>ChildUIAppState</Note></R>"}, 30,
       1},
      {"not the first child", "f(b'<R><X/><ChildUIAppState/></R>')", {"<R><X/><ChildUIAppState/></R>"}, 30, 1},
      {"no element at all", "f(b'ChildUIAppState failed') + f(b'<a/>')", {}, 27, 1},
  };
  for (const ReadCase& c : cases) {
    TearDown();
    SetUp();
    Peer peer(kSender, {c.bytes});
    Start(peer);
    WaitClosed();
    const IOChannelStatus status = channel_->LastStatus();
    EXPECT_EQ(status.code, c.code) << c.name;
    EXPECT_EQ(status.systemError, 0) << c.name;
    EXPECT_EQ(Incoming(), c.incoming) << c.name;
    EXPECT_EQ(channel_->AppState(), c.appState) << c.name;
    EXPECT_EQ(channel_->TakeAppStateChanged(), c.appState != 1) << c.name;
    EXPECT_FALSE(channel_->TakeAppStateChanged()) << c.name;
    EXPECT_FALSE(channel_->ClosedBeforeStart()) << c.name;
    peer.Wait();
  }
}

// A client that never reads: what the agent queues for it stops at the bound, where the channel
// closes as a failed write of the text.
TEST_F(IOChannelTest, AClientThatStopsReadingHasItsChannelClosedAtTheBound) {
  Peer peer("import time\ntime.sleep(60)\n", {});
  Start(peer);
  const std::string text = Document(1 << 20, "MiB");
  int posted = 0;
  while (!channel_->IsClosed() && posted < 100) {
    channel_->Post(UText(text));
    ++posted;
  }
  EXPECT_EQ(posted, static_cast<int>(kMostPendingUIBytes / text.size()) + 1);
  const IOChannelStatus status = channel_->LastStatus();
  EXPECT_EQ(status.code, IOChannelCode::kTextWriteFailed);
  EXPECT_EQ(status.systemError, ENOBUFS);
  ::kill(peer.pid, SIGKILL);
  peer.Wait();
}

TEST_F(IOChannelTest, WritesFramesByteForByteAndStopsAtTheEmptyMessage) {
  const std::vector<std::string> sent = {"<ClientToUI><A/></ClientToUI>", "<B>\xC3\xA9t\xC3\xA9</B>",
                                         Document(kMaxUIFrameLength, "Largest"), Document(1 << 20, "MiB")};
  // Queued before the start, so that the writer takes them in one batch.
  for (const std::string& text : sent) channel_->Post(UText(text));
  channel_->Post(UText(Document(kMaxUIFrameLength + 1, "TooLarge")));
  channel_->Post(UText("<AfterTheLargeOne/>"));
  channel_->RequestClose();
  channel_->Post(UText("<Dropped/>"));
  Peer peer(kReceiver, {Path("stream"), Path("parsed")});
  Start(peer);
  WaitClosed();
  EXPECT_EQ(peer.Wait(), 0);
  EXPECT_EQ(channel_->LastStatus().code, IOChannelCode::kCloseRequested);

  std::string expected;
  for (const std::string& text : sent) expected += Frame(text);
  expected += Frame("<AfterTheLargeOne/>");
  EXPECT_TRUE(ReadFile(Path("stream")) == expected) << "the stream differs from the frames posted";
  EXPECT_EQ(ReadFile(Path("parsed")), "29 ClientToUI\n12 B\n2097152 Largest\n1048576 MiB\n19 AfterTheLargeOne\n");
  EXPECT_TRUE(channel_->Outgoing().IsEmpty()) << "messages after the close request were dropped";
  // The writer hands its line to the main thread, which writes it while it takes commands.
  logged.clear();
  ControlCommand command;
  EXPECT_FALSE(TakeNextCommand(TheUIMessageQueue(), command, {&CollectLine, &CollectLine}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("] UI message of 2097153 bytes not sent: longer than 2097152 bytes"), std::string::npos)
      << logged[0];
}

TEST_F(IOChannelTest, AFrameGoesOutWholeWhileChildSignalsArrive) {
  struct sigaction action {}, previous{};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: every blocked call sees EINTR
  ASSERT_EQ(::sigaction(SIGCHLD, &action, &previous), 0);

  Peer peer(kReceiver, {Path("stream"), Path("parsed"), "slow"});
  Start(peer);
  const std::string text = Document(1 << 20, "Signalled");
  channel_->Post(UText(text));
  for (int i = 0; i < 30; ++i) {
    pid_t child = 0;
    char* argv[] = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&child, "true", nullptr, nullptr, argv, environ), 0);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  channel_->RequestClose();
  WaitClosed();
  EXPECT_EQ(peer.Wait(), 0);
  ::sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(channel_->LastStatus().code, IOChannelCode::kCloseRequested);
  EXPECT_TRUE(ReadFile(Path("stream")) == Frame(text));
  EXPECT_EQ(ReadFile(Path("parsed")), "1048576 Signalled\n");
}

TEST_F(IOChannelTest, CloseEndsABlockedReadAndKeepsTheFirstStatus) {
  // The peer writes nothing and waits for its standard input to end.
  Peer peer(kSender, {"b''", "wait"});
  const int readNumber = peer.agentRead, writeNumber = peer.agentWrite;
  Start(peer);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(channel_->RefCount(), 3);

  channel_->Close(channel_->MakeStatus(IOChannelCode::kCloseRequested, 0));
  channel_->Close(IOChannelCode::kFrameTooLong);
  EXPECT_EQ(channel_->LastStatus().code, IOChannelCode::kCloseRequested);
  EXPECT_EQ(channel_->GetState(), IOChannel::kLaunched);
  // The pipes close only after the threads have left them; then the client sees the end of
  // its input and goes.
  ASSERT_TRUE(Eventually([this] { return channel_->RefCount() == 1; }));
  EXPECT_EQ(peer.Wait(), 0);
  // Checked before anything opens again: the new pipes below may take the same numbers.
  for (int number : {readNumber, writeNumber}) {
    errno = 0;
    EXPECT_EQ(::fcntl(number, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
  }
  // Relaunched on new pipes once the old threads are gone.
  channel_->ResetForLaunch();
  EXPECT_FALSE(channel_->IsClosed());
  Peer again(kSender, {"f(b'<again/>')"});
  Start(again);
  WaitClosed();
  EXPECT_EQ(channel_->LastStatus().code, IOChannelCode::kLengthReadFailed);
  EXPECT_EQ(Incoming(), std::vector<std::string>{"<again/>"});
  again.Wait();
}

TEST(IOChannelReport, PreStartFailuresAreReportedOncePerHourAndAgainAfterTheClockGoesBack) {
  static std::int64_t now = 0;
  SetIOChannelClock([] { return now; });
  IOChannel* channel = new IOChannel(1, nullptr, UText("bob"), 0);
  now = 10'000'000'000;
  EXPECT_TRUE(channel->ShouldReportStatus()) << "open";
  channel->preStartFailure = true;
  channel->Close(IOChannelCode::kForkFailed, EAGAIN);
  EXPECT_TRUE(channel->ClosedBeforeStart());
  EXPECT_EQ(channel->ClosedTime(), now);
  EXPECT_TRUE(channel->LastStatus().preStartFailure);
  EXPECT_EQ(channel->LastStatus().systemError, EAGAIN);
  struct Step {
    std::int64_t at;
    bool report;
  };
  for (const Step step : {Step{10'000'000'000, true}, Step{10'000'000'001, false},
                          Step{13'600'000'000, false}, Step{13'600'000'001, true}, Step{13'600'000'000, true},
                          Step{13'600'000'000, false}}) {
    now = step.at;
    EXPECT_EQ(channel->ShouldReportStatus(), step.report) << step.at;
  }
  channel->preStartFailure = false;
  EXPECT_FALSE(channel->ShouldReportStatus()) << "closed after a start";

  channel->attempts = 2;
  EXPECT_TRUE(channel->MakeStatus(17, 0).IsFinalAttempt());
  channel->attempts = 1;
  EXPECT_FALSE(channel->MakeStatus(17, 0).IsFinalAttempt());
  channel->ResetForLaunch();
  EXPECT_FALSE(channel->IsClosed());
  channel->AddRef();
  EXPECT_EQ(channel->Release(), 0);
  EXPECT_EQ(channel->Release(), 0) << "never below 0";
  delete channel;
  SetIOChannelClock(nullptr);
}
