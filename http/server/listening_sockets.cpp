/*
 * Opens the server's listening sockets from the configured address list and accepts connections
 * from them. OpenListeningSockets collects the usable addresses, opens a socket for each, and logs
 * and passes over the ones that fail. It returns as soon as a round opened at least one, else it
 * waits on the stop event and starts over. Each listener owns its descriptor and points to the
 * configuration, which AcceptConnection reads later, so the configuration must outlive the
 * listeners.
 */
#include "http/server/listening_sockets.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "http/server/http_server_logger.h"
#include "http/server/server_sockets.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/net/raw_sockets.h"
#include "platform/net/socket.h"
#include "platform/net/socket_address.h"
#include "platform/net/socket_errors.h"
#include "platform/net/socket_system.h"
#include "platform/threads/event.h"
#include "text/strings/text_range_utilities.h"

namespace {

constexpr int kBacklog = 128;
constexpr std::uint64_t kRetryMicroseconds = 30000000;

bool IsLinkLocal(const IPAddress& address) {
  // Matches fe80::/10: the mask keeps the top two bits of the second byte, so fe80 to febf pass
  // and fec0 does not.
  return address.IsIPv6() && address.address[0] == 0xfe && (address.address[1] & 0xc0) == 0x80;
}

bool SameAddress(const IPAddress& a, const IPAddress& b) {
  // The zone is part of the identity: the same link-local address with two different zones is two
  // addresses, not a duplicate.
  return a.isIPv6 == b.isIPv6 && std::memcmp(a.address, b.address, sizeof a.address) == 0 &&
         a.Zone().View() == b.Zone().View();
}

bool AllZero(const IPAddress& address) {
  const std::uint8_t* part = address.Part();
  return std::all_of(part, part + address.PartSize(), [](std::uint8_t byte) { return byte == 0; });
}

std::vector<IPAddress> CollectAddresses(const HTTPServerConfig& configuration, bool ipv6) {
  HTTPServerLogger& logger = HTTPServerLogger::Instance();
  std::vector<IPAddress> addresses;
  if (configuration.bindAddress.empty()) {
    const std::uint8_t any[16] = {};
    addresses.push_back(ipv6 ? IPAddress::V6(any) : IPAddress::V4(0, 0, 0, 0));
    return addresses;
  }
  // A bad entry is logged and skipped, so the other addresses in the list still get their sockets.
  for (const UText part : SplitUText(UText(configuration.bindAddress), UText(";"), true, true)) {
    const std::string text(part.View());
    // The lenient parser reads an empty text as 0.0.0.0; an empty part is no address here.
    const IPAddress address = part.IsEmpty() ? IPAddress() : IPAddress::Parse(part);
    if (!address.IsValid()) {
      logger.LogError("Illegal binding-address specification: " + text);
    } else if (IsLinkLocal(address) && address.Zone().IsEmpty()) {
      logger.LogError("Illegal binding-address specification: " + text +
                      " is a link-local IPV6 address and thus requires a zone index.");
    } else if (std::any_of(addresses.begin(), addresses.end(),
                           [&](const IPAddress& known) { return SameAddress(known, address); })) {
      logger.LogError("Ignoring duplicate address: " + text);
    } else {
      addresses.push_back(address);
    }
  }
  return addresses;
}

}  // namespace

ListeningSocket::~ListeningSocket() { CloseSocketNoThrow(descriptor); }

void OpenListeningSocket(ListeningSocket& listener, const IPAddress& address, const HTTPServerConfig& configuration) {
  listener.descriptor = -1;
  listener.configuration = &configuration;
  const bool ipv6 = SocketSystem::Check();
  SocketAddressList resolved;
  if (!ResolvedAddressList::AddFromIPAddress(resolved, address, configuration.listenPort, ipv6)) throw NotAnIPAddress();
  const SocketAddress& target = *resolved.First();
  listener.descriptor = CreateSocket(target.Family(), SOCK_STREAM, IPPROTO_TCP);
  try {
    if (target.Family() == AF_INET6 && ipv6) {
      const bool alsoIPv4 = AllZero(address) || target.mapped;
      SetIntegerSocketOption(listener.descriptor, IPPROTO_IPV6, IPV6_V6ONLY, alsoIPv4 ? 0 : 1);
    }
    // Lets a restarted server bind its port while connections of the previous run still linger in
    // TIME_WAIT.
    SetIntegerSocketOption(listener.descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
    SetNonBlocking(listener.descriptor);
    BindSocket(listener.descriptor, target.Address(), target.length);
    ListenSocket(listener.descriptor, kBacklog);
  } catch (...) {
    // The descriptor is set back to -1 as it is closed; otherwise the listener's destructor would
    // close the same number again, which by then may belong to another socket.
    CloseSocketNoThrow(std::exchange(listener.descriptor, -1));
    throw;
  }
}

bool OpenListeningSockets(const HTTPServerConfig& configuration, Event& stop, ListeningSockets& listeners) {
  HTTPServerLogger& logger = HTTPServerLogger::Instance();
  for (;;) {
    // IPv6 support and the address list are determined afresh in every round.
    const bool ipv6 = SocketSystem::Check();
    bool opened = false;
    for (const IPAddress& address : CollectAddresses(configuration, ipv6)) {
      const std::string text = IPAddress::Format(address).ToStdString();
      try {
        logger.LogMessage("Opening socket with IP address: " + text);
        auto listener = std::make_unique<ListeningSocket>();
        OpenListeningSocket(*listener, address, configuration);
        // Stored only once it listens; after a throw the unique_ptr destroys the half-made
        // listener.
        listeners.push_back(std::move(listener));
        opened = true;
      } catch (...) {
        logger.LogError("Can't listen on address [" + text + "]: " + DescribeCurrentException());
      }
    }
    // One open socket is enough to start: addresses that failed in this round are not tried again.
    if (opened) return true;
    logger.LogError("Unable to start http server: socket may already be in use on port " +
                    std::to_string(configuration.listenPort) + ",  next retry in 30 seconds");
    if (Event::Wait(stop, kRetryMicroseconds)) return false;
  }
}

ConnectionSocket AcceptConnection(const ListeningSocket& listener, const SharedSSLContext& context) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  const int descriptor = AcceptSocket(listener.descriptor, reinterpret_cast<sockaddr*>(&peer), &length);
  try {
    SetNonBlocking(descriptor);
    IPAddress address = IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&peer));
    // An IPv4 client of a dual-stack socket shows up as ::ffff:a.b.c.d; unmapping gives the
    // connection its plain IPv4 address.
    IPAddress::UnmapIPv4(address);
    return ConnectionSocket(descriptor, context, address, listener.configuration->acceptPlainHTTP);
  } catch (...) {
    CloseSocketNoThrow(descriptor);
    throw;
  }
}
