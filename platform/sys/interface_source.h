// InterfaceSource: the interface requests through which the interface address list learns the
// computer's network interfaces: the configuration records, and for each record its flags,
// MTU, netmask, broadcast and peer addresses and hardware address (the hardware-address
// request, then ARP). Answers use the system's own numbers: families 2 (IPv4), 26 (IPv6) and
// 25 (link); flags 0x1 up, 0x2 broadcast, 0x8 loopback, 0x10 point-to-point, 0x800 multicast.
// LinuxInterfaceSource reads SIOCGIFCONF for IPv4 (alias labels such as v0:1 included) and
// getifaddrs for IPv6 and the link addresses; FixedInterfaceSource answers from records a
// test sets.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ifconf;

namespace InterfaceFamily {
inline constexpr std::uint16_t None = 0;
inline constexpr std::uint16_t IPv4 = 2;
inline constexpr std::uint16_t Link = 25;
inline constexpr std::uint16_t IPv6 = 26;
}  // namespace InterfaceFamily

namespace InterfaceFlag {
inline constexpr std::uint64_t Up = 0x1;
inline constexpr std::uint64_t Broadcast = 0x2;
inline constexpr std::uint64_t Loopback = 0x8;
inline constexpr std::uint64_t PointToPoint = 0x10;
inline constexpr std::uint64_t Multicast = 0x800;
}  // namespace InterfaceFlag

// Up to 15 bytes of name and a NUL.
inline constexpr std::size_t InterfaceNameCapacity = 16;

struct HardwareAddressBytes {
  static constexpr std::size_t Capacity = 8;
  std::uint8_t bytes[Capacity] = {};
  std::uint32_t length = 0;

  // No bytes, or only zero bytes: no address at all.
  bool IsEmpty() const;
  static HardwareAddressBytes FromBytes(const void* bytes, std::size_t length);
};

// One record of the interface configuration.
struct InterfaceRequestRecord {
  std::string name;
  std::uint16_t family = InterfaceFamily::None;
  // IPv4 and IPv6 records: the address as this host lays out sockaddr_in and sockaddr_in6.
  sockaddr_storage address{};
  // Link records: the interface index and the link-level address they carry.
  std::uint32_t linkIndex = 0;
  HardwareAddressBytes linkAddress;
  // IPv6 records of point-to-point interfaces: the peer, where the configuration gives it.
  std::optional<sockaddr_storage> peer;
};

// One open session of requests. Each request answers false when it fails.
class InterfaceRequests {
 public:
  virtual ~InterfaceRequests() = default;
  virtual bool Configuration(std::vector<InterfaceRequestRecord>& records) = 0;
  virtual bool Flags(const InterfaceRequestRecord& record, std::uint64_t& flags) = 0;
  virtual bool Mtu(const InterfaceRequestRecord& record, std::uint32_t& mtu) = 0;
  virtual bool Netmask(const InterfaceRequestRecord& record, sockaddr_storage& mask) = 0;
  virtual bool BroadcastAddress(const InterfaceRequestRecord& record, sockaddr_storage& address) = 0;
  virtual bool PeerAddress(const InterfaceRequestRecord& record, sockaddr_storage& address) = 0;
  // The hardware-address request and the ARP request for the record's own address.
  virtual bool HardwareAddressOf(const InterfaceRequestRecord& record, HardwareAddressBytes& address) = 0;
  virtual bool ArpAddressOf(const InterfaceRequestRecord& record, HardwareAddressBytes& address) = 0;
};

class InterfaceSource {
 public:
  virtual ~InterfaceSource() = default;
  // A session, or null when the system's socket cannot be opened.
  virtual std::unique_ptr<InterfaceRequests> Open() const = 0;
};

class LinuxInterfaceSource : public InterfaceSource {
 public:
  std::unique_ptr<InterfaceRequests> Open() const override;
};

// The interface configuration of SIOCGIFCONF, read through `request` (the ioctl on an open
// socket): 100 records first, then 10 more at a time until two attempts return the same
// length or one returns less than the buffer with room for a record to spare. A first
// attempt failing with EINVAL counts as length 0. False when a request fails otherwise.
bool ReadInterfaceConfiguration(const std::function<int(ifconf&)>& request, std::vector<char>& configuration);

// The Linux interface flags in the system's numbering (multicast moves to 0x800).
std::uint64_t SystemInterfaceFlags(unsigned linuxFlags);

// Answers from the interfaces a test sets, in their order. A request on a record finds the
// interface with the same name, family and (for IPv4 and IPv6) address bytes.
class FixedInterfaceSource : public InterfaceSource {
 public:
  struct Interface {
    InterfaceRequestRecord record;
    std::uint64_t flags = InterfaceFlag::Up;
    std::uint32_t mtu = 1500;
    std::optional<sockaddr_storage> netmask;
    std::optional<sockaddr_storage> broadcast;
    std::optional<sockaddr_storage> peer;
    // Absent: the request fails.
    std::optional<HardwareAddressBytes> hardware;
    std::optional<HardwareAddressBytes> arp;
    bool flagsFail = false;
  };

  std::vector<Interface> interfaces;
  bool openFails = false;
  bool configurationFails = false;

  std::unique_ptr<InterfaceRequests> Open() const override;
  const Interface* Find(const InterfaceRequestRecord& record) const;
};

// The running system's interfaces, unless a ScopedSource<InterfaceSource> put others in place.
const InterfaceSource& CurrentInterfaceSource();
