/*
 * Parses the text form of a network adapter's wake-up data into its MAC address, subnet, IP
 * address and flag. The character after the MAC address picks one of two layouts: with '_' the
 * address is a field of its own, with '^' it is taken from the subnet field. Malformed text is
 * answered with an exception.
 */
#include "crypto/wake_on_lan_adapter_info.h"

#include <algorithm>

#include "data/numerals/numerals.h"

namespace {

std::uint64_t ShiftInByte(std::uint64_t value, UText field) {
  const std::uint32_t byte = ParseHex32Strict(field);
  if (byte > 255) throw NotAMACAddress();
  // Earlier bytes move up to make room: after the fields "01" and "02" the value is 0x0102.
  return (value << 8) | byte;
}

const char* Find(const char* from, const char* end, char c) { return std::find(from, end, c); }

}  // namespace

std::uint64_t ParseMACAddress(UText text, bool longForm) {
  const std::size_t length = text.Length();
  // 17 is six two-digit fields with five dashes, and 59 is twenty fields with nineteen.
  if (length > (longForm ? 59u : 17u)) throw NotAMACAddress();
  const int fields = longForm && length >= 18 ? 20 : 6;
  std::uint64_t value = 0;
  const char* at = text.begin;
  for (int i = 0; i < fields - 1; ++i) {
    const char* dash = Find(at, text.end, '-');
    if (dash == text.end) throw NotAMACAddress();
    value = ShiftInByte(value, UText(at, dash));
    at = dash + 1;
  }
  return ShiftInByte(value, UText(at, text.end));
}

WakeOnLANAdapterInfo ParseWakeOnLANAdapterInfo(UText text) {
  // The layouts are "01-23-45-67-89-ab_subnet_address_1" and "01-23-45-67-89-ab^subnet_1", so
  // index 17 is the separator; the length test must come before it is read.
  const std::size_t length = text.Length();
  if (length <= 17) throw NotAWakeOnLANAdapterInfo();
  const char form = text.begin[17];
  if ((form != '_' && form != '^') || length > (form == '_' ? 54u : 74u)) throw NotAWakeOnLANAdapterInfo();

  WakeOnLANAdapterInfo info;
  info.macAddress = ParseMACAddress(UText(text.begin, text.begin + 17), false);
  const char* subnetStart = text.begin + 18;
  const char* subnetEnd = Find(subnetStart, text.end, '_');
  if (subnetEnd == text.end) throw NotAWakeOnLANAdapterInfo();
  try {
    info.subnet = Subnet::Parse(UText(subnetStart, subnetEnd));
  } catch (const NonCanonicalSubnetAddress&) {
    info.subnetValid = false;
  }

  const char* flagStart = subnetEnd + 1;
  if (form == '_') {
    const char* addressEnd = Find(flagStart, text.end, '_');
    if (addressEnd == text.end) throw NotAWakeOnLANAdapterInfo();
    info.address = IPAddress::ParseText(UText(flagStart, addressEnd));
    flagStart = addressEnd + 1;
  } else {
    // The address has to be copied out before the next line replaces the subnet with its masked
    // form.
    info.address = info.subnet.address;
    info.subnet = Subnet(IPAddress::ApplyPrefixMask(info.address, info.subnet.mask, false), info.subnet.prefixLength);
  }

  const UText flag(flagStart, text.end);
  // The length is tested before the character is read, so an empty flag is refused, as is text
  // after it.
  if (flag.Length() != 1 || (*flag.begin != '0' && *flag.begin != '1')) throw NotAWakeOnLANAdapterInfo();
  info.flag = *flag.begin == '1';
  return info;
}
