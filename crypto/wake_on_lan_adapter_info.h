// The adapter info of an agent that forwards wake-on-LAN packets for its subnet: the short text
// "MAC_subnet_address_flag" (IPv4) or "MAC^address/prefix_flag" (IPv6) kept with the listen
// configuration, and the hyphenated MAC addresses it starts with.
#pragma once

#include <cstdint>
#include <string>

#include "data/net/subnet.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"

struct NotAMACAddress : DebuggableException {};
struct NotAWakeOnLANAdapterInfo : DebuggableException {};

struct WakeOnLANAdapterInfo {
  std::uint64_t macAddress = 0;
  Subnet subnet;
  IPAddress address;
  bool flag = false;
  // False when the subnet field had host bits and the default 0.0.0.0/0 stands in for it.
  bool subnetValid = true;
};

// Hexadecimal byte fields joined by "-", the last byte lowest: six fields, or with `longForm`
// twenty for a text of 18 bytes or more (of which the last eight stay). NotAMACAddress, and
// NotANumeral or NumeralTooLarge of a field.
std::uint64_t ParseMACAddress(UText text, bool longForm);
inline std::uint64_t ParseMACAddress(const std::string& text, bool longForm) {
  return ParseMACAddress(UText(text), longForm);
}

// NotAWakeOnLANAdapterInfo, and the failures of the MAC, subnet and address fields except a
// subnet with host bits.
WakeOnLANAdapterInfo ParseWakeOnLANAdapterInfo(UText text);
inline WakeOnLANAdapterInfo ParseWakeOnLANAdapterInfo(const std::string& text) {
  return ParseWakeOnLANAdapterInfo(UText(text));
}
