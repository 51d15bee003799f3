/*
 * Runs ConnectionSocket over real loopback connections, covering plain and TLS traffic, empty
 * ranges, a peer that closes at once, an orderly TLS end and a reset. Most tests use a Pair, which
 * connects a client, accepts it and leaves the client's descriptor to the test; the handshake test
 * uses openssl s_client instead. Read answers 0 while no data is available yet and throws
 * SocketClosedError at the end of the stream, so the tests read in loops.
 */
#include "http/server/connection_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "http/server/tests/server_test_support.h"

namespace {

using ServerTest::RecordingLogger;

// The key pair and the TLS context are made once and shared by the suite's tests; connections are
// made anew in each test.
class ConnectionSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ServerTest::PrepareProcess();
    folder_ = new ServerTest::TempFolder;
    ServerTest::MakeKeyPair(*folder_, "server", "server");
    context_ = new SharedSSLContext(MakeSharedServerTLSContext(FileLocation(UText(folder_->File("server.crt"))),
                                                               FileLocation(UText(folder_->File("server.key"))),
                                                               std::string(), 0, false));
  }
  static void TearDownTestSuite() {
    delete context_;
    delete folder_;
  }

  // An accepted connection whose client end the test holds.
  struct Pair {
    Pair(const SharedSSLContext& context, bool detect) : loopback(configuration(detect)) {
      client = ServerTest::ConnectLoopback(loopback.port);
      // The listener becomes readable once a connection waits to be accepted, so AcceptConnection
      // has one to take. The limit is in microseconds, five seconds here.
      WaitUntilReadable(loopback.listener.descriptor, 5000000);
      server = AcceptConnection(loopback.listener, context);
    }
    ~Pair() {
      // A test that closes the client itself leaves -1 behind; closing the old number again could
      // hit a descriptor opened since.
      if (client != -1) ::close(client);
    }
    // The two configurations are static, one for each value of `detect`, so the returned reference
    // outlives every Pair.
    static HTTPServerConfig& configuration(bool detect) {
      static HTTPServerConfig made[2];
      made[detect].acceptPlainHTTP = detect;
      return made[detect];
    }
    ServerTest::LoopbackListener loopback;
    int client = -1;
    ConnectionSocket server;
  };

  // Reads until bytes come or a failure ends it (at most five seconds).
  static std::string ReadSome(ConnectionSocket& socket) {
    char buffer[256];
    for (int i = 0; i < 500; ++i) {
      // Bytes the TLS session already holds do not make the descriptor readable, so waiting for it
      // would only lose time.
      if (!socket.HasPendingTLSData()) WaitUntilReadable(socket.Descriptor(), 10000);
      MutableUText range(buffer, buffer + sizeof buffer);
      const std::size_t n = socket.Read(range);
      if (n) return std::string(buffer, n);
    }
    return "";
  }

  static ServerTest::TempFolder* folder_;
  static SharedSSLContext* context_;
};

ServerTest::TempFolder* ConnectionSocketTest::folder_ = nullptr;
SharedSSLContext* ConnectionSocketTest::context_ = nullptr;

TEST_F(ConnectionSocketTest, PeerClosingAtOnceEndsTheFirstRead) {
  for (const bool withContext : {true, false}) {
    for (const bool detect : {true, false}) {
      // The client closes without sending a byte, so nothing tells TLS from plain HTTP. All four
      // combinations must still throw, not return 0 until ReadSome gives up.
      Pair pair(withContext ? *context_ : SharedSSLContext(), detect);
      ::close(std::exchange(pair.client, -1));
      EXPECT_THROW(ReadSome(pair.server), SocketClosedError) << withContext << detect;
    }
  }
}

TEST_F(ConnectionSocketTest, WithoutContextEveryConnectionIsPlain) {
  for (const bool detect : {true, false}) {
    Pair pair(SharedSSLContext(), detect);
    // Not even a method letter: there is no TLS to speak.
    ASSERT_EQ(::send(pair.client, "\x16\x03\x01", 3, 0), 3);
    // The bytes look like the start of a TLS record, yet they come back unchanged even with
    // detection on.
    EXPECT_EQ(ReadSome(pair.server), "\x16\x03\x01");
    EXPECT_EQ(pair.server.Session(), nullptr);
    UText answer("ok");
    EXPECT_EQ(pair.server.Write(answer), 2u);
    char got[2];
    EXPECT_EQ(::recv(pair.client, got, 2, MSG_WAITALL), 2);
  }
}

TEST_F(ConnectionSocketTest, EmptyRangesNeverTouchTheNetwork) {
  Pair pair(*context_, true);
  char byte = 0;
  // Equal ends at a valid address make the range empty without a null pointer.
  MutableUText empty(&byte, &byte);
  UText nothing(&byte, &byte);
  // Not even the set-up runs: nothing is peeked, no session is made.
  EXPECT_EQ(pair.server.Read(empty), 0u);
  EXPECT_EQ(pair.server.Peek(empty), 0u);
  EXPECT_EQ(pair.server.Write(nothing), 0u);
  EXPECT_FALSE(pair.server.IsTLSReady());
  EXPECT_EQ(pair.server.Session(), nullptr);
}

TEST_F(ConnectionSocketTest, UnfinishedHandshakeReadsNothingAndCloseNotifyEndsTheStream) {
  HTTPServerConfig configuration;
  ServerTest::LoopbackListener loopback(configuration);
  // s_client sends its hello, a line a moment later, and at the end of its input closes the
  // session in order (close_notify).
  auto client = std::async(std::launch::async, [&] {
    // The first pause keeps the line back so that the first Read can meet the hello alone, and
    // `timeout` ends a client that hangs. The command runs on another thread because this one has
    // to play the server's side of the handshake.
    return TestPeer::Run("(sleep 0.3; printf 'hello\\n'; sleep 0.2) | timeout 10 openssl s_client -connect 127.0.0.1:" +
                         std::to_string(loopback.port) + " -tls1_3 2>&1");
  });
  ASSERT_TRUE(WaitUntilReadable(loopback.listener.descriptor, 5000000));
  ConnectionSocket server = AcceptConnection(loopback.listener, *context_);
  ASSERT_TRUE(WaitUntilReadable(server.Descriptor(), 5000000));
  char buffer[64];
  MutableUText range(buffer, buffer + sizeof buffer);
  // The hello arrives; the handshake is under way, no data yet.
  EXPECT_EQ(server.Read(range), 0u);
  EXPECT_NE(server.Session(), nullptr);
  std::string received;
  bool closed = false;
  for (int i = 0; i < 1000 && !closed; ++i) {
    if (!server.HasPendingTLSData()) WaitUntilReadable(server.Descriptor(), 10000);
    MutableUText more(buffer, buffer + sizeof buffer);
    try {
      // A read that only advances the handshake gives 0, and appending nothing is harmless.
      const std::size_t n = server.Read(more);
      received.append(buffer, n);
    } catch (const SocketClosedError&) {
      closed = true;
    }
  }
  EXPECT_EQ(received, "hello\n");
  // The client's output is fetched only when this check fails. Otherwise the future's destructor
  // waits for the command to finish.
  EXPECT_TRUE(closed) << client.get();
}

TEST_F(ConnectionSocketTest, CloseAfterResetLogsAndStillReleases) {
  Pair pair(SharedSSLContext(), false);
  ASSERT_EQ(::send(pair.client, "GET", 3, 0), 3);
  EXPECT_EQ(ReadSome(pair.server), "GET");
  // The client resets the connection.
  linger abortive{1, 0};
  ::setsockopt(pair.client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  ::close(std::exchange(pair.client, -1));
  // A reset also makes the descriptor readable, so this waits for it to arrive before Close tries
  // the shutdown.
  WaitUntilReadable(pair.server.Descriptor(), 1000000);
  RecordingLogger logger;
  // Close sets the socket's descriptor to -1, so the number is kept to ask the system afterwards
  // whether it was really released.
  const int descriptor = pair.server.Descriptor();
  pair.server.Close();
  EXPECT_EQ(pair.server.Descriptor(), -1);
  EXPECT_TRUE(logger.HasContaining("M: Socket shutdown error: Socket Error: ")) << ::testing::PrintToString(logger.Lines());
  EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
  // A second close does nothing.
  pair.server.Close();
}

}  // namespace
