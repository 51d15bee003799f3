#include "inspectors/agent/cidr_string.h"

#include "relevance/types/string_value_access.h"

CidrText CidrString(const IPAddress& address, const IPAddress& mask, bool applyMask) {
  // Filled field by field: an unmasked address keeps its host bits, which the validating
  // constructor of Subnet refuses, and a non-contiguous mask stays as it was given.
  Subnet subnet;
  subnet.address = applyMask ? IPAddress::ApplyPrefixMask(address, mask, false) : address;
  const unsigned prefixLength = IPAddress::PrefixLength(mask);
  if (prefixLength > (subnet.address.IsIPv6() ? 128u : 32u)) throw SubnetPrefixLengthTooLarge();
  subnet.prefixLength = static_cast<std::uint8_t>(prefixLength);
  subnet.mask = mask;
  return FormatCidrText(subnet);
}

void CidrStringValue(void* result, const IPAddress& address, const IPAddress& mask, bool applyMask) {
  MakeStringValue(result, CidrString(address, mask, applyMask).Text());
}
