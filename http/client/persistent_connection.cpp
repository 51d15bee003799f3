// The persistent connection's state machine, its request handler, the parked UDP listening
// socket and the sending of UDP messages.
#include "http/client/persistent_connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>

#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_urls.h"
#include "agent/net/udp_listener.h"
#include "crypto/client/client_authentication.h"
#include "data/numerals/numerals.h"
#include "http/client/fetch_with_stop.h"
#include "http/client/http_authentication.h"
#include "http/client/request_paths.h"
#include "platform/threads/main_thread.h"
#include "relevance/datetime/date_time.h"
#include "text/format/format_message.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::size_t kDatagramLimit = 512;
constexpr char kEndMark[] = "DONE";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::uint16_t PortOrDefault(UText text) {
  std::uint32_t port = 0;
  if (ParseDecimal32Strict(text, port) != NumeralResult::Success || port == 0 || port > 65535) return kDefaultRelayPort;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

PersistentHeaderHandler::PersistentHeaderHandler(std::int64_t id)
    : ZOZurevaHeaderHandler(UText("x-vantor-zozureva-status:")), computerId(id) {}

void PersistentHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  ZOZurevaHeaderHandler::WriteRequestHeaders(request);
  request << UText("x-tvk-persistent-header: 1\r\n")
          << FormatText(UText("x-vantor-zozureva-computerid: {clientid}{_crlf}"),
                        UInt64ToText(static_cast<std::uint64_t>(computerId)))
          << UText("Connection: Keep-Alive\r\n");
}

void PersistentHeaderHandler::ParseResponseHeaderLine(UText headers) {
  ZOZurevaHeaderHandler::ParseResponseHeaderLine(headers);
  UText value("0");
  const UText found = HeaderBlock::FindName(headers, UText("x-vantor-persistent-hb-frequency:"));
  if (!found.IsEmpty()) {
    const char* at = found.end;
    while (at < headers.end && IsBlank(*at)) ++at;
    value = HeaderBlock::RestOfLine(at, headers.end);
  }
  std::uint32_t frequency = 0;
  heartbeatFrequency = ParseDecimal32Strict(value, frequency) == NumeralResult::Success ? frequency : 0;
}

RelayAddress SplitRelayAddress(UText text) {
  RelayAddress relay;
  const std::string all = text.ToStdString();
  if (!all.empty() && all.front() == '[') {
    const std::size_t close = all.find(']');
    if (close == std::string::npos) {
      relay.host = all.substr(1);
      return relay;
    }
    relay.host = all.substr(1, close - 1);
    if (close + 1 < all.size() && all[close + 1] == ':') relay.port = PortOrDefault(UText(all.substr(close + 2)));
    return relay;
  }
  const std::size_t colon = all.rfind(':');
  // Two colons or more without brackets: an IPv6 literal with no port.
  if (colon == std::string::npos || all.find(':') != colon) {
    relay.host = all;
    return relay;
  }
  relay.host = all.substr(0, colon);
  relay.port = PortOrDefault(UText(all.substr(colon + 1)));
  return relay;
}

PersistentConnectionSettings ReadPersistentConnectionSettings() {
  AssertMainThread();
  PersistentConnectionSettings settings;
  settings.enabled = ClientSettings::GetPersistentConnectionEnabled();
  settings.proxyUser = ProxySettings::GetUser();
  settings.proxyPassword = ProxySettings::GetPassword();
  settings.proxyExtraCredential = ProxySettings::GetExtraCredential();
  settings.autoProxyServer = AutoProxy::GetServer();
  settings.autoProxyPort = AutoProxy::GetPort();
  settings.proxyAuthMode = static_cast<std::uint8_t>(ProxySettings::GetAuthMode());
  settings.tlsVersionStep = ClientSettings::GetSharedValues().mastheadConnectionValue;
  settings.ipMode = ProxySettings::GetIPCommunicationsMode();
  settings.listenPort = ClientSettings::GetListenPort();
  settings.computerId = ClientSettings::GetComputerId();
  settings.retryLimit = ClientSettings::GetPersistentConnectionRetryLimit();
  settings.retryIntervalSeconds = ClientSettings::GetPersistentConnectionRetryIntervalSeconds();
  settings.relay = ClientSettings::GetCurrentRelay();
  settings.material = GetClientAuthenticationMaterial();
  return settings;
}

struct PersistentConnection::Configuration {
  PersistentConnectionSettings settings;
  RelayAddress relay;
};

PersistentConnection::PersistentConnection(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(CurrentTimeValue)), configuration_(std::make_unique<Configuration>()) {
  SocketOptions options;
  options.SetIPv4();
  options.SetStream();
  options.SetTimeout(60 * kSecond);
  options.SetDualStack(false);
  socket_ = std::shared_ptr<Socket>(Socket::Create(options));
}

PersistentConnection::~PersistentConnection() {
  const int parked = listenSocket_.exchange(-1);
  if (parked != -1) CloseSocketNoThrow(parked);
  socket_->Close(false);
}

void PersistentConnection::Log(UText text) {
  ListenerSession* session = session_.load();
  if (!session) return;
  try {
    session->Log(text, ListenerLogKind::AgentLog);
  } catch (const std::exception&) {
    // A log line that cannot be written is not the connection's failure.
  }
}

void PersistentConnection::Configure(const PersistentConnectionSettings& settings, bool relayNeeded) {
  auto next = std::make_unique<Configuration>();
  next->settings = settings;
  next->relay = RelayAddress();
  if (relayNeeded) next->relay = SplitRelayAddress(UText(settings.relay));
  {
    std::lock_guard<std::mutex> guard(lock_);
    configuration_ = std::move(next);
  }
  ListenerWakeEvent().Set();
}

void PersistentConnection::SetEnabled(bool enabled) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    configuration_->settings.enabled = enabled;
  }
  ListenerWakeEvent().Set();
}

bool PersistentConnection::NeedsRegularPolls() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!configuration_->settings.enabled || state_ == PersistentConnectionState::Off) return false;
  // Closed without a relay to open to: only a new configuration (which wakes) changes that.
  return state_ != PersistentConnectionState::Closed || !configuration_->relay.host.empty();
}

bool PersistentConnection::IsEnabled() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configuration_->settings.enabled;
}

void PersistentConnection::OnHeartbeat(std::uint32_t intervalSeconds) {
  Log("Persistent heartbeat received.");
  std::lock_guard<std::mutex> guard(lock_);
  missedHeartbeats_ = 0;
  lastHeartbeatTime_ = clock_();
  heartbeatIntervalSeconds_ = intervalSeconds;
}

void PersistentConnection::SetUdpReachable() {
  std::lock_guard<std::mutex> guard(lock_);
  udpReachable_ = true;
}

void PersistentConnection::MarkClosed() {
  std::lock_guard<std::mutex> guard(lock_);
  const std::int64_t now = clock_();
  state_ = PersistentConnectionState::Closed;
  udpReachable_ = false;
  stateTime_ = now;
  retryCount_ = 0;
  lastRetryTime_ = now;
  ++marks_;
  ListenerWakeEvent().Set();
}

void PersistentConnection::MarkForReset() {
  std::lock_guard<std::mutex> guard(lock_);
  if (state_ != PersistentConnectionState::Off) state_ = PersistentConnectionState::ResetRequested;
  ++marks_;
  ListenerWakeEvent().Set();
}

bool PersistentConnection::ReopenCommandListener() {
  return ReopenCommandListener(ProxySettings::GetIPCommunicationsMode(), ClientSettings::GetListenPort());
}

bool PersistentConnection::ReopenCommandListener(unsigned familyMode, std::uint16_t port) {
  AssertMainThread();
  {
    std::lock_guard<std::mutex> guard(lock_);
    configuration_->settings.ipMode = static_cast<AddressFamilyMode>(familyMode);
    configuration_->settings.listenPort = port;
  }
  const int parked = listenSocket_.exchange(-1);
  if (parked != -1) CloseSocketNoThrow(parked);
  int descriptor = -1;
  const bool opened = OpenUdpListenerSocket(familyMode, port, descriptor);
  if (!opened || descriptor == -1) {
    if (descriptor != -1) CloseSocketNoThrow(descriptor);
    return opened;
  }
  ParkListenSocket(descriptor);
  ListenerWakeEvent().Set();
  return opened;
}

PersistentConnectionState PersistentConnection::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

std::uint32_t PersistentConnection::HeartbeatIntervalSeconds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return heartbeatIntervalSeconds_;
}

std::int16_t PersistentConnection::MissedHeartbeats() const {
  std::lock_guard<std::mutex> guard(lock_);
  return missedHeartbeats_;
}

std::int16_t PersistentConnection::RetryCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return retryCount_;
}

RelayAddress PersistentConnection::Relay() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configuration_->relay;
}

void PersistentConnection::Poll(ListenDescriptors& descriptors, ListenerSession& session) {
  ListenerSession* none = nullptr;
  session_.compare_exchange_strong(none, &session);
  std::unique_lock<std::mutex> lock(lock_);
  if (!configuration_->settings.enabled) return;
  switch (state_) {
    case PersistentConnectionState::Closed:
      lock.unlock();
      OpenStep(descriptors);
      break;
    case PersistentConnectionState::Connected: HeartbeatCheck(descriptors); break;
    case PersistentConnectionState::WaitingToRetry: RetryStep(descriptors); break;
    case PersistentConnectionState::ResetRequested:
      CloseSocketLocked(descriptors, PersistentConnectionState::Off);
      break;
    case PersistentConnectionState::Off: break;
  }
}

void PersistentConnection::OpenStep(ListenDescriptors& descriptors) {
  std::unique_lock<std::mutex> lock(lock_);
  // The main thread may have marked the connection since the poll looked.
  if (state_ != PersistentConnectionState::Closed) return;
  if (!configuration_->settings.enabled) {
    CloseSocketLocked(descriptors, PersistentConnectionState::Off);
    return;
  }
  if (configuration_->relay.host.empty()) return;
  if (udpReachable_) {
    Log("OpenPersistentConnection: UDP received.");
    CloseSocketLocked(descriptors, PersistentConnectionState::Off);
    return;
  }
  if (clock_() - stateTime_ < kOpenDelay) return;
  // The request may take a minute and more: the main thread must not wait for it.
  const Configuration configuration = *configuration_;
  const std::uint64_t marks = marks_;
  lock.unlock();
  std::uint32_t status = 0;
  std::uint32_t heartbeat = 0;
  const std::int32_t result = OpenConnection(configuration, status, heartbeat);
  lock.lock();
  if (marks_ != marks || state_ != PersistentConnectionState::Closed) {
    // Marked again meanwhile: that mark decides, this open is dropped.
    socket_->Close(true, kCloseReason);
    socket_->Close(false);
    return;
  }
  if (result == 0) heartbeatIntervalSeconds_ = heartbeat;
  if (result != 0) {
    Log(UText("OpenPersistentConnection: open socket failed with error code " + std::to_string(result) +
              ". Http status code is " + std::to_string(static_cast<std::int32_t>(status))));
    CloseSocketLocked(descriptors, PersistentConnectionState::WaitingToRetry);
  } else if (socket_->Descriptor() != -1) {
    state_ = PersistentConnectionState::Connected;
    descriptors.push_back(socket_->Descriptor());
    lastHeartbeatTime_ = clock_();
    missedHeartbeats_ = 0;
    Log("OpenPersistentConnection: socket opened successfully.");
  } else {
    Log("OpenPersistentConnection: open socket failed.");
    CloseSocketLocked(descriptors, PersistentConnectionState::WaitingToRetry);
  }
}

std::int32_t PersistentConnection::OpenConnection(const Configuration& configuration, std::uint32_t& status,
                                                  std::uint32_t& heartbeat) {
  const PersistentConnectionSettings& s = configuration.settings;
  PersistentHeaderHandler handler(s.computerId);
  HttpConnectionSettings settings(UText(s.proxyUser), UText(s.proxyPassword), UText(s.proxyExtraCredential), UText(),
                                  UText(), UText(s.autoProxyServer), s.autoProxyPort, s.proxyAuthMode,
                                  s.tlsVersionStep, s.ipMode);
  settings.certificates = s.material;
  // Mutual TLS: the relay is shown the agent's certificate whenever the agent has one.
  if (s.material.clientKey && s.material.clientCertificate) settings.certificates.options.clientAuth = 1;
  GetStopAdapter stop([](int) -> std::uint8_t { return StopRequestedCallback() ? 1 : 0; });
  Log("Establishing persistent connection");
  const std::int32_t result = PersistentRequest(UText(configuration.relay.host), configuration.relay.port, settings,
                                                handler, status, nullptr, &stop, socket_);
  if (result != 0) {
    Log("EstablishPersistentConnection failed.");
    return result;
  }
  heartbeat = handler.heartbeatFrequency;
  if (socket_->Descriptor() != -1) SetSocketOptions();
  return 0;
}

void PersistentConnection::SetSocketOptions() {
  const int descriptor = socket_->Descriptor();
  const int on = 1;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    Log("PersistentConnection failed to set SO_KEEPALIVE.");
  } else {
    struct KeepAliveOption {
      int name;
      int value;
      const char* failure;
    };
    static constexpr KeepAliveOption kOptions[] = {
        {TCP_KEEPCNT, 10, "PersistentConnection failed to set TCP_KEEPCNT."},
        {TCP_KEEPIDLE, 14400, "PersistentConnection failed to set TCP_KEEPIDLE."},
        {TCP_KEEPINTVL, 30, "PersistentConnection failed to set TCP_KEEPINTVL."},
    };
    for (const KeepAliveOption& option : kOptions) {
      if (::setsockopt(descriptor, IPPROTO_TCP, option.name, &option.value, sizeof option.value) != 0)
        Log(option.failure);
    }
  }
  // No receive time-out: the listener reads only what poll found ready.
  const timeval none{};
  if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) {
    Log("PersistentConnection failed to set SO_RCVTIMEO.");
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags == -1) {
      Log("PersistentConnection failed to read socket options.");
    } else if (::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == -1) {
      Log("PersistentConnection failed to set options on socket.");
    }
  }
}

void PersistentConnection::HeartbeatCheck(ListenDescriptors& descriptors) {
  if (heartbeatIntervalSeconds_ == 0) return;
  const std::int64_t now = clock_();
  if (now - lastHeartbeatTime_ < (std::int64_t{heartbeatIntervalSeconds_} + 5) * kSecond) return;
  if (missedHeartbeats_ > 2) {
    Log("PersistentConnection Heartbeat is not received three times in a row, recycling the Persistent Connection.");
    CloseSocketLocked(descriptors, PersistentConnectionState::WaitingToRetry);
  } else {
    lastHeartbeatTime_ = now;
    ++missedHeartbeats_;
  }
}

void PersistentConnection::RetryStep(ListenDescriptors& descriptors) {
  const std::int64_t now = clock_();
  if (lastRetryTime_ == 0) lastRetryTime_ = now;
  if (now - lastRetryTime_ < std::int64_t{configuration_->settings.retryIntervalSeconds} * kSecond) return;
  if (retryCount_ >= configuration_->settings.retryLimit) {
    CloseSocketLocked(descriptors, PersistentConnectionState::Off);
    return;
  }
  state_ = PersistentConnectionState::Closed;
  stateTime_ = now;
  ++retryCount_;
  lastRetryTime_ = now;
}

void PersistentConnection::CloseSocket(ListenDescriptors& descriptors, PersistentConnectionState newState) {
  std::lock_guard<std::mutex> guard(lock_);
  CloseSocketLocked(descriptors, newState);
}

void PersistentConnection::CloseSocketLocked(ListenDescriptors& descriptors, PersistentConnectionState newState) {
  const int descriptor = socket_->Descriptor();
  if (descriptor != -1) {
    Log("ClosePersistentConnection: close socket.");
    const auto entry = std::find(descriptors.begin(), descriptors.end(), descriptor);
    if (entry != descriptors.end()) descriptors.erase(entry);
    missedHeartbeats_ = 0;
    socket_->Close(true, kCloseReason);
    // The listener no longer lists it: the number can go now.
    socket_->Close(false);
  }
  state_ = newState;
}

void PersistentConnection::ResetForListener(ListenDescriptors& descriptors) {
  bool enabled;
  {
    std::lock_guard<std::mutex> guard(lock_);
    enabled = configuration_->settings.enabled;
    PersistentConnectionState next = PersistentConnectionState::Off;
    if (enabled && state_ == PersistentConnectionState::Connected) next = PersistentConnectionState::WaitingToRetry;
    if (enabled && state_ == PersistentConnectionState::Closed) next = PersistentConnectionState::Closed;
    CloseSocketLocked(descriptors, next);
  }
  if (enabled && descriptors.size() == 1) ParkListenSocket(descriptors[0]);
}

bool PersistentConnection::IsSocket(int descriptor) const {
  const int own = socket_->Descriptor();
  return own != -1 && own == descriptor;
}

void PersistentConnection::ParkListenSocket(int& cell) {
  // An empty cell parks nothing (and keeps what is parked).
  if (cell == -1) return;
  const int previous = listenSocket_.exchange(cell);
  // A socket parked before is replaced, not leaked.
  if (previous != -1 && previous != cell) CloseSocketNoThrow(previous);
  cell = -1;
}

void PersistentConnection::SendUDPMessage(UText address, std::size_t length, const void* bytes) {
  const std::size_t take = std::min(length, kDatagramLimit);
  std::string datagram(static_cast<const char*>(bytes), take);
  datagram.append(kEndMark, std::min<std::size_t>(4, kDatagramLimit - take));
  std::uint16_t port;
  {
    std::lock_guard<std::mutex> guard(lock_);
    port = configuration_->settings.listenPort;
  }
  const std::string ip = address.ToStdString();
  try {
    SocketOptions options;
    options.SetIPv4();
    options.SetDatagram();
    options.SetTimeout(0);
    options.SetDualStack(false);
    options.SetOpenOnCreate();
    const std::unique_ptr<Socket> socket = Socket::Create(options);
    const SocketAddress destination = SocketAddress::ForAddress(IPAddress::ParseText(address), port);
    const ssize_t sent = socket->SendTo(datagram.data(), datagram.size(), 0, destination);
    if (sent == -1) {
      Log(UText("ERROR: unable to send packet (Error #" + std::to_string(socket->LastError()) + ")."));
    } else if (static_cast<std::size_t>(sent) == datagram.size()) {
      Log(UText("Sent UDP message to " + ip + "."));
    } else {
      Log(UText("ERROR: " + std::to_string(sent) + " bytes of message sent, " + std::to_string(datagram.size()) +
                " expected."));
    }
  } catch (const std::exception&) {
    Log(UText("Failure sending UDP message to " + ip + "."));
  }
}

PersistentConnection& ThePersistentConnection() {
  static PersistentConnection connection;
  return connection;
}
