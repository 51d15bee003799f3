// HostResolver and ResolveHostAddresses. Dotted IPv4 literals are read by IPAddress's own
// parser, as decimal; only names go to the C library's resolvers.
#include "platform/net/host_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/local_text.h"

HostResolver::HostResolver(UText host, std::uint16_t port, unsigned familyMode, bool dualStack, int flags,
                           int protocol, int socketType)
    : host_(host),
      port_(port),
      familyMode_(familyMode),
      flags_(flags),
      protocol_(protocol),
      socketType_(socketType) {
  if (dualStack && SocketSystem::DualStackAvailable()) {
    dualStack_ = true;
    if (!host_.IsEmpty() && (flags & AI_PASSIVE)) familyMode_ = IPv6Only;
  }
  families_ = AddressFamiliesForPreference(familyMode_);
}

HostResolver::~HostResolver() { delete results_; }

hostent* GetHostByNameReentrant(const char* name, hostent& entry, std::vector<char>& buffer) {
  buffer.assign(2048, 0);
  for (;;) {
    entry = hostent{};
    hostent* result = nullptr;
    int hostError = 0;
    int rc = gethostbyname_r(name, &entry, buffer.data(), buffer.size(), &result, &hostError);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.assign(buffer.size() * 2, 0);
      continue;
    }
    return rc == 0 ? result : nullptr;
  }
}

namespace {

IPAddress WildcardOrLoopback(int family, bool passive) {
  if (family == AF_INET) return passive ? IPAddress::V4(0, 0, 0, 0) : IPAddress::V4(127, 0, 0, 1);
  const std::uint8_t zero[16] = {};
  return passive ? IPAddress::V6(zero) : IPAddress::Loopback(IPv6Only);
}

void AddIPv4Addresses(SocketAddressList& list, const char* host, std::uint16_t port, bool dualStack) {
  IPAddress literal = IPAddress::Parse(UText(host));
  if (literal.IsValid()) {
    if (!literal.IsIPv6()) ResolvedAddressList::AddFromIPAddress(list, literal, port, dualStack);
    return;
  }
  hostent entry;
  std::vector<char> buffer;
  if (!GetHostByNameReentrant(host, entry, buffer) || entry.h_addrtype != AF_INET || entry.h_length != 4) return;
  for (char** a = entry.h_addr_list; *a; ++a) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(*a);
    ResolvedAddressList::AddFromIPAddress(list, IPAddress::V4(b[0], b[1], b[2], b[3]), port, dualStack);
  }
}

// An IPv6 literal, or an IPv4 one as ::1 (for 127.0.0.1) or in IPv4-mapped form.
IPAddress IPv6Literal(const char* host) {
  IPAddress literal = IPAddress::Parse(UText(host));
  if (literal.IsValid() && !literal.IsIPv6()) {
    if (IPAddress::IsLoopback(literal))
      literal = IPAddress::Loopback(IPv6Only);
    else
      IPAddress::MapToIPv6(literal);
  }
  return literal;
}

bool AddIPv6Addresses(SocketAddressList& list, const char* host, std::uint16_t port, bool dualStack, int flags,
                      int socketType, int protocol) {
  addrinfo hints{};
  hints.ai_flags = flags;
  hints.ai_family = AF_INET6;
  hints.ai_socktype = socketType;
  hints.ai_protocol = protocol;
  std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  if (getaddrinfo(host, port ? service.c_str() : nullptr, &hints, &found) != 0) return false;
  bool failed = false;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    try {
      ResolvedAddressList::AddFromAddrinfo(list, *entry, port, dualStack);
    } catch (...) {
      failed = true;
    }
  }
  freeaddrinfo(found);
  return failed;
}

}  // namespace

ResolveResult ResolveHostAddresses(HostResolver& r, SocketAddressList*& results, bool afresh) {
  ResolveResult outcome;
  if (afresh) {
    delete r.results_;
    r.results_ = nullptr;
  }
  results = r.results_;
  while (++r.familyIndex_ < static_cast<int>(r.families_.count)) {
    int family = r.families_.families[r.familyIndex_];
    if (!r.results_) r.results_ = new SocketAddressList;
    results = r.results_;
    SocketAddressList& list = *r.results_;

    if (r.host_.IsEmpty()) {
      ResolvedAddressList::AddFromIPAddress(list, WildcardOrLoopback(family, (r.flags_ & AI_PASSIVE) != 0), r.port_,
                                            r.dualStack_);
      outcome.family = family;
      return outcome;
    }

    std::string local = LocalText::UTF8ToLocal8Bit(r.host_.AsUText());
    if (family == AF_INET) {
      AddIPv4Addresses(list, local.c_str(), r.port_, r.dualStack_);
    } else if (IPAddress literal = IPv6Literal(local.c_str()); literal.IsValid()) {
      ResolvedAddressList::AddFromIPAddress(list, literal, r.port_, r.dualStack_);
      outcome.family = family;
      return outcome;
    } else if (AddIPv6Addresses(list, local.c_str(), r.port_, r.dualStack_, r.flags_, r.socketType_, r.protocol_)) {
      outcome.error = true;
    }

    if (!list.IsEmpty()) {
      outcome.family = family;
      return outcome;
    }
    if (afresh) {
      delete r.results_;
      r.results_ = nullptr;
      results = nullptr;
    }
  }
  return outcome;
}
