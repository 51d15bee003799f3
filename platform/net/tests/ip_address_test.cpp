/*
 * Pins down the address arithmetic, comparison and byte forms of IPAddress with literal expected
 * values. Most cases parse a text, call a static function and compare the printed result, so a
 * wrong expectation here may come from parsing or printing as well as from the function under
 * test. Functions such as AddToLowBytes, MapToIPv6 and ReadRecord change the address they are
 * given, and the checks after them depend on that order. The byte tests reuse one buffer and one
 * target on purpose, so that leftovers of an earlier step would show.
 */
#include "platform/net/ip_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

namespace {

IPAddress A(const char* text) { return IPAddress::ParseText(text); }
// Compressed style with the zone included, so a zone that is wrongly kept or lost changes the
// string. The zeros select the usual separators.
std::string S(const IPAddress& a) { return IPAddress::Format(a, false, 2, 0, true, 0).ToStdString(); }

TEST(IPAddress, PrefixMasks) {
  IPAddress v4 = A("10.1.2.3");
  // 20 bits are two full bytes and the top four bits of the third: 0xF0 is 240.
  EXPECT_EQ(S(IPAddress::PrefixMask(v4, 20, true)), "255.255.240.0");
  EXPECT_EQ(S(IPAddress::PrefixMask(v4, 0, true)), "0.0.0.0");
  // The last argument decides what an overlong prefix does: false clamps 33 to the full 32 bits,
  // true raises.
  EXPECT_EQ(S(IPAddress::PrefixMask(v4, 33, false)), "255.255.255.255");
  EXPECT_THROW(IPAddress::PrefixMask(v4, 33, true), NotAValidPrefixLength);
  IPAddress v6 = A("fe80::1%eth0");
  // 65 bits fill four groups of 16 and leave one bit, the top bit of the fifth group: 0x8000. The
  // zone of the address is not carried into the mask.
  IPAddress mask6 = IPAddress::PrefixMask(v6, 65, true);
  EXPECT_EQ(S(mask6), "ffff:ffff:ffff:ffff:8000::");
  EXPECT_TRUE(mask6.Zone().IsEmpty());
  EXPECT_EQ(S(IPAddress::PrefixMask(v6, 200, false)), "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");
  EXPECT_THROW(IPAddress::PrefixMask(v6, 129, true), NotAValidPrefixLength);

  EXPECT_EQ(IPAddress::PrefixLength(A("255.255.240.0")), 20u);
  EXPECT_EQ(IPAddress::PrefixLength(A("0.255.0.0")), 0u);
  EXPECT_EQ(IPAddress::PrefixLength(A("255.0.255.0")), 8u);
  EXPECT_EQ(IPAddress::PrefixLength(A("255.255.255.255")), 32u);
  EXPECT_EQ(IPAddress::PrefixLength(mask6), 65u);
  EXPECT_EQ(IPAddress::PrefixLength(A("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")), 128u);
}

TEST(IPAddress, NetworkHostAndBroadcast) {
  IPAddress host = A("192.168.1.7"), mask = A("255.255.255.0");
  // The host bits are all set: 7 | 255 is 255. The two trailing numbers leave no trace in an IPv4
  // result; they matter for IPv6 below.
  EXPECT_EQ(S(IPAddress::BroadcastAddress(host, mask, 2, 0x75)), "192.168.1.255");
  EXPECT_EQ(S(IPAddress::MaskedByPrefix(host, 24, false)), "192.168.1.0");
  // With true the host part is kept instead of the network part.
  EXPECT_EQ(S(IPAddress::MaskedByPrefix(host, 24, true)), "0.0.0.7");
  EXPECT_EQ(S(IPAddress::ApplyPrefixMask(host, mask, false)), "192.168.1.0");
  // True sets the bits outside the mask (7 | 255 in the last byte); false sets the bits inside it,
  // so the first three bytes become 255 and the 7 stays.
  EXPECT_EQ(S(IPAddress::ApplyHostMask(host, mask, true)), "192.168.1.255");
  EXPECT_EQ(S(IPAddress::ApplyHostMask(host, mask, false)), "255.255.255.7");
  // Families that differ leave the address alone.
  EXPECT_EQ(S(IPAddress::ApplyPrefixMask(host, A("ffff::"), false)), "192.168.1.7");
  EXPECT_EQ(S(IPAddress::ApplyHostMask(host, A("ffff::"), false)), "192.168.1.7");

  IPAddress v6 = A("2001:db8::1234:5678%7");
  EXPECT_EQ(S(IPAddress::MaskedByPrefix(v6, 64, false)), "2001:db8::%7");
  EXPECT_EQ(S(IPAddress::MaskedByPrefix(v6, 64, true)), "::1234:5678%7");
  // For IPv6 the result is a multicast address built from the two numbers, 0x02 in the second byte
  // and 0x75 in the last. Nothing of the address, its zone or the mask remains.
  EXPECT_EQ(S(IPAddress::BroadcastAddress(v6, A("ffff::"), 0x02, 0x75)), "ff02::75");

  EXPECT_EQ(IPAddress::InvertedLow32(mask), 0x000000FFu);
  // The ffff group lies just above the low 32 bits, which are zero here and so invert to all ones.
  EXPECT_EQ(IPAddress::InvertedLow32(A("::ffff:0:0")), 0xFFFFFFFFu);
}

TEST(IPAddress, AddToLowBytesCarries) {
  IPAddress a = A("10.0.0.250");
  // 250 + 10 is 260, so the last byte becomes 4 and 1 carries into the third. The address itself
  // is changed; the returned range spans its four low bytes.
  MutableUText part = IPAddress::AddToLowBytes(a, 10);
  EXPECT_EQ(part.Length(), 4u);
  EXPECT_EQ(S(a), "10.0.1.4");
  IPAddress b = A("::ff:ffff");
  IPAddress::AddToLowBytes(b, 1);
  EXPECT_EQ(S(b), "::100:0");
  IPAddress c = A("255.255.255.255");
  // A carry out of the top byte is dropped, so the sum wraps to zero.
  IPAddress::AddToLowBytes(c, 1);
  EXPECT_EQ(S(c), "0.0.0.0");
}

TEST(IPAddress, MappingAndLoopback) {
  IPAddress a = A("10.0.0.1");
  EXPECT_TRUE(IPAddress::MapToIPv6(a));
  EXPECT_EQ(S(a), "::ffff:a00:1");
  // The result tells whether the address was changed: a second mapping finds IPv6 already and
  // answers false, as unmapping does on plain IPv4.
  EXPECT_FALSE(IPAddress::MapToIPv6(a));
  EXPECT_TRUE(IPAddress::UnmapIPv4(a));
  EXPECT_EQ(S(a), "10.0.0.1");
  EXPECT_FALSE(IPAddress::UnmapIPv4(a));
  IPAddress invalid;
  EXPECT_FALSE(IPAddress::MapToIPv6(invalid));
  // One bit away from the ::ffff prefix, so it must not be taken for a mapped address.
  IPAddress other = A("::fffe:a00:1");
  EXPECT_FALSE(IPAddress::UnmapIPv4(other));

  EXPECT_TRUE(IPAddress::IsLoopback(A("127.0.0.1")));
  EXPECT_TRUE(IPAddress::IsLoopback(A("::1")));
  EXPECT_TRUE(IPAddress::IsLoopback(A("::ffff:127.0.0.1")));
  EXPECT_FALSE(IPAddress::IsLoopback(A("127.0.0.2")));
  EXPECT_FALSE(IPAddress::IsLoopback(A("::1%1")));
  EXPECT_FALSE(IPAddress::IsLoopback(A("::2")));
  EXPECT_FALSE(IPAddress::IsLoopback(IPAddress()));

  // Modes 1 and 2 mean IPv6; the others, including the out-of-range 7, fall back to IPv4. Brackets
  // are added around the IPv6 text only.
  for (unsigned mode : {0u, 1u, 2u, 3u, 7u}) {
    bool v6 = mode == 1 || mode == 2;
    EXPECT_EQ(S(IPAddress::Loopback(mode)), v6 ? "::1" : "127.0.0.1");
    EXPECT_STREQ(LoopbackAddressText(mode, false), v6 ? "::1" : "127.0.0.1");
    EXPECT_STREQ(LoopbackAddressText(mode, true), v6 ? "[::1]" : "127.0.0.1");
  }
}

TEST(IPAddress, EqualityAndOrder) {
  EXPECT_TRUE(IPAddress::Equals(A("10.0.0.1"), A("::ffff:10.0.0.1")));
  EXPECT_TRUE(IPAddress::Equals(A("::ffff:10.0.0.1"), A("10.0.0.1")));
  EXPECT_FALSE(IPAddress::Equals(A("10.0.0.1"), A("::10.0.0.1")));
  EXPECT_FALSE(IPAddress::Equals(A("fe80::1%1"), A("fe80::1%2")));
  EXPECT_TRUE(IPAddress::Equals(A("fe80::1%1"), A("fe80::1%1")));
  // Family comes before value: the highest IPv4 address still sorts below the lowest IPv6 one.
  EXPECT_TRUE(IPAddress::Less(A("255.255.255.255"), A("::")));
  EXPECT_FALSE(IPAddress::Less(A("::"), A("255.255.255.255")));
  // Bytes are compared as numbers; as text "9" would sort after "10".
  EXPECT_TRUE(IPAddress::Less(A("9.0.0.0"), A("10.0.0.0")));
  EXPECT_TRUE(IPAddress::Less(A("::ffff:9.0.0.0"), A("10.0.0.0")));
  EXPECT_TRUE(IPAddress::Less(A("fe80::1"), A("fe80::1%1")));
  EXPECT_TRUE(IPAddress::Less(A("fe80::1%1"), A("fe80::1%10")));
  EXPECT_FALSE(IPAddress::Less(A("fe80::1%1"), A("fe80::1%1")));
}

TEST(IPAddress, MappedValuesOfOneFamilyKeepTheirZones) {
  // Only a mapped value set against an IPv4 value is unmapped, which drops its zone.
  EXPECT_FALSE(IPAddress::Equals(A("::ffff:1.2.3.4%a"), A("::ffff:1.2.3.4%b")));
  EXPECT_TRUE(IPAddress::Equals(A("::ffff:1.2.3.4%a"), A("::ffff:1.2.3.4%a")));
  EXPECT_FALSE(IPAddress::Equals(A("::ffff:1.2.3.4%a"), A("::ffff:1.2.3.4")));
  EXPECT_TRUE(IPAddress::Equals(A("::ffff:1.2.3.4%a"), A("1.2.3.4")));
  EXPECT_TRUE(IPAddress::Equals(A("1.2.3.4"), A("::ffff:1.2.3.4%b")));
  EXPECT_TRUE(IPAddress::Less(A("::ffff:1.2.3.4%a"), A("::ffff:1.2.3.4%b")));
  EXPECT_FALSE(IPAddress::Less(A("::ffff:1.2.3.4%b"), A("::ffff:1.2.3.4%a")));
  EXPECT_TRUE(IPAddress::Less(A("::ffff:1.2.3.4"), A("::ffff:1.2.3.4%a")));
  EXPECT_FALSE(IPAddress::Less(A("1.2.3.4"), A("::ffff:1.2.3.4%a")));
  EXPECT_FALSE(IPAddress::Less(A("::ffff:1.2.3.4%a"), A("1.2.3.4")));
  // A mapped value sorts among the IPv6 values against another IPv6 value.
  EXPECT_FALSE(IPAddress::Less(A("::ffff:1.2.3.4"), A("::1")));
}

TEST(IPAddress, SocketAddresses) {
  sockaddr_in in{};
  in.sin_family = AF_INET;
  inet_pton(AF_INET, "192.0.2.9", &in.sin_addr);
  EXPECT_EQ(S(IPAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&in))), "192.0.2.9");

  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fe80::5", &in6.sin6_addr);
  // The largest 32-bit scope must print unsigned, not as -1. A scope of 0 gives no zone.
  in6.sin6_scope_id = 4294967295u;
  IPAddress a = IPAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&in6));
  EXPECT_EQ(S(a), "fe80::5%4294967295");
  in6.sin6_scope_id = 0;
  EXPECT_EQ(S(IPAddress::FromSocketAddress(reinterpret_cast<sockaddr*>(&in6))), "fe80::5");

  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_FALSE(IPAddress::FromSocketAddress(&other).IsValid());
}

TEST(IPAddress, ByteForms) {
  IPAddress v4 = A("1.2.3.4"), v6 = A("fe80::1%eth0");
  char buffer[32] = {};
  MutableUText rest = IPAddress::WriteBytes(MutableUText(buffer, sizeof buffer), v4);
  EXPECT_EQ(rest.begin, buffer + 4);
  EXPECT_EQ(std::memcmp(buffer, "\x01\x02\x03\x04", 4), 0);
  // With room for three bytes only three are written, and the returned range starts at the end of
  // the buffer.
  rest = IPAddress::WriteBytes(MutableUText(buffer, 3), v6);
  EXPECT_EQ(rest.begin, buffer + 3);

  IPAddress target;
  // ReadBytes takes the family from the target, so the flag must be set first for 16 bytes to be
  // consumed. The zone is not part of these bytes.
  target.isIPv6 = 1;
  UText input(buffer, sizeof buffer);
  IPAddress::WriteBytes(MutableUText(buffer, sizeof buffer), v6);
  UText after = IPAddress::ReadBytes(input, target);
  EXPECT_EQ(after.begin, buffer + 16);
  EXPECT_EQ(S(target), "fe80::1");

  char record[IPAddress::RecordSize];
  EXPECT_TRUE(IPAddress::WriteRecord(MutableUText(record, sizeof record), v6).IsEmpty());
  IPAddress back;
  IPAddress::ReadRecord(UText(record, sizeof record), back);
  EXPECT_EQ(S(back), "fe80::1%eth0");

  IPAddress::WriteRecord(MutableUText(record, sizeof record), v4);
  // The target still holds the IPv6 value read before, so this also shows that the family is
  // reset.
  IPAddress::ReadRecord(UText(record, sizeof record), back);
  EXPECT_FALSE(back.IsIPv6());
  EXPECT_EQ(S(back), "1.2.3.4");

  // ::1 has twelve leading zero bytes and no zone: it comes back as IPv4.
  IPAddress::WriteRecord(MutableUText(record, sizeof record), A("::1"));
  IPAddress::ReadRecord(UText(record, sizeof record), back);
  EXPECT_EQ(S(back), "0.0.0.1");
  IPAddress::WriteRecord(MutableUText(record, sizeof record), A("::1%2"));
  IPAddress::ReadRecord(UText(record, sizeof record), back);
  EXPECT_EQ(S(back), "::1%2");

  // Bytes 10 and 11 are ff here, so the first twelve are not all zero and the value reads back as
  // IPv6; a written IPv4 address has twelve zeros in front.
  IPAddress::Write16Bytes(MutableUText(buffer, sizeof buffer), A("::ffff:1.2.3.4"));
  IPAddress::Read16Bytes(UText(buffer, 16), back);
  EXPECT_TRUE(back.IsIPv6());
  IPAddress::Write16Bytes(MutableUText(buffer, sizeof buffer), v4);
  IPAddress::Read16Bytes(UText(buffer, 16), back);
  EXPECT_FALSE(back.IsIPv6());
  EXPECT_EQ(S(back), "1.2.3.4");
}

}  // namespace
