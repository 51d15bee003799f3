// SocketAddress: one resolved address (an IPv4 or IPv6 socket address, possibly an IPv4
// address in IPv4-mapped IPv6 form for a dual-stack socket), kept in a SocketAddressList.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/memory/reference_list.h"
#include "platform/net/ip_address.h"

struct SocketAddress : ReferenceListLink {
  sockaddr_storage storage{};
  // The IPv4 socket address as it was before it was mapped.
  sockaddr_in savedIPv4{};
  socklen_t length = 0;
  // Made from a literal address (or a resolver result marked numeric-host).
  bool numeric = false;
  bool mapped = false;
  // AF_INET or AF_INET6 before any mapping.
  std::uint16_t sourceFamily = 0;

  int Family() const { return storage.ss_family; }
  const sockaddr* Address() const { return reinterpret_cast<const sockaddr*>(&storage); }
  std::uint16_t Port() const;

  // Every field but the list link.
  void CopyFrom(const SocketAddress& other);
  // The socket address of a literal address and port, not mapped; an invalid address gives an
  // empty record (family 0).
  static SocketAddress ForAddress(const IPAddress& address, std::uint16_t port);
  static IPAddress ToIPAddress(const SocketAddress& record, bool unmap);
};

// Owns its records: they are freed with the list.
class SocketAddressList {
 public:
  SocketAddressList() = default;
  SocketAddressList(const SocketAddressList&) = delete;
  SocketAddressList& operator=(const SocketAddressList&) = delete;
  ~SocketAddressList() { Clear(); }

  void Add(SocketAddress* record) { list_.Attach(record); }
  void Clear();
  bool IsEmpty() const { return list_.IsEmpty(); }
  std::size_t Count() const { return list_.Count(); }
  SocketAddress* First() const { return static_cast<SocketAddress*>(list_.Front()); }
  static SocketAddress* Next(const SocketAddress* record) { return static_cast<SocketAddress*>(record->Next()); }

  // The first following record of another family (the family before mapping when `unmap`).
  static SocketAddress* NextOtherFamily(const SocketAddress* record, bool unmap);

 private:
  ReferenceList list_;
};

namespace ResolvedAddressList {
// Adds an AF_INET or AF_INET6 resolver result with `port`; an IPv4 one in IPv4-mapped form
// when dual stack is wanted and available. True when added.
bool AddFromAddrinfo(SocketAddressList& list, const addrinfo& entry, std::uint16_t port, bool dualStack);
// Adds a literal address. An IPv6 zone must be a decimal scope identifier (NotANumeral,
// NumeralTooLarge otherwise). False for the invalid address.
bool AddFromIPAddress(SocketAddressList& list, const IPAddress& address, std::uint16_t port, bool dualStack);
}  // namespace ResolvedAddressList
