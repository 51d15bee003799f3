// Arrival records over a real socket pair: the bytes the record sends back are read from
// the other end.
#include "settings/transfer_connection.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "data/streams/data_feeding.h"
#include "settings/tests/settings_test_support.h"

namespace {

// The connection under test uses ends[0]; Send and ReadBack play its peer on ends[1]. The
// destructor closes both descriptors.
struct SocketPair {
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends); }
  ~SocketPair() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // A stream socket may take fewer bytes than offered, so the loop goes on from the first unsent
  // byte.
  void Send(std::size_t count) {
    const std::string bytes(count, 'x');
    std::size_t sent = 0;
    while (sent < count) sent += static_cast<std::size_t>(::send(ends[1], bytes.data() + sent, count - sent, 0));
  }
  // Blocks until `count` bytes have come. On end of stream or an error it returns the shorter
  // string, which is why callers assert the size before they index into it.
  std::string ReadBack(std::size_t count) {
    std::string out(count, '\0');
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = ::recv(ends[1], out.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
  }
  int ends[2];
};

// Decodes four big-endian bytes: 0, 0, 3, 232 give 3 * 256 + 232 = 1000. Without the cast to
// unsigned char, a byte such as 232 would be negative where char is signed and would spoil the
// higher bits.
std::uint32_t Word(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Reads exactly `count` bytes through the record.
ssize_t ReceiveAll(TransferConnection& connection, int socket, std::size_t count, bool report) {
  std::vector<char> buffer(count);
  return connection.Receive(false, socket, buffer.data(), buffer.size(), report);
}

}  // namespace

TEST(TransferConnection, ReportedReceivesAreAnsweredWithArrivalRecords) {
  SocketPair pair;
  TransferConnection connection;
  connection.Reset();
  // Reset queues the start byte without sending it; it leaves with the first reported receive.
  EXPECT_EQ(connection.PendingOutput().Length(), 1u);
  std::int64_t previous = 0;
  std::vector<std::uint32_t> counts;
  for (std::size_t size : {1000u, 500u, 2000u}) {
    pair.Send(size);
    EXPECT_EQ(ReceiveAll(connection, pair.ends[0], size, true), static_cast<ssize_t>(size));
  }
  // One start byte and three records of 8 bytes make 25.
  const std::string back = pair.ReadBack(25);
  ASSERT_EQ(back.size(), 25u);
  EXPECT_EQ(back[0], '\0');
  for (int i = 0; i < 3; ++i) {
    // Record i starts at 1 + 8 * i, so the counts are at 1, 9 and 17 and the elapsed times four
    // bytes further on, at 5, 13 and 21.
    counts.push_back(Word(back, 1 + 8 * i));
    const std::int64_t elapsed = Word(back, 5 + 8 * i);
    EXPECT_GE(elapsed, previous);
    previous = elapsed;
  }
  EXPECT_EQ(counts, (std::vector<std::uint32_t>{1000, 500, 2000}));
  EXPECT_EQ(connection.TotalReceived(), 3500u);
  EXPECT_EQ(connection.Reported(), 3500u);
  EXPECT_EQ(connection.PendingOutput().Length(), 0u);
}

// The first receive is counted but not answered, so Reported stays 0. The second record covers
// everything since then, 300 + 200 = 500, and the peer gets 9 bytes: the start byte and one
// record.
TEST(TransferConnection, UnreportedBytesJoinTheNextRecord) {
  SocketPair pair;
  TransferConnection connection;
  connection.Reset();
  pair.Send(300);
  EXPECT_EQ(ReceiveAll(connection, pair.ends[0], 300, false), 300);
  EXPECT_EQ(connection.Reported(), 0u);
  pair.Send(200);
  EXPECT_EQ(ReceiveAll(connection, pair.ends[0], 200, true), 200);
  const std::string back = pair.ReadBack(9);
  ASSERT_EQ(back.size(), 9u);
  EXPECT_EQ(Word(back, 1), 500u);
}

// The descriptor -1 makes recv fail. The result is returned before anything is counted or queued,
// so the start byte is still alone in the queue.
TEST(TransferConnection, AFailedReceiveCountsNothing) {
  TransferConnection connection;
  connection.Reset();
  char buffer[16];
  EXPECT_EQ(connection.Receive(false, -1, buffer, sizeof buffer, true), -1);
  EXPECT_EQ(connection.TotalReceived(), 0u);
  EXPECT_EQ(connection.PendingOutput().Length(), 1u);
}

// The queue of 1024 bytes takes the start byte and 127 records, 1 + 127 * 8 = 1017. The 7 bytes
// left cannot hold another record, so later receives still count but are not reported. 200 rounds
// go well past that point.
TEST(TransferConnection, AFullQueueNeverHoldsATornRecord) {
  SocketPair pair;
  TransferConnection connection;
  connection.Reset();
  // The peer never reads and the back channel cannot be sent: closing our sending side
  // makes every send fail while receives still work.
  ::shutdown(pair.ends[0], SHUT_WR);
  struct sigaction ignore {};
  // The signal action belongs to the whole process, so the previous one is kept in `saved` for the
  // call that restores it at the end of the test.
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ::sigaction(SIGPIPE, &ignore, &saved);
  std::size_t received = 0;
  for (int i = 0; i < 200; ++i) {
    pair.Send(10);
    char buffer[10];
    ASSERT_EQ(connection.Receive(false, pair.ends[0], buffer, sizeof buffer, true), 10);
    received += 10;
  }
  EXPECT_EQ(connection.TotalReceived(), received);
  // Without the start byte, the length must be a multiple of the record size, or a record was cut.
  EXPECT_EQ((connection.PendingOutput().Length() - 1) % ArrivalTimeWriter::kRecordSize, 0u);
  EXPECT_LE(connection.PendingOutput().Length(), TransferConnection::kPendingCapacity);
  EXPECT_LT(connection.Reported(), received);
  ::sigaction(SIGPIPE, &saved, nullptr);
}

// A record carries the low 32 bits of each value: 0x100000005 is written as 5 and 0x1000000007 as
// 7. The writer still adds the full 64-bit count to its position, so the third call must give
// 0x100000005 as its offset to be accepted.
TEST(ArrivalTimeWriter, EncodesTheLowWordsAndIgnoresGaps) {
  std::vector<unsigned char> bytes;
  VectorAppender appender(bytes);
  ArrivalTimeWriter writer;
  writer.SetTarget(appender);
  writer.Begin();
  writer.Arrival(0, 0x100000005ull, 0x1000000007ll);
  writer.Arrival(12345, 1, 1);  // not contiguous: ignored
  writer.Arrival(0x100000005ull, 2, 3);
  const std::vector<unsigned char> expected{0, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0, 2, 0, 0, 0, 3};
  EXPECT_EQ(bytes, expected);
}

namespace {

// Both ends of a TLS connection over a socket pair, with a certificate the openssl tool made.
class TLSPair {
 public:
  explicit TLSPair(const std::string& folder) {
    const std::string key = folder + "/key.pem", cert = folder + "/cert.pem";
    TestPeer::Run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=loopback -days 1 -keyout '" + key +
                  "' -out '" + cert + "' 2>/dev/null");
    server_ctx = SSL_CTX_new(TLS_server_method());
    client_ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_use_certificate_file(server_ctx, cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(server_ctx, key.c_str(), SSL_FILETYPE_PEM);
    server = SSL_new(server_ctx);
    client = SSL_new(client_ctx);
    // The client takes ends[0], the end that the connection under test uses in the plain tests
    // too.
    SSL_set_fd(server, sockets.ends[1]);
    SSL_set_fd(client, sockets.ends[0]);
    // Each side of the handshake waits for the other's messages on blocking sockets, so the accept
    // needs its own thread while this one connects. The join must come before `accepted` is read.
    std::thread accept([this] { accepted = SSL_accept(server) == 1; });
    connected = SSL_connect(client) == 1;
    accept.join();
  }
  // The body runs before the member `sockets` is destroyed, so the TLS objects are gone before
  // their descriptors close.
  ~TLSPair() {
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(client_ctx);
    SSL_CTX_free(server_ctx);
  }
  SocketPair sockets;
  SSL_CTX* server_ctx;
  SSL_CTX* client_ctx;
  SSL* server;
  SSL* client;
  bool accepted = false;
  bool connected = false;
};

}  // namespace

TEST(TransferConnection, OverTLSReadsOneByteLessThanTheBufferAndAnswersThroughIt) {
  TestFolder folder;
  TLSPair tls(folder.Path());
  ASSERT_TRUE(tls.accepted && tls.connected);
  const std::string body(8000, 'b');
  // Nothing reads the other end yet, so the body must fit in the socket's buffer for this call to
  // return.
  ASSERT_EQ(SSL_write(tls.server, body.data(), static_cast<int>(body.size())), 8000);

  TransferConnection connection;
  connection.SetTLS(tls.client);
  connection.Reset();
  char buffer[4096];
  std::size_t received = 0;
  while (received < body.size()) {
    const ssize_t n = connection.Receive(true, tls.sockets.ends[0], buffer, sizeof buffer, true);
    ASSERT_GT(n, 0);
    // A TLS receive asks for size - 1 bytes, here 4095, so the 8000 bytes need at least two
    // receives, and the number of records is not fixed.
    EXPECT_LE(n, 4095);
    received += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(connection.TotalReceived(), 8000u);
  EXPECT_EQ(connection.PendingOutput().Length(), 0u);

  // The server reads the back channel: the start byte and records that add up to the body.
  std::string back;
  char piece[256];
  // Records may arrive in several reads, so it goes on until the start byte and whole records are
  // there and their counts add up to 8000. For example, 4095 + 3905 is complete at 17 bytes. The
  // sum is worked out only when the length already fits whole records.
  while (back.size() < 1 || (back.size() - 1) % 8 != 0 || [&] {
           std::uint64_t sum = 0;
           for (std::size_t at = 1; at + 8 <= back.size(); at += 8) sum += Word(back, at);
           return sum < 8000;
         }()) {
    const int n = SSL_read(tls.server, piece, sizeof piece);
    ASSERT_GT(n, 0);
    back.append(piece, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(back[0], '\0');
}
