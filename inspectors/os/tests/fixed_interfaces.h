// Interfaces for the fixture source: socket addresses from their texts and the records of a
// machine with lo0, hme0 and its logical interface hme0:1, in the system's configuration order.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

#include "platform/sys/interface_source.h"

// Builds interface records from address texts, and from them the three-interface machine that
// tests load. The address helpers feed the IPv4 and IPv6 builders, which fill in name, family,
// address and flags; broadcast, peer, hardware and ARP answers are left to the caller.
// SolarisMachine returns its source by value, so a test can spoil its own copy without affecting
// another.
inline sockaddr_storage V4Address(const char* text) {
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  in->sin_family = AF_INET;
  inet_pton(AF_INET, text, &in->sin_addr);
  return storage;
}

inline sockaddr_storage V6Address(const char* text) {
  sockaddr_storage storage{};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  in6->sin6_family = AF_INET6;
  // The text must be a numeric IPv6 address; inet_pton resolves no host names.
  inet_pton(AF_INET6, text, &in6->sin6_addr);
  return storage;
}

inline HardwareAddressBytes Mac(std::initializer_list<std::uint8_t> bytes) {
  const std::vector<std::uint8_t> b(bytes);
  return HardwareAddressBytes::FromBytes(b.data(), b.size());
}

inline FixedInterfaceSource::Interface IPv4Interface(const std::string& name, const char* address, const char* mask,
                                                     std::uint64_t flags) {
  FixedInterfaceSource::Interface i;
  i.record.name = name;
  i.record.family = InterfaceFamily::IPv4;
  i.record.address = V4Address(address);
  i.flags = flags;
  i.netmask = V4Address(mask);
  return i;
}

// Takes no mask and leaves the netmask unset; the list still loads such a record, and its netmask
// accessors then raise NoIFNetMask.
inline FixedInterfaceSource::Interface IPv6Interface(const std::string& name, const char* address,
                                                     std::uint64_t flags) {
  FixedInterfaceSource::Interface i;
  i.record.name = name;
  i.record.family = InterfaceFamily::IPv6;
  i.record.address = V6Address(address);
  i.flags = flags;
  return i;
}

inline constexpr std::uint64_t kLoopbackFlags = InterfaceFlag::Up | InterfaceFlag::Loopback | InterfaceFlag::Multicast;
// An interface with the Broadcast flag needs a broadcast address as well, or loading the list
// fails.
inline constexpr std::uint64_t kEthernetFlags = InterfaceFlag::Up | InterfaceFlag::Broadcast | InterfaceFlag::Multicast;

// lo0 127.0.0.1/8, hme0 192.168.1.5/24 and hme0:1 10.0.0.7/8; only hme0 answers the
// hardware-address request (hme0:1 answers with zeros and falls back to ARP).
inline FixedInterfaceSource SolarisMachine() {
  // The order matters: tests pick interfaces[1] and interfaces[2] to reach hme0 and hme0:1.
  FixedInterfaceSource source;
  source.interfaces.push_back(IPv4Interface("lo0", "127.0.0.1", "255.0.0.0", kLoopbackFlags));
  FixedInterfaceSource::Interface hme0 = IPv4Interface("hme0", "192.168.1.5", "255.255.255.0", kEthernetFlags);
  hme0.broadcast = V4Address("192.168.1.255");
  hme0.hardware = Mac({0x08, 0x00, 0x20, 0xab, 0x0c, 0xde});
  source.interfaces.push_back(hme0);
  FixedInterfaceSource::Interface alias = IPv4Interface("hme0:1", "10.0.0.7", "255.0.0.0", kEthernetFlags);
  alias.broadcast = V4Address("10.255.255.255");
  alias.hardware = Mac({0, 0, 0, 0, 0, 0});
  // Differs from hme0's address in the last byte alone, so a test can tell which request gave the
  // answer.
  alias.arp = Mac({0x08, 0x00, 0x20, 0xab, 0x0c, 0xdf});
  source.interfaces.push_back(alias);
  return source;
}
