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

Subnet Subnet::Parse(UText text) {
  if (text.Length() > 60) throw NotAnIPSubnet();
  const char* slash = text.begin;
  while (slash != text.end && *slash != '/') ++slash;
  if (slash == text.end) throw NotAnIPSubnet();
  IPAddress address = IPAddress::ParseText(UText(text.begin, slash));
  std::uint32_t prefix = ParseDecimal32(UText(slash + 1, text.end));
  if (prefix > 255) throw SubnetPrefixLengthTooLarge();
  return Subnet(address, prefix);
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
