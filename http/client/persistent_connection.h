// The persistent relay connection: one long-lived HTTPS request the relay holds open and over
// which it sends the agent the same command messages as over UDP. The UI session thread's
// command listener drives it once per pass (open, heartbeat watch, retry, give up); the main
// thread configures it, reports the relay's heartbeats and reachability pings, and opens the
// UDP listening socket that stays parked here until the listener takes it. It also sends the
// UDP messages the main thread queues for the UI session thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "agent/net/listener_ports.h"
#include "crypto/certificate_bundle.h"
#include "http/client/client_request_headers.h"
#include "platform/net/ip_address.h"
#include "platform/net/socket.h"
#include "platform/text_range.h"

// The request that the relay holds open: the agent's headers, its computer id and the keep-alive
// request; the relay may answer with the heartbeat interval it will keep.
class PersistentHeaderHandler : public ZOZurevaHeaderHandler {
 public:
  explicit PersistentHeaderHandler(std::int64_t computerId);

  // The base's capture, then "x-vantor-persistent-hb-frequency:" (0 when absent or no number).
  void ParseResponseHeaderLine(UText headers) override;
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;

  std::int64_t computerId;
  std::uint32_t heartbeatFrequency = 0;
};

enum class PersistentConnectionState : std::int32_t {
  Closed = 1,          // open when due
  Connected = 2,
  WaitingToRetry = 3,
  ResetRequested = 4,
  Off = 5,
};

inline constexpr std::uint16_t kDefaultRelayPort = 52311;

struct RelayAddress {
  std::string host;  // empty: nothing to connect to
  std::uint16_t port = kDefaultRelayPort;
};

// "host:port", "[v6]:port", "host", "[v6]" or a bare IPv6 literal; the port is split at the last
// ":" outside brackets and kept only when it is a decimal number from 1 to 65535.
RelayAddress SplitRelayAddress(UText text);

// What a configuration copies.
struct PersistentConnectionSettings {
  bool enabled = false;
  std::string proxyUser;
  std::string proxyPassword;  // handed on, never logged
  std::string proxyExtraCredential;
  std::string autoProxyServer;
  std::uint16_t autoProxyPort = 0;
  std::uint8_t proxyAuthMode = 0;
  std::uint8_t tlsVersionStep = 0;
  AddressFamilyMode ipMode = IPv4ThenIPv6;
  std::uint16_t listenPort = 0;
  std::int64_t computerId = 0;
  std::uint8_t retryLimit = 0;
  std::uint32_t retryIntervalSeconds = 0;
  std::string relay;  // the current relay's "address:port"
  CertificateBundle material;
};

// The agent's own settings, proxy settings, masthead connection value, current relay and client
// authentication material. Main thread only.
PersistentConnectionSettings ReadPersistentConnectionSettings();

class PersistentConnection : public PersistentConnectionLink {
 public:
  using Clock = std::function<std::int64_t()>;  // microseconds
  static constexpr std::int64_t kOpenDelay = 60 * 1000000LL;
  static constexpr std::int32_t kCloseReason = -2300;

  // The default clock is the current local date-time.
  explicit PersistentConnection(Clock clock = {});
  PersistentConnection(const PersistentConnection&) = delete;
  PersistentConnection& operator=(const PersistentConnection&) = delete;
  ~PersistentConnection() override;

  // Main thread.
  void Configure(const PersistentConnectionSettings& settings, bool relayNeeded);
  void Configure(bool relayNeeded) { Configure(ReadPersistentConnectionSettings(), relayNeeded); }
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  void OnHeartbeat(std::uint32_t intervalSeconds);
  // The relay's reachability ping arrived over UDP.
  void SetUdpReachable();
  void MarkClosed();
  void MarkForReset();
  // Opens the UDP listening socket for the agent's mode and listen port and parks it here.
  bool ReopenCommandListener();
  bool ReopenCommandListener(unsigned familyMode, std::uint16_t port);

  // UI session thread.
  void Poll(ListenDescriptors& descriptors, ListenerSession& session) override;
  bool NeedsRegularPolls() const override;
  void CloseSocket(ListenDescriptors& descriptors, PersistentConnectionState newState);
  void ResetForListener(ListenDescriptors& descriptors);
  bool IsSocket(int descriptor) const override;
  bool IsConnected() const override { return State() == PersistentConnectionState::Connected; }
  bool IsClosed() const { return State() == PersistentConnectionState::Closed; }
  bool IsListenSocketParked() const { return listenSocket_.load() != -1; }
  void TakeListenSocket(int& descriptor) { descriptor = listenSocket_.exchange(-1); }
  void ParkListenSocket(int& cell);
  void SendUDPMessage(UText address, std::size_t length, const void* bytes);

  // The listener's names of the same operations.
  void CloseSocket(ListenDescriptors& descriptors, StreamCloseReason reason) override {
    CloseSocket(descriptors, static_cast<PersistentConnectionState>(reason));
  }
  void ParkListenSocket(ListenDescriptors& descriptors) override { ResetForListener(descriptors); }
  bool IsSocketOpen() const override { return IsListenSocketParked(); }
  int ReleaseSocket() override { return listenSocket_.exchange(-1); }

  PersistentConnectionState State() const;
  // The socket's descriptor, -1 while closed. UI session thread.
  int SocketDescriptor() const { return socket_->Descriptor(); }
  std::uint32_t HeartbeatIntervalSeconds() const;
  std::int16_t MissedHeartbeats() const;
  std::int16_t RetryCount() const;
  RelayAddress Relay() const;

 private:
  struct Configuration;
  void Log(UText text);
  void OpenStep(ListenDescriptors& descriptors);
  // The request's result code; `status` the HTTP status, `heartbeat` the relay's interval.
  std::int32_t OpenConnection(const Configuration& configuration, std::uint32_t& status, std::uint32_t& heartbeat);
  void SetSocketOptions();
  void HeartbeatCheck(ListenDescriptors& descriptors);
  void RetryStep(ListenDescriptors& descriptors);
  void CloseSocketLocked(ListenDescriptors& descriptors, PersistentConnectionState newState);

  Clock clock_;
  // Guards everything below that both threads touch; never held during the request or a send.
  mutable std::mutex lock_;
  std::unique_ptr<Configuration> configuration_;
  PersistentConnectionState state_ = PersistentConnectionState::Off;
  bool udpReachable_ = false;
  std::int64_t stateTime_ = 0;
  // Counts the marks, so that an open overtaken by one is dropped.
  std::uint64_t marks_ = 0;
  std::int64_t lastRetryTime_ = 0;
  std::int16_t retryCount_ = 0;
  std::int64_t lastHeartbeatTime_ = 0;
  std::uint32_t heartbeatIntervalSeconds_ = 0;
  std::int16_t missedHeartbeats_ = 0;
  std::atomic<ListenerSession*> session_{nullptr};
  std::atomic<int> listenSocket_{-1};
  // The UI session thread's.
  std::shared_ptr<Socket> socket_;
};

// The process's connection, made on first use.
PersistentConnection& ThePersistentConnection();
