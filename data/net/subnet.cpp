#include "data/net/subnet.h"

#include <cstddef>

#include "data/numerals/numerals.h"

Subnet::Subnet() : address(IPAddress::V4(0, 0, 0, 0)), mask(IPAddress::V4(0, 0, 0, 0)) {}

Subnet::Subnet(const IPAddress& address, unsigned prefixLength)
    : address(address),
      prefixLength(static_cast<std::uint8_t>(prefixLength)),
      mask(IPAddress::PrefixMask(address, prefixLength, false)) {
  if (prefixLength > (address.IsIPv6() ? 128u : 32u)) throw SubnetPrefixLengthTooLarge();
  if (address.IsIPv6()) return;
  IPAddress hostBits = IPAddress::ApplyPrefixMask(address, mask, true);
  for (std::size_t i = 0; i < hostBits.PartSize(); ++i)
    if (hostBits.Part()[i] != 0) throw NonCanonicalSubnetAddress();
}

namespace {

struct SubnetText {
  IPAddress address;
  std::uint32_t prefixLength;
};

SubnetText SplitSubnetText(UText text) {
  if (text.Length() > 60) throw NotAnIPSubnet();
  const char* slash = text.begin;
  while (slash != text.end && *slash != '/') ++slash;
  if (slash == text.end) throw NotAnIPSubnet();
  IPAddress address = IPAddress::ParseText(UText(text.begin, slash));
  return {address, ParseDecimal32(UText(slash + 1, text.end))};
}

}  // namespace

Subnet Subnet::Parse(UText text) {
  const SubnetText parts = SplitSubnetText(text);
  if (parts.prefixLength > 255) throw SubnetPrefixLengthTooLarge();
  return Subnet(parts.address, parts.prefixLength);
}

Subnet Subnet::ParseNetwork(UText text) {
  const SubnetText parts = SplitSubnetText(text);
  const IPAddress mask = IPAddress::PrefixMask(parts.address, parts.prefixLength, true);
  return Subnet(IPAddress::ApplyPrefixMask(parts.address, mask, false), IPAddress::PrefixLength(mask));
}

CidrText FormatCidrText(const Subnet& subnet, bool forceIPv6, int style, char separator,
                        bool withZone, char zoneSeparator) {
  CidrText text;
  text.Append(IPAddress::Format(subnet.address, forceIPv6, style, separator, withZone,
                                zoneSeparator).Text());
  text.Append('/');
  char digits[4];
  int count = 0;
  unsigned prefix = subnet.prefixLength;
  do {
    digits[count++] = static_cast<char>('0' + prefix % 10);
    prefix /= 10;
  } while (prefix != 0);
  while (count > 0) text.Append(digits[--count]);
  return text;
}
