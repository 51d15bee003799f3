#include "http/server/listening_sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "http/server/tests/server_test_support.h"
#include "platform/net/tests/network_namespace.h"
#include "platform/threads/event.h"

namespace {

using ServerTest::RecordingLogger;

// Inside the namespace: a link of its own (a bridge without ports, index 2) holding fe80::1,
// before anything asks the socket system which families there are.
void AddLinkLocalAddress() {
  int status = -1;
  TestPeer::Run(
      "ip link add tvk0 type bridge && ip link set tvk0 up && ip -6 addr add fe80::1/64 dev tvk0 nodad 2>&1",
      &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(TestPeer::Run("ip -o link show tvk0 | cut -d: -f1"), "2\n");
}

std::string LocalAddressOf(int descriptor, int* v6only = nullptr) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
  if (v6only) {
    socklen_t size = sizeof *v6only;
    *v6only = -1;
    ::getsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, v6only, &size);
  }
  IPAddress ip = IPAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&address));
  IPAddress::UnmapIPv4(ip);
  return IPAddress::Format(ip, false, 2, 0, true).ToStdString();
}

TEST(OpenListeningSockets, BindListsInANamespace) {
  TVK_IN_NETWORK_NAMESPACE(OpenListeningSockets, BindListsInANamespace);
  AddLinkLocalAddress();
  struct Case {
    const char* bindAddress;
    std::vector<std::string> listening;  // local addresses, zones shown
    std::vector<std::string> errors;
  } cases[] = {
      {"x;127.0.0.1", {"127.0.0.1"}, {"E: Illegal binding-address specification: x"}},
      {" 127.0.0.1 ;127.0.0.1;;", {"127.0.0.1"},
       {"E: Ignoring duplicate address: 127.0.0.1", "E: Illegal binding-address specification: ",
        "E: Illegal binding-address specification: "}},
      {"fe80::1;::1",
       {"::1"},
       {"E: Illegal binding-address specification: fe80::1 is a link-local IPV6 address and thus requires a zone "
        "index."}},
      {"fe80::1%2", {"fe80::1%2"}, {}},
      {"", {"::"}, {}},
  };
  for (const Case& c : cases) {
    RecordingLogger logger;
    HTTPServerConfig configuration;
    configuration.bindAddress = c.bindAddress;
    configuration.listenPort = 0;
    // Set already: a case that opens nothing returns instead of retrying.
    Event stop;
    stop.Set();
    ListeningSockets listeners;
    ASSERT_TRUE(OpenListeningSockets(configuration, stop, listeners)) << c.bindAddress;
    std::vector<std::string> listening;
    for (const auto& listener : listeners) listening.push_back(LocalAddressOf(listener->descriptor));
    EXPECT_EQ(listening, c.listening) << c.bindAddress;
    std::vector<std::string> errors;
    for (const std::string& line : logger.Lines())
      if (line.rfind("E: ", 0) == 0) errors.push_back(line);
    EXPECT_EQ(errors, c.errors) << c.bindAddress;
  }
  {
    // The IPv6 wildcard and mapped IPv4 serve IPv4 clients; any other IPv6 address does not.
    HTTPServerConfig configuration;
    configuration.bindAddress = ";127.0.0.1;::1;::";
    Event stop;
    stop.Set();
    ListeningSockets listeners;
    RecordingLogger logger;
    ASSERT_TRUE(OpenListeningSockets(configuration, stop, listeners));
    ASSERT_EQ(listeners.size(), 3u);
    int v6only[3];
    for (int i = 0; i < 3; ++i) LocalAddressOf(listeners[static_cast<std::size_t>(i)]->descriptor, &v6only[i]);
    EXPECT_EQ(v6only[0], 0);
    EXPECT_EQ(v6only[1], 1);
    EXPECT_EQ(v6only[2], 0);
    EXPECT_TRUE(logger.Has("M: Opening socket with IP address: ::1"));
    EXPECT_TRUE(logger.Has("M: Opening socket with IP address: 127.0.0.1"));
  }
}

TEST(OpenListeningSockets, TakenPortIsRetriedUntilTheStop) {
  ServerTest::PrepareProcess();
  // A listener of the test holds the port.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  const std::uint16_t port = ServerTest::BoundPort(holder);

  RecordingLogger logger;
  HTTPServerConfig configuration;
  configuration.bindAddress = "127.0.0.1";
  configuration.listenPort = port;
  Event stop;
  ListeningSockets listeners;
  const auto started = std::chrono::steady_clock::now();
  auto opening = std::async(std::launch::async, [&] { return OpenListeningSockets(configuration, stop, listeners); });
  const std::string retry = "E: Unable to start http server: socket may already be in use on port " +
                            std::to_string(port) + ",  next retry in 30 seconds";
  while (!logger.Has(retry) && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop.Set();
  EXPECT_FALSE(opening.get());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(listeners.empty());
  // The address-in-use failure carries no text: its class names it.
  EXPECT_TRUE(logger.HasContaining("E: Can't listen on address [127.0.0.1]: ")) << logger.Lines()[1];
  EXPECT_TRUE(logger.HasContaining("SocketAddrInUse")) << logger.Lines()[1];
  ::close(holder);
}

TEST(SocketSet, WaitsInWholeMilliseconds) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  SocketSet set;
  EXPECT_TRUE(set.IsEmpty());
  set.Add(-1, POLLIN);
  EXPECT_TRUE(set.IsEmpty());
  set.AddForReading(pair[0]);
  set.AddForWriting(pair[0]);
  set.AddForReading(pair[1]);
  // Below a millisecond: a poll that returns at once.
  const auto started = std::chrono::steady_clock::now();
  set.Wait(999);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(50));
  EXPECT_TRUE(set.IsWritable(pair[0]));
  EXPECT_FALSE(set.IsReadable(pair[0]));
  EXPECT_FALSE(set.IsReadable(pair[1]));
  EXPECT_FALSE(set.IsWritable(pair[1]));  // not asked for
  EXPECT_FALSE(set.IsReadable(-1));
  ASSERT_EQ(::write(pair[0], "x", 1), 1);
  set.Wait(1000000);
  EXPECT_TRUE(set.IsReadable(pair[1]));
  EXPECT_FALSE(set.IsReadable(12345));
  // Nothing to wait on: a sleep of the whole milliseconds only.
  SocketSet empty;
  const auto slept = std::chrono::steady_clock::now();
  empty.Wait(20999);
  const auto elapsed = std::chrono::steady_clock::now() - slept;
  EXPECT_GE(elapsed, std::chrono::milliseconds(20));
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
