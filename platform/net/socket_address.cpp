// Resolved address records: building them from resolver results and literal addresses, the
// IPv4-mapped form for dual-stack sockets, and walking a list by family.
#include "platform/net/socket_address.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "platform/net/socket_system.h"
#include "platform/net/zone_scope.h"

namespace {

void SetPort(SocketAddress& record, std::uint16_t port) {
  if (record.storage.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(&record.storage)->sin_port = htons(port);
  else
    reinterpret_cast<sockaddr_in6*>(&record.storage)->sin6_port = htons(port);
}

// Rewrites an IPv4 record as its IPv4-mapped IPv6 form, keeping the IPv4 socket address.
void MapRecord(SocketAddress& record) {
  sockaddr_in v4;
  std::memcpy(&v4, &record.storage, sizeof v4);
  record.savedIPv4 = v4;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = v4.sin_port;
  v6.sin6_addr.s6_addr[10] = 0xFF;
  v6.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(v6.sin6_addr.s6_addr + 12, &v4.sin_addr, 4);
  record.storage = sockaddr_storage{};
  std::memcpy(&record.storage, &v6, sizeof v6);
  record.length = sizeof v6;
  record.mapped = true;
}

bool WantsMapping(bool dualStack) { return dualStack && SocketSystem::DualStackAvailable(); }

}  // namespace

std::uint16_t SocketAddress::Port() const {
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (storage.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

void SocketAddress::CopyFrom(const SocketAddress& other) {
  storage = other.storage;
  savedIPv4 = other.savedIPv4;
  length = other.length;
  numeric = other.numeric;
  mapped = other.mapped;
  sourceFamily = other.sourceFamily;
}

SocketAddress SocketAddress::ForAddress(const IPAddress& address, std::uint16_t port) {
  SocketAddressList list;
  SocketAddress record;
  if (ResolvedAddressList::AddFromIPAddress(list, address, port, false)) record.CopyFrom(*list.First());
  return record;
}

IPAddress SocketAddress::ToIPAddress(const SocketAddress& record, bool unmap) {
  if (unmap && record.mapped) return IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&record.savedIPv4));
  return IPAddress::FromSocketAddress(record.Address());
}

void SocketAddressList::Clear() {
  while (SocketAddress* record = First()) delete record;  // a record unlinks itself
}

SocketAddress* SocketAddressList::NextOtherFamily(const SocketAddress* record, bool unmap) {
  auto family = [unmap](const SocketAddress* r) { return unmap && r->mapped ? r->sourceFamily : r->Family(); };
  int current = family(record);
  for (SocketAddress* next = Next(record); next; next = Next(next))
    if (family(next) != current) return next;
  return nullptr;
}

bool ResolvedAddressList::AddFromAddrinfo(SocketAddressList& list, const addrinfo& entry, std::uint16_t port,
                                          bool dualStack) {
  if (entry.ai_family != AF_INET && entry.ai_family != AF_INET6) return false;
  std::size_t size = entry.ai_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (!entry.ai_addr || entry.ai_addrlen < size) return false;
  auto record = std::make_unique<SocketAddress>();
  std::memcpy(&record->storage, entry.ai_addr, size);
  record->length = static_cast<socklen_t>(size);
  record->sourceFamily = static_cast<std::uint16_t>(entry.ai_family);
  record->numeric = (entry.ai_flags & AI_NUMERICHOST) != 0;
  SetPort(*record, port);
  if (entry.ai_family == AF_INET && WantsMapping(dualStack)) MapRecord(*record);
  list.Add(record.release());
  return true;
}

bool ResolvedAddressList::AddFromIPAddress(SocketAddressList& list, const IPAddress& address, std::uint16_t port,
                                           bool dualStack) {
  if (!address.IsValid()) return false;
  auto record = std::make_unique<SocketAddress>();
  record->numeric = true;
  if (address.IsIPv6()) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(v6.sin6_addr.s6_addr, address.address, 16);
    if (!address.Zone().IsEmpty()) v6.sin6_scope_id = ScopeIdentifierFromZone(address.Zone());
    std::memcpy(&record->storage, &v6, sizeof v6);
    record->length = sizeof v6;
    record->sourceFamily = AF_INET6;
    IPAddress v4 = address;
    if (IPAddress::UnmapIPv4(v4)) {
      record->sourceFamily = AF_INET;
      record->savedIPv4.sin_family = AF_INET;
      record->savedIPv4.sin_port = htons(port);
      std::memcpy(&record->savedIPv4.sin_addr, v4.address + 12, 4);
      record->mapped = true;
    }
  } else {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, address.address + 12, 4);
    std::memcpy(&record->storage, &v4, sizeof v4);
    record->length = sizeof v4;
    record->sourceFamily = AF_INET;
    if (WantsMapping(dualStack)) MapRecord(*record);
  }
  list.Add(record.release());
  return true;
}
