// Subnet: an address with a prefix length and its mask, the "address/prefix" value shared by
// the wake-on-LAN adapter info, the "cidr subnet" relevance type, the network inspectors and
// the direct-download subnet list.
#pragma once

#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"

// A text that is not "address/prefix" (no "/", or longer than 60 bytes).
struct NotAnIPSubnet : DebuggableException {};
struct SubnetPrefixLengthTooLarge : DebuggableException {};
// An IPv4 subnet whose address has bits set outside its mask.
struct NonCanonicalSubnetAddress : DebuggableException {};

struct Subnet {
  IPAddress address;
  std::uint8_t prefixLength = 0;
  IPAddress mask;

  // 0.0.0.0/0: the valid IPv4 zero address with the all-zero mask.
  Subnet();
  // Validates: a prefix above 32 (IPv4) or 128 (IPv6) raises SubnetPrefixLengthTooLarge; an
  // IPv4 address with host bits raises NonCanonicalSubnetAddress. IPv6 host bits are kept.
  Subnet(const IPAddress& address, unsigned prefixLength);

  // "address/prefix": NotAnIPSubnet, NotAnIPAddress, NotANumeral, NumeralTooLarge and the
  // errors of the constructor (a prefix above 255 is SubnetPrefixLengthTooLarge too).
  static Subnet Parse(UText text);
  // "address/prefix" as a network: the host bits are cleared (the zone stays as written) and
  // a prefix above 32 (IPv4) or 128 (IPv6) raises NotAValidPrefixLength; NotAnIPSubnet,
  // NotAnIPAddress, NotANumeral and NumeralTooLarge as Parse.
  static Subnet ParseNetwork(UText text);
};

using CidrText = FixedCapacityText<68>;

// "{address}/{prefix}", the address written by IPAddress::Format with the given options.
CidrText FormatCidrText(const Subnet& subnet, bool forceIPv6 = false, int style = 2,
                        char separator = 0, bool withZone = false, char zoneSeparator = 0);
