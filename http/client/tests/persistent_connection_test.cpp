#include "http/client/persistent_connection.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/pem.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/client_state.h"
#include "agent/core/relay_urls.h"
#include "http/client/tests/request_peers.h"
#include "settings/client_option_table.h"
#include "settings/tests/process_root.h"
#include "testsupport/http_peers.h"
#include "testsupport/peer.h"

namespace {

using namespace RequestPeers;
using State = PersistentConnectionState;
constexpr std::int64_t kSecond = 1000000;

// The UI session as the connection sees it; the main thread may log too.
class LockedSession : public ListenerSession {
 public:
  void PostCommand(const ListenerCommand&) override {}
  void Log(UText text, ListenerLogKind) override {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(text.ToStdString());
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }
  bool Logged(const std::string& line) const {
    for (const std::string& each : Lines()) {
      if (each == line) return true;
    }
    return false;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A relay on 127.0.0.1 that asks for a client certificate of its CA, answers the request and
// holds the connection open; every request is logged.
class Relay {
 public:
  Relay(const Folder& folder, const std::string& name, const std::string& head)
      : log_(folder / (name + ".log")) {
    const std::string script = folder / (name + ".json");
    WriteFile(script, "{\"routes\": {\"/\": [" + Response(head, "hang") + "]}}");
    process_ = std::make_unique<TestPeer::HttpPeerProcess>(std::vector<std::string>{
        "origin", "--host", "127.0.0.1", "--script", script, "--log", log_, "--cert", folder / "relay.crt", "--key",
        folder / "relay.key", "--client-ca", folder / "ca.crt"});
  }
  bool Ready() const { return process_->Ready(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(process_->Port()); }
  std::size_t Requests() const { return Count(ReadFile(log_), "\n"); }
  // A field of the last request logged.
  std::string Last(const std::string& field) const {
    return TestPeer::TrimTrailingNewlines(TestPeer::Run("jq -rs '.[-1]." + field + "' " + Quote(log_)));
  }

 private:
  std::string log_;
  std::unique_ptr<TestPeer::HttpPeerProcess> process_;
};

class PersistentConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new Folder();
    const Folder& f = *folder_;
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    TestPeer::Run("cd " + Quote(f / "") + " && openssl req -x509" + ec +
                  "-days 2 -subj /CN=RelayTestCA -keyout ca.key -out ca.crt 2>/dev/null && "
                  "openssl req" + ec + "-subj /CN=127.0.0.1 -keyout relay.key -out relay.csr 2>/dev/null && "
                  "openssl x509 -req -in relay.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 "
                  "-out relay.crt 2>/dev/null && "
                  "openssl req" + ec + "-subj /CN=agent-2 -keyout agent.key -out agent.csr 2>/dev/null && "
                  "openssl x509 -req -in agent.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 "
                  "-out agent.crt 2>/dev/null");
    heartbeatRelay_ = new Relay(
        f, "heartbeat", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Vantor-Persistent-HB-Frequency: 30\r\n\r\n");
    plainRelay_ = new Relay(f, "plain", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  }
  static void TearDownTestSuite() {
    delete heartbeatRelay_;
    delete plainRelay_;
    delete folder_;
  }

  void SetUp() override {
    ASSERT_TRUE(heartbeatRelay_->Ready());
    ASSERT_TRUE(plainRelay_->Ready());
  }

  // The agent's key and certificate, and its CA certificate.
  static CertificateBundle Material() {
    CertificateBundle bundle;
    auto read = [](const std::string& path, auto reader) {
      std::FILE* file = std::fopen(path.c_str(), "r");
      auto* object = file ? reader(file, nullptr, nullptr, nullptr) : nullptr;
      if (file) std::fclose(file);
      return object;
    };
    bundle.SetClientKey(read(*folder_ / "agent.key", PEM_read_PrivateKey));
    bundle.SetClientCertificate(read(*folder_ / "agent.crt", PEM_read_X509));
    bundle.SetCACertificate(read(*folder_ / "ca.crt", PEM_read_X509));
    return bundle;
  }

  static PersistentConnectionSettings Settings(const std::string& relay) {
    PersistentConnectionSettings settings;
    settings.enabled = true;
    settings.relay = relay;
    settings.computerId = 2;
    settings.retryLimit = 3;
    settings.retryIntervalSeconds = 100;
    settings.ipMode = IPv4Only;
    settings.material = Material();
    return settings;
  }

  static Folder* folder_;
  static Relay* heartbeatRelay_;
  static Relay* plainRelay_;

  std::atomic<std::int64_t> now_{1000 * kSecond};
  PersistentConnection connection_{[this] { return now_.load(); }};
  LockedSession session_;
  ListenDescriptors descriptors_;

  void PollAt(std::int64_t seconds) {
    now_ = 1000 * kSecond + seconds * kSecond;
    connection_.Poll(descriptors_, session_);
  }
};

Folder* PersistentConnectionTest::folder_ = nullptr;
Relay* PersistentConnectionTest::heartbeatRelay_ = nullptr;
Relay* PersistentConnectionTest::plainRelay_ = nullptr;

TEST(PersistentHeaderHandler, WritesTheAgentsRequestHeaders) {
  struct Case {
    std::int64_t id;
    const char* idLine;
  } cases[] = {
      {12345, "x-vantor-zozureva-computerid: 12345\r\n"},
      {-2, "x-vantor-zozureva-computerid: 18446744073709551614\r\n"},
  };
  for (const Case& c : cases) {
    PersistentHeaderHandler handler(c.id);
    AutoUString<UTF8> request;
    handler.WriteRequestHeaders(request);
    const std::string text = request.AsUText().ToStdString();
    const std::string tail = std::string("x-tvk-persistent-header: 1\r\n") + c.idLine + "Connection: Keep-Alive\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.find("User-Agent: (Vantor TVKClient "), 0u) << text;
  }
}

TEST(PersistentHeaderHandler, ReadsTheHeartbeatFrequencyAtALineStart) {
  struct Case {
    const char* section;
    std::uint32_t frequency;
  } cases[] = {
      {"http/1.1 200 ok\r\nx-vantor-persistent-hb-frequency: 30\r\n\r\n", 30},
      {"http/1.1 200 ok\r\nx-vantor-persistent-hb-frequency:\t 7", 7},
      {"http/1.1 200 ok\nx-vantor-persistent-hb-frequency:45\n\n", 45},
      {"http/1.1 200 ok\r\n\r\n", 0},
      {"http/1.1 200 ok\r\nx-other: x-vantor-persistent-hb-frequency: 30\r\n\r\n", 0},
      {"http/1.1 200 ok\r\nx-vantor-persistent-hb-frequency: soon\r\n\r\n", 0},
      {"http/1.1 200 ok\r\nx-vantor-persistent-hb-frequency: 99999999999\r\n\r\n", 0},
  };
  for (const Case& c : cases) {
    PersistentHeaderHandler handler(1);
    handler.heartbeatFrequency = 1234;
    handler.ParseResponseHeaderLine(UText(c.section));
    EXPECT_EQ(handler.heartbeatFrequency, c.frequency) << c.section;
    EXPECT_EQ(handler.httpStatus, 200u);
  }
}

TEST(RelayAddress, SplitsAtTheLastColonOutsideBrackets) {
  struct Case {
    const char* text;
    const char* host;
    std::uint16_t port;
  } cases[] = {
      {"[2001:db8::1]:52311", "2001:db8::1", 52311},
      {"relay:52311", "relay", 52311},
      {"relay.example:8052", "relay.example", 8052},
      {"10.0.0.1:443", "10.0.0.1", 443},
      {"relay", "relay", 52311},
      {"[2001:db8::1]", "2001:db8::1", 52311},
      {"2001:db8::1", "2001:db8::1", 52311},
      {"relay:port", "relay", 52311},
      {"relay:70000", "relay", 52311},
      {"", "", 52311},
  };
  for (const Case& c : cases) {
    const RelayAddress relay = SplitRelayAddress(UText(c.text));
    EXPECT_EQ(relay.host, c.host) << c.text;
    EXPECT_EQ(relay.port, c.port) << c.text;
  }
}

TEST_F(PersistentConnectionTest, OpensTheRequestThatTheRelayHoldsOpen) {
  struct Case {
    Relay* relay;
    std::uint32_t heartbeat;
  } cases[] = {{heartbeatRelay_, 30}, {plainRelay_, 0}};
  for (const Case& c : cases) {
    PersistentConnection connection([this] { return now_.load(); });
    connection.Configure(Settings(c.relay->Address()), true);
    const std::size_t before = c.relay->Requests();
    connection.MarkClosed();
    now_ += 60 * kSecond;
    ListenDescriptors descriptors{-1};
    connection.Poll(descriptors, session_);
    ASSERT_EQ(connection.State(), State::Connected);
    ASSERT_EQ(descriptors.size(), 2u);
    EXPECT_EQ(descriptors[1], connection.SocketDescriptor());
    EXPECT_TRUE(connection.IsSocket(descriptors[1]));
    EXPECT_EQ(connection.HeartbeatIntervalSeconds(), c.heartbeat);
    ASSERT_EQ(c.relay->Requests(), before + 1);

    // The log keeps the head without its last line end.
    const std::string head = c.relay->Last("head") + "\r\n";
    EXPECT_EQ(head.find("GET / HTTP/1.0\r\n"), 0u) << head;
    EXPECT_EQ(Count(head, "\nx-tvk-persistent-header: 1\r\n"), 1u) << head;
    EXPECT_EQ(Count(head, "\nx-vantor-zozureva-computerid: 2\r\n"), 1u) << head;
    EXPECT_EQ(Count(head, "\nConnection: Keep-Alive\r\n"), 2u) << head;
    EXPECT_EQ(c.relay->Last("client"), "agent-2");

    // The keep-alive options, read back from the descriptor.
    const int descriptor = connection.SocketDescriptor();
    struct Option {
      int level;
      int name;
      int value;
    } options[] = {{SOL_SOCKET, SO_KEEPALIVE, 1},
                   {IPPROTO_TCP, TCP_KEEPCNT, 10},
                   {IPPROTO_TCP, TCP_KEEPIDLE, 14400},
                   {IPPROTO_TCP, TCP_KEEPINTVL, 30}};
    for (const Option& option : options) {
      int value = -1;
      socklen_t length = sizeof value;
      ASSERT_EQ(::getsockopt(descriptor, option.level, option.name, &value, &length), 0);
      EXPECT_EQ(value, option.value) << option.name;
    }
    timeval timeout{1, 1};
    socklen_t length = sizeof timeout;
    ASSERT_EQ(::getsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, &length), 0);
    EXPECT_EQ(timeout.tv_sec, 0);
    EXPECT_EQ(timeout.tv_usec, 0);

    connection.CloseSocket(descriptors, StreamCloseReason::OrderlyClose);
    EXPECT_EQ(connection.State(), State::WaitingToRetry);
    EXPECT_EQ(descriptors, ListenDescriptors{-1});
    EXPECT_EQ(connection.SocketDescriptor(), -1);
  }
  EXPECT_TRUE(session_.Logged("Establishing persistent connection"));
  EXPECT_TRUE(session_.Logged("OpenPersistentConnection: socket opened successfully."));
  EXPECT_TRUE(session_.Logged("ClosePersistentConnection: close socket."));
}

// Each step happens at a time (seconds after the start) and leaves a state and a descriptor list
// of a size; the heartbeat relay gives an interval of 30 s.
TEST_F(PersistentConnectionTest, StateMachine) {
  enum class Action { Poll, MarkClosed, MarkForReset, UdpPing, Heartbeat, Disable };
  struct Step {
    std::int64_t at;
    Action action;
    State state;
    std::size_t listed;
    const char* logged = nullptr;
  };
  struct Scenario {
    const char* name;
    bool deadRelay;
    std::uint8_t retryLimit;
    std::vector<Step> steps;
    bool relayNeeded = true;
  };
  const std::vector<Scenario> scenarios = {
      {"the first open waits 60 s after MarkClosed",
       false,
       3,
       {{0, Action::Poll, State::Off, 0},
        {0, Action::MarkClosed, State::Closed, 0},
        {59, Action::Poll, State::Closed, 0},
        {60, Action::Poll, State::Connected, 1, "OpenPersistentConnection: socket opened successfully."}}},
      {"four expiries without a heartbeat recycle",
       false,
       3,
       {{0, Action::MarkClosed, State::Closed, 0},
        {60, Action::Poll, State::Connected, 1},
        {94, Action::Poll, State::Connected, 1},
        {95, Action::Poll, State::Connected, 1},
        {130, Action::Poll, State::Connected, 1},
        {165, Action::Poll, State::Connected, 1},
        {199, Action::Poll, State::Connected, 1},
        {200, Action::Poll, State::WaitingToRetry, 0,
         "PersistentConnection Heartbeat is not received three times in a row, recycling the Persistent "
         "Connection."}}},
      {"a heartbeat starts the count again",
       false,
       3,
       {{0, Action::MarkClosed, State::Closed, 0},
        {60, Action::Poll, State::Connected, 1},
        {95, Action::Poll, State::Connected, 1},
        {130, Action::Poll, State::Connected, 1},
        {150, Action::Heartbeat, State::Connected, 1, "Persistent heartbeat received."},
        {185, Action::Poll, State::Connected, 1},
        {220, Action::Poll, State::Connected, 1},
        {255, Action::Poll, State::Connected, 1},
        {290, Action::Poll, State::WaitingToRetry, 0}}},
      {"retry limit 0 gives up at the first retry step",
       true,
       0,
       {{0, Action::MarkClosed, State::Closed, 0},
        {60, Action::Poll, State::WaitingToRetry, 0, "EstablishPersistentConnection failed."},
        {99, Action::Poll, State::WaitingToRetry, 0},
        {100, Action::Poll, State::Off, 0},
        {500, Action::Poll, State::Off, 0}}},
      {"retry limit 1 tries once more after the interval and the 60 s",
       true,
       1,
       {{0, Action::MarkClosed, State::Closed, 0},
        {60, Action::Poll, State::WaitingToRetry, 0},
        {100, Action::Poll, State::Closed, 0},
        {159, Action::Poll, State::Closed, 0},
        {160, Action::Poll, State::WaitingToRetry, 0},
        {199, Action::Poll, State::WaitingToRetry, 0},
        {200, Action::Poll, State::Off, 0}}},
      {"a reachability ping turns the connection off without the 60 s",
       false,
       3,
       {{0, Action::MarkClosed, State::Closed, 0},
        {1, Action::UdpPing, State::Closed, 0},
        {2, Action::Poll, State::Off, 0, "OpenPersistentConnection: UDP received."},
        {3, Action::MarkClosed, State::Closed, 0},
        {63, Action::Poll, State::Connected, 1}}},
      {"MarkForReset closes an open connection and leaves Off alone",
       false,
       3,
       {{0, Action::MarkForReset, State::Off, 0},
        {0, Action::MarkClosed, State::Closed, 0},
        {60, Action::Poll, State::Connected, 1},
        {61, Action::MarkForReset, State::ResetRequested, 1},
        {62, Action::Poll, State::Off, 0, "ClosePersistentConnection: close socket."}}},
      {"disabled: polls do nothing",
       false,
       3,
       {{0, Action::MarkClosed, State::Closed, 0},
        {1, Action::Disable, State::Closed, 0},
        {100, Action::Poll, State::Closed, 0}}},
      {"without a relay the open waits",
       false,
       3,
       {{0, Action::MarkClosed, State::Closed, 0}, {100, Action::Poll, State::Closed, 0}},
       false},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    PersistentConnection connection([this] { return now_.load(); });
    PersistentConnectionSettings settings =
        Settings(scenario.deadRelay ? "127.0.0.1:" + std::to_string(FreePort("127.0.0.1")) : heartbeatRelay_->Address());
    settings.retryLimit = scenario.retryLimit;
    connection.Configure(settings, scenario.relayNeeded);
    LockedSession session;
    ListenDescriptors descriptors;
    for (const Step& step : scenario.steps) {
      now_ = (1000 + step.at) * kSecond;
      switch (step.action) {
        case Action::Poll: connection.Poll(descriptors, session); break;
        case Action::MarkClosed: connection.MarkClosed(); break;
        case Action::MarkForReset: connection.MarkForReset(); break;
        case Action::UdpPing: connection.SetUdpReachable(); break;
        case Action::Heartbeat: connection.OnHeartbeat(30); break;
        case Action::Disable: connection.SetEnabled(false); break;
      }
      EXPECT_EQ(connection.State(), step.state) << "at " << step.at;
      EXPECT_EQ(descriptors.size(), step.listed) << "at " << step.at;
      if (step.logged) {
        EXPECT_TRUE(session.Logged(step.logged)) << step.logged;
      }
    }
    // A connection that is listed is the connection's socket, and only that one.
    if (!descriptors.empty()) {
      EXPECT_TRUE(connection.IsSocket(descriptors[0]));
    }
    if (connection.State() != State::Connected) {
      EXPECT_EQ(connection.SocketDescriptor(), -1);
    }
  }
}

TEST_F(PersistentConnectionTest, ListenerRebuildParksTheOnlyListeningSocket) {
  struct Case {
    bool connect;
    bool enabled;
    State after;
    bool parked;
  } cases[] = {
      {true, true, State::WaitingToRetry, true},
      {false, true, State::Closed, true},
      {true, false, State::Off, false},
  };
  for (const Case& c : cases) {
    PersistentConnection connection([this] { return now_.load(); });
    connection.Configure(Settings(heartbeatRelay_->Address()), true);
    connection.MarkClosed();
    ListenDescriptors descriptors{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    const int udp = descriptors[0];
    if (c.connect) {
      now_ += 60 * kSecond;
      connection.Poll(descriptors, session_);
      ASSERT_EQ(connection.State(), State::Connected);
    }
    connection.SetEnabled(c.enabled);
    connection.ParkListenSocket(descriptors);
    EXPECT_EQ(connection.State(), c.after);
    EXPECT_EQ(connection.SocketDescriptor(), -1);
    ASSERT_EQ(descriptors.size(), 1u);
    EXPECT_EQ(connection.IsSocketOpen(), c.parked);
    EXPECT_EQ(descriptors[0], c.parked ? -1 : udp);
    // A listener whose only entry is already parked leaves the parked socket alone.
    connection.ParkListenSocket(descriptors);
    EXPECT_EQ(connection.IsSocketOpen(), c.parked);
    int taken = -2;
    connection.TakeListenSocket(taken);
    EXPECT_EQ(taken, c.parked ? udp : -1);
    EXPECT_FALSE(connection.IsListenSocketParked());
    ::close(udp);
  }
}

TEST_F(PersistentConnectionTest, ReopenCommandListenerParksAUdpSocketOnThePort) {
  const std::uint16_t port = FreePort("127.0.0.1");
  PersistentConnection connection;
  ASSERT_TRUE(connection.ReopenCommandListener(IPv4Only, port));
  ASSERT_TRUE(connection.IsListenSocketParked());
  // Reopening closes the parked socket first, so the port is free for the new one.
  ASSERT_TRUE(connection.ReopenCommandListener(IPv4Only, port));
  int descriptor = -1;
  connection.TakeListenSocket(descriptor);
  ASSERT_NE(descriptor, -1);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohs(bound.sin_port), port);
  int type = 0;
  length = sizeof type;
  ::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length);
  EXPECT_EQ(type, SOCK_DGRAM);

  // The port is taken now: the open fails and nothing is parked.
  EXPECT_FALSE(connection.ReopenCommandListener(IPv4Only, port));
  EXPECT_FALSE(connection.IsListenSocketParked());
  ::close(descriptor);
}

TEST_F(PersistentConnectionTest, UdpMessagesAreCutTo512BytesWithTheEndMark) {
  // A python3 socket on 127.0.0.1 receives the datagrams and reports each one's length and tail.
  std::FILE* receiver = ::popen(
      "python3 -c '\n"
      "import socket, sys\n"
      "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "s.bind((\"127.0.0.1\", 0)); s.settimeout(10)\n"
      "print(s.getsockname()[1], flush=True)\n"
      "for _ in range(4):\n"
      "    d = s.recv(4096)\n"
      "    print(len(d), d[-4:].hex(), d[:-4] == bytes(i % 251 for i in range(len(d) - 4)), flush=True)\n"
      "'",
      "r");
  ASSERT_NE(receiver, nullptr);
  int port = 0;
  ASSERT_EQ(std::fscanf(receiver, "%d", &port), 1);
  PersistentConnectionSettings settings;
  settings.listenPort = static_cast<std::uint16_t>(port);
  connection_.Configure(settings, false);
  ListenDescriptors none;
  connection_.Poll(none, session_);  // the session that takes the log lines

  std::string pattern;
  for (int i = 0; i < 600; ++i) pattern += static_cast<char>(i % 251);
  for (const std::size_t length : {10, 508, 509, 600}) connection_.SendUDPMessage("127.0.0.1", length, pattern.data());
  connection_.SendUDPMessage("not-an-address", 10, pattern.data());
  std::string received;
  char line[256];
  while (std::fgets(line, sizeof line, receiver)) received += line;
  ::pclose(receiver);
  const std::string done = TestPeer::Hex(std::string("DONE"));
  const std::string tail600 = TestPeer::Hex(pattern.substr(508, 4));
  EXPECT_EQ(received, "\n14 " + done + " True\n512 " + done + " True\n512 " + TestPeer::Hex(pattern.substr(508, 1)) +
                          TestPeer::Hex(std::string("DON")) + " True\n512 " + tail600 + " True\n")
      << received;
  EXPECT_TRUE(session_.Logged("Sent UDP message to 127.0.0.1."));
  EXPECT_TRUE(session_.Logged("Failure sending UDP message to not-an-address."));
}

TEST(PersistentConnectionSettings, ComeFromTheClientSettingsAndTheCurrentRelay) {
  const auto setting = [](const std::string& name, const std::string& value) {
    return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue=" + value + "\n";
  };
  // Options are held once read: a new configuration file is read again through these.
  const auto reset = [](const std::string& text) {
    ResetAgentConfiguration(text);
    for (const char* name : {"_TVKClient_PersistentConnection_Enabled", "_TVKClient_PersistentConnection_RetryLimit",
                             "_TVKClient_PersistentConnection_RetryIntervalSeconds"})
      InvalidateClientOption(UText(name));
  };
  reset(setting("_TVKClient_PersistentConnection_Enabled", "1") +
                          setting("_TVKClient_PersistentConnection_RetryLimit", "7") +
                          setting("_TVKClient_PersistentConnection_RetryIntervalSeconds", "45"));
  ClientSettings::SetCurrentRelay(false, UText("[2001:db8::1]:52312"));
  const PersistentConnectionSettings settings = ReadPersistentConnectionSettings();
  EXPECT_TRUE(settings.enabled);
  EXPECT_EQ(settings.retryLimit, 7);
  EXPECT_EQ(settings.retryIntervalSeconds, 45u);
  EXPECT_EQ(settings.relay, "[2001:db8::1]:52312");
  EXPECT_EQ(settings.listenPort, ClientSettings::GetListenPort());

  PersistentConnection connection;
  connection.Configure(settings, true);
  EXPECT_TRUE(connection.IsEnabled());
  EXPECT_EQ(connection.Relay().host, "2001:db8::1");
  EXPECT_EQ(connection.Relay().port, 52312);
  // In listener mode no relay is needed: nothing to connect to.
  connection.Configure(settings, false);
  EXPECT_EQ(connection.Relay().host, "");
  EXPECT_EQ(connection.Relay().port, 52311);

  reset(setting("_TVKClient_PersistentConnection_Enabled", "0"));
  EXPECT_FALSE(ReadPersistentConnectionSettings().enabled);
  reset("");
  ClientSettings::SetCurrentRelay(false, UText());
}

// The main thread configures and marks the connection while the UI session thread polls it.
TEST_F(PersistentConnectionTest, ConfigureWhilePollRuns) {
  const std::string dead = "127.0.0.1:" + std::to_string(FreePort("127.0.0.1"));
  connection_.Configure(Settings(dead), true);
  connection_.MarkClosed();
  std::atomic<bool> done{false};
  std::thread ui([&] {
    ListenDescriptors descriptors;
    for (int i = 0; i < 60 && !done; ++i) {
      now_ += 61 * kSecond;
      connection_.Poll(descriptors, session_);
      (void)connection_.IsConnected();
      (void)connection_.IsListenSocketParked();
    }
  });
  for (int i = 0; i < 200; ++i) {
    connection_.Configure(Settings(i % 2 ? dead : heartbeatRelay_->Address()), i % 3 != 0);
    connection_.SetEnabled(true);
    connection_.OnHeartbeat(static_cast<std::uint32_t>(i));
    if (i % 10 == 0) connection_.MarkClosed();
    if (i % 25 == 0) connection_.MarkForReset();
    (void)connection_.IsEnabled();
    (void)connection_.Relay();
  }
  done = true;
  ui.join();
  // With the UI session thread gone, a reset and one more pass turn it off.
  ListenDescriptors descriptors;
  connection_.MarkForReset();
  connection_.Poll(descriptors, session_);
  EXPECT_EQ(connection_.State(), State::Off);
  EXPECT_EQ(connection_.SocketDescriptor(), -1);
}

}  // namespace
