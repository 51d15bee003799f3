// Host-name resolution into socket addresses, one address family at a time in the order of
// the IP communications mode: literal addresses directly, names through the C library's
// resolver (gethostbyname_r for IPv4, getaddrinfo for IPv6).
#pragma once

#include <netdb.h>

#include <cstdint>
#include <vector>

#include "platform/net/socket_address.h"
#include "platform/net/socket_system.h"

struct ResolveResult {
  // The family that gave addresses; 0 when no family was left.
  int family = 0;
  // Adding a resolver result failed on the way.
  bool error = false;
};

class HostResolver;
ResolveResult ResolveHostAddresses(HostResolver& resolver, SocketAddressList*& results, bool afresh);

class HostResolver {
 public:
  // With dual stack wanted and available, IPv4 addresses come as IPv4-mapped IPv6 ones, and
  // a listening resolver (AI_PASSIVE) for a named host is limited to IPv6.
  HostResolver(UText host, std::uint16_t port, unsigned familyMode, bool dualStack, int flags, int protocol,
               int socketType);
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;
  ~HostResolver();

  const FamilyList& Families() const { return families_; }
  unsigned FamilyMode() const { return familyMode_; }
  bool DualStack() const { return dualStack_; }

 private:
  friend ResolveResult ResolveHostAddresses(HostResolver&, SocketAddressList*&, bool);
  int familyIndex_ = -1;
  FamilyList families_;
  SocketAddressList* results_ = nullptr;
  AutoUString<UTF8> host_;
  std::uint16_t port_;
  unsigned familyMode_;
  bool dualStack_ = false;
  int flags_;
  int protocol_;
  int socketType_;
};

// Tries the resolver's next families until one gives at least one address; `results` is
// set to the resolver's list (owned by the resolver). With `afresh`, the addresses of earlier
// calls are dropped first; otherwise they stay at the front of the list. Unknown names give
// family 0 and nothing else; a literal IPv6 host with a zone that is not decimal raises
// NotANumeral (NumeralTooLarge beyond 32 bits).
ResolveResult ResolveHostAddresses(HostResolver& resolver, SocketAddressList*& results, bool afresh);

// The IPv4 addresses of a name, with the thread-safe resolver call and a private buffer that
// grows while the entry does not fit; the filled entry, or null when the name has none.
hostent* GetHostByNameReentrant(const char* name, hostent& entry, std::vector<char>& buffer);
