// The IPAddress value: socket-address conversions, IPv4 mapping, loopback, masks and prefixes,
// ordering and the raw byte forms. The text forms are in ip_address_text.cpp.
#include "platform/net/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

constexpr std::uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

bool IsMapped(const IPAddress& a) {
  return a.IsIPv6() && std::memcmp(a.address, MappedPrefix, sizeof MappedPrefix) == 0;
}

bool FirstTwelveZero(const std::uint8_t* bytes) {
  return std::all_of(bytes, bytes + 12, [](std::uint8_t b) { return b == 0; });
}

// The values compared: an IPv4-mapped IPv6 value set against an IPv4 value stands for its
// IPv4 address. Two values of one family keep their bytes and zones.
struct ComparedPair {
  IPAddress a, b;
  ComparedPair(const IPAddress& x, const IPAddress& y) : a(x), b(y) {
    if (a.IsIPv6() != b.IsIPv6()) {
      IPAddress::UnmapIPv4(a);
      IPAddress::UnmapIPv4(b);
    }
  }
};

std::size_t Copy(MutableUText& output, const void* bytes, std::size_t count) {
  std::size_t n = std::min(count, output.Length());
  if (n) std::memcpy(output.begin, bytes, n);
  output.begin += n;
  return n;
}

}  // namespace

UText IPAddress::Zone() const {
  const char* end = static_cast<const char*>(std::memchr(zone, 0, ZoneCapacity));
  return UText(zone, end ? end : zone + ZoneCapacity);
}

IPAddress IPAddress::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IPAddress r;
  r.valid = 1;
  r.address[12] = a;
  r.address[13] = b;
  r.address[14] = c;
  r.address[15] = d;
  return r;
}

IPAddress IPAddress::V6(const std::uint8_t (&bytes)[16], UText zone) {
  IPAddress r;
  r.isIPv6 = 1;
  r.valid = 1;
  std::memcpy(r.address, bytes, 16);
  std::size_t n = std::min(zone.Length(), ZoneCapacity);
  if (n) std::memcpy(r.zone, zone.begin, n);
  return r;
}

IPAddress IPAddress::FromSocketAddress(const sockaddr* address) {
  IPAddress r;
  if (!address) return r;
  if (address->sa_family == AF_INET) {
    sockaddr_in in;
    std::memcpy(&in, address, sizeof in);
    r.valid = 1;
    std::memcpy(r.address + 12, &in.sin_addr, 4);
  } else if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, address, sizeof in6);
    r.isIPv6 = 1;
    r.valid = 1;
    std::memcpy(r.address, &in6.sin6_addr, 16);
    if (in6.sin6_scope_id != 0) {
      char digits[ZoneCapacity];
      auto [end, error] = std::to_chars(digits, digits + sizeof digits, in6.sin6_scope_id);
      if (error != std::errc()) return IPAddress();
      std::memcpy(r.zone, digits, static_cast<std::size_t>(end - digits));
    }
  }
  return r;
}

bool IPAddress::MapToIPv6(IPAddress& a) {
  if (a.IsIPv6() || !a.IsValid()) return false;
  std::memcpy(a.address, MappedPrefix, sizeof MappedPrefix);
  std::memset(a.zone, 0, sizeof a.zone);
  a.isIPv6 = 1;
  return true;
}

bool IPAddress::UnmapIPv4(IPAddress& a) {
  if (!IsMapped(a)) return false;
  std::memset(a.address, 0, 12);
  std::memset(a.zone, 0, sizeof a.zone);
  a.isIPv6 = 0;
  a.valid = 1;
  return true;
}

IPAddress IPAddress::Loopback(unsigned familyMode) {
  if (familyMode == IPv6ThenIPv4 || familyMode == IPv6Only) {
    const std::uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return V6(one);
  }
  return V4(127, 0, 0, 1);
}

const char* LoopbackAddressText(unsigned familyMode, bool bracketed) {
  if (familyMode == IPv6ThenIPv4 || familyMode == IPv6Only) return bracketed ? "[::1]" : "::1";
  return "127.0.0.1";
}

bool IPAddress::IsLoopback(const IPAddress& a) {
  if (!a.IsValid()) return false;
  const std::uint8_t* p = a.address;
  if (a.IsIPv6()) {
    if (!a.Zone().IsEmpty()) return false;
    if (IsMapped(a)) return p[12] == 127 && p[13] == 0 && p[14] == 0 && p[15] == 1;
    return FirstTwelveZero(p) && p[12] == 0 && p[13] == 0 && p[14] == 0 && p[15] == 1;
  }
  return p[12] == 127 && p[13] == 0 && p[14] == 0 && p[15] == 1;
}

IPAddress IPAddress::PrefixMask(const IPAddress& a, unsigned prefixLength, bool strict) {
  unsigned bits = a.IsIPv6() ? 128 : 32;
  if (prefixLength > bits) {
    if (strict) throw NotAValidPrefixLength();
    prefixLength = bits;
  }
  IPAddress mask;
  mask.isIPv6 = a.isIPv6;
  mask.valid = 1;
  std::uint8_t* part = mask.Part();
  for (unsigned i = 0; i < prefixLength / 8; ++i) part[i] = 0xFF;
  if (prefixLength % 8) part[prefixLength / 8] = static_cast<std::uint8_t>(0xFF00u >> (prefixLength % 8));
  return mask;
}

unsigned IPAddress::PrefixLength(const IPAddress& mask) {
  const std::uint8_t* part = mask.Part();
  unsigned count = 0;
  for (std::size_t i = 0; i < mask.PartSize(); ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if (!((part[i] >> bit) & 1)) return count;
      ++count;
    }
  }
  return count;
}

IPAddress IPAddress::ApplyPrefixMask(const IPAddress& a, const IPAddress& mask, bool invert) {
  IPAddress r = a;
  if (a.isIPv6 != mask.isIPv6) return r;
  for (int i = 0; i < 16; ++i) r.address[i] &= invert ? static_cast<std::uint8_t>(~mask.address[i]) : mask.address[i];
  return r;
}

IPAddress IPAddress::MaskedByPrefix(const IPAddress& a, unsigned prefixLength, bool invert) {
  return ApplyPrefixMask(a, PrefixMask(a, prefixLength, false), invert);
}

IPAddress IPAddress::ApplyHostMask(const IPAddress& a, const IPAddress& mask, bool invert) {
  IPAddress r = a;
  if (a.isIPv6 != mask.isIPv6) return r;
  std::uint8_t* part = r.Part();
  const std::uint8_t* m = mask.Part();
  for (std::size_t i = 0; i < r.PartSize(); ++i) part[i] |= invert ? static_cast<std::uint8_t>(~m[i]) : m[i];
  return r;
}

IPAddress IPAddress::BroadcastAddress(const IPAddress& a, const IPAddress& mask, std::uint8_t scope,
                                      std::uint8_t group) {
  if (a.IsIPv6()) {
    std::uint8_t bytes[16] = {0xFF, scope};
    bytes[15] = group;
    return V6(bytes);
  }
  IPAddress r;
  r.valid = 1;
  for (int i = 12; i < 16; ++i) r.address[i] = a.address[i] | static_cast<std::uint8_t>(~mask.address[i]);
  return r;
}

std::uint32_t IPAddress::InvertedLow32(const IPAddress& a) {
  const std::uint8_t* p = a.address + 12;
  std::uint32_t low = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  return ~low;
}

MutableUText IPAddress::AddToLowBytes(IPAddress& a, std::uint8_t amount) {
  std::uint8_t* part = a.Part();
  unsigned carry = amount;
  for (std::size_t i = a.PartSize(); i-- > 0 && carry;) {
    unsigned sum = part[i] + carry;
    part[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return MutableUText(reinterpret_cast<char*>(part), a.PartSize());
}

bool IPAddress::Equals(const IPAddress& x, const IPAddress& y) {
  const auto [a, b] = ComparedPair(x, y);
  if (a.isIPv6 != b.isIPv6) return false;
  return std::memcmp(a.address, b.address, 16) == 0 && UTextEquals(a.Zone(), b.Zone());
}

bool IPAddress::Less(const IPAddress& x, const IPAddress& y) {
  const auto [a, b] = ComparedPair(x, y);
  if (a.isIPv6 != b.isIPv6) return !a.IsIPv6();
  if (int c = std::memcmp(a.address, b.address, 16)) return c < 0;
  return UText::Less(a.Zone(), b.Zone());
}

MutableUText IPAddress::WriteBytes(MutableUText output, const IPAddress& a) {
  Copy(output, a.Part(), a.PartSize());
  return output;
}

UText IPAddress::ReadBytes(UText input, IPAddress& a) {
  bool v6 = a.IsIPv6();
  a = IPAddress();
  a.isIPv6 = v6;
  a.valid = 1;
  std::memcpy(a.Part(), input.begin, a.PartSize());
  return UText(input.begin + a.PartSize(), input.end);
}

MutableUText IPAddress::Write16Bytes(MutableUText output, const IPAddress& a) {
  Copy(output, a.address, 16);
  return output;
}

UText IPAddress::Read16Bytes(UText input, IPAddress& a) {
  a = IPAddress();
  a.valid = 1;
  std::memcpy(a.address, input.begin, 16);
  a.isIPv6 = FirstTwelveZero(a.address) ? 0 : 1;
  return UText(input.begin + 16, input.end);
}

MutableUText IPAddress::WriteRecord(MutableUText output, const IPAddress& a) {
  if (Copy(output, a.address, 16) == 16) Copy(output, a.zone, ZoneCapacity);
  return output;
}

UText IPAddress::ReadRecord(UText input, IPAddress& a) {
  a = IPAddress();
  a.isIPv6 = 1;
  a.valid = 1;
  std::memcpy(a.address, input.begin, 16);
  std::memcpy(a.zone, input.begin + 16, ZoneCapacity);
  if (FirstTwelveZero(a.address) && a.Zone().IsEmpty()) a.isIPv6 = 0;
  return UText(input.begin + RecordSize, input.end);
}
