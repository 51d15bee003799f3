// InterfaceAddressList: the system's own enumeration of the computer's network interfaces, a
// snapshot of one link entry per base name (hme0 for hme0 and hme0:1) followed by one entry
// per configured address, each with its name, flags, address, netmask, broadcast or peer
// address and hardware address. The network inspectors build their values on it, and the
// agent's local addresses and peer sharing walk its entries too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/ip_address.h"
#include "platform/sys/interface_source.h"
#include "platform/text_range.h"

// The enumeration failed.
struct InterfaceInfoError {};
// An IP cursor was placed on an entry outside its family filter.
struct NotIPInterface {};
// A link cursor was placed on an entry that is not a link entry.
struct NotIP_FAMILY_LINK {};
struct NoIFAddress {};
struct NoIFBroadcast {};
struct NoIFNetMask {};

// Which entries a cursor visits.
enum class FamilyFilter : std::uint8_t { IPv4 = 0, IPv6 = 1, IPv4OrIPv6 = 2 };

struct InterfaceEntryDetails {
  char name[InterfaceNameCapacity] = {};
  HardwareAddressBytes hardwareAddress;
  // The base name equals that of the preceding IPv4 or IPv6 entry.
  bool sameBaseAsPrevious = false;
  std::uint16_t family = InterfaceFamily::None;
  std::uint32_t mtu = 0;
  std::uint32_t linkIndex = 0;
};

struct InterfaceCursor;
struct LinkCursor;

struct InterfaceEntry {
  const InterfaceEntry* next = nullptr;
  std::uint64_t flags = 0;
  // IPv4 and IPv6 entries: socket addresses as this host lays them out; link entries: a packet
  // socket address holding the hardware address.
  std::optional<sockaddr_storage> address;
  std::optional<sockaddr_storage> netmask;
  // The broadcast address, or the peer of a point-to-point interface: one slot serves both.
  std::optional<sockaddr_storage> broadcastOrPeer;
  InterfaceEntryDetails details;

  UText Name() const { return UText(details.name); }
  // 2, 26 or 25; 0 for an entry without an address.
  std::uint16_t Family() const { return address ? details.family : InterfaceFamily::None; }
  bool IsLink() const { return Family() == InterfaceFamily::Link; }

  // The raising accessors.
  static IPAddress Address(const InterfaceCursor& cursor);
  static IPAddress BroadcastAddress(const InterfaceCursor& cursor);
  static IPAddress Netmask(const InterfaceCursor& cursor);
  static IPAddress NetworkAddress(const InterfaceCursor& cursor);
  // The same, false instead of raising; `out` is written only on success.
  static bool TryGetAddress(const InterfaceCursor& cursor, IPAddress& out);
  static bool TryGetBroadcastAddress(const InterfaceCursor& cursor, IPAddress& out);
  static bool TryGetNetmask(const InterfaceCursor& cursor, IPAddress& out);
  static bool TryGetNetworkAddress(const InterfaceCursor& cursor, IPAddress& out);

  static const HardwareAddressBytes& HardwareAddress(const InterfaceEntry& entry) {
    return entry.details.hardwareAddress;
  }
  // Two lowercase hexadecimal digits per byte with `separator` between them; empty when there
  // is no address or it is all zero. NoIFAddress for an entry without an address.
  static std::string HardwareAddressText(const LinkCursor& cursor, char separator);
};

bool MatchesFilter(FamilyFilter filter, std::uint16_t family);

// A position among the entries of one family filter; at the end when the entry is null.
struct InterfaceCursor {
  const InterfaceEntry* entry = nullptr;
  const InterfaceEntry* previous = nullptr;
  FamilyFilter filter = FamilyFilter::IPv4;

  InterfaceCursor() = default;
  // NotIPInterface when `entry` is not of the filter's family.
  InterfaceCursor(const InterfaceEntry* entry, const InterfaceEntry* previous, FamilyFilter filter);
  bool AtEnd() const { return entry == nullptr; }
};

struct LinkCursor {
  const InterfaceEntry* entry = nullptr;

  LinkCursor() = default;
  // NotIP_FAMILY_LINK when `entry` is not a link entry.
  explicit LinkCursor(const InterfaceEntry* entry);
  bool AtEnd() const { return entry == nullptr; }
};

class InterfaceAddressList {
 public:
  InterfaceAddressList() = default;
  InterfaceAddressList(const InterfaceAddressList&) = delete;
  InterfaceAddressList& operator=(const InterfaceAddressList&) = delete;

  // Enumerates the current interface source afresh; raises InterfaceInfoError, keeping nothing.
  void Load();
  void Load(const InterfaceSource& source);
  void Clear();

  const InterfaceEntry* Head() const { return entries_.empty() ? nullptr : &entries_.front(); }
  std::size_t Total() const { return total_; }
  std::size_t IPCount() const { return ipv4_ + ipv6_; }
  std::size_t IPv4Count() const { return ipv4_; }
  std::size_t IPv6Count() const { return ipv6_; }
  std::size_t LinkCount() const { return links_; }

  static InterfaceCursor Find(const InterfaceAddressList& list, FamilyFilter filter);
  static InterfaceCursor FindIn(const InterfaceCursor& cursor, FamilyFilter filter);
  static LinkCursor FirstLink(const InterfaceAddressList& list);
  static LinkCursor NextLink(const LinkCursor& cursor);
  // The first link entry named exactly `name`; at the end when none (an alias name finds none).
  static LinkCursor FindLink(const InterfaceAddressList& list, UText name);

 private:
  static std::vector<InterfaceEntry> Enumerate(const InterfaceSource& source);

  // Never resized once loaded: the entries' next links point into it.
  std::vector<InterfaceEntry> entries_;
  std::size_t total_ = 0;
  std::size_t ipv4_ = 0;
  std::size_t ipv6_ = 0;
  std::size_t links_ = 0;
};
