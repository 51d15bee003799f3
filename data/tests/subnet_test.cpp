/*
 * Checks how CIDR texts become an address and a mask, and how they are formatted again.
 * Subnet::Parse refuses an IPv4 address with host bits set but keeps such bits for IPv6, while
 * Subnet::ParseNetwork clears them for both. Tables pair each text with its expected CIDR form and
 * mask, compared as text, so the formatters are exercised along with the parsers. The two parsers
 * also report an oversized prefix with different exception types.
 */
#include "data/net/subnet.h"

#include <gtest/gtest.h>

#include "data/numerals/numeral_errors.h"

namespace {

std::string Text(const Subnet& s) { return FormatCidrText(s).ToStdString(); }
std::string Address(const IPAddress& a) { return IPAddress::Format(a).ToStdString(); }

TEST(Subnet, ParsesAndFormats) {
  struct Case {
    const char* text;
    const char* cidr;
    const char* mask;
  } cases[] = {
      {"10.0.0.0/8", "10.0.0.0/8", "255.0.0.0"},
      {"192.168.4.0/22", "192.168.4.0/22", "255.255.252.0"},
      {"0.0.0.0/0", "0.0.0.0/0", "0.0.0.0"},
      {"10.1.2.3/32", "10.1.2.3/32", "255.255.255.255"},
      // IPv6 keeps its host bits.
      {"fe80::1/64", "fe80::1/64", "ffff:ffff:ffff:ffff::"},
      {"fe80::/64", "fe80::/64", "ffff:ffff:ffff:ffff::"},
      {"2001:db8::/128", "2001:db8::/128", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
  };
  for (const Case& c : cases) {
    Subnet s = Subnet::Parse(UText(c.text));
    EXPECT_EQ(Text(s), c.cidr) << c.text;
    EXPECT_EQ(Address(s.mask), c.mask) << c.text;
  }
  // A default Subnet formats as the whole IPv4 range.
  EXPECT_EQ(Text(Subnet()), "0.0.0.0/0");
}

TEST(Subnet, RefusesMalformedTexts) {
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.1/8")), NonCanonicalSubnetAddress);
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.0/33")), SubnetPrefixLengthTooLarge);
  // 264 is 256 + 8, so a prefix cut to one byte before the range check would pass as /8.
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.0/264")), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(Subnet::Parse(UText("fe80::/129")), SubnetPrefixLengthTooLarge);
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.0")), NotAnIPSubnet);
  // With 58 digits the text is 60 characters long and gets as far as the address parser. One digit
  // more and it is refused as a subnet before its address is judged.
  EXPECT_THROW(Subnet::Parse(UText(std::string(58, '1') + "/8")), NotAnIPAddress);
  EXPECT_THROW(Subnet::Parse(UText(std::string(59, '1') + "/8")), NotAnIPSubnet);
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.0/x")), NotANumeral);
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.0/")), NotANumeral);
  // The number does not fit 32 bits, so it fails as a numeral before any comparison with the
  // address width.
  EXPECT_THROW(Subnet::Parse(UText("10.0.0.0/99999999999")), NumeralTooLarge);
  EXPECT_THROW(Subnet::Parse(UText("10.0.0/8")), NotAnIPAddress);
}

TEST(Subnet, ParsesNetworksClearingHostBits) {
  struct Case {
    const char* text;
    const char* cidr;
    const char* mask;
  } cases[] = {
      {"10.1.2.3/8", "10.0.0.0/8", "255.0.0.0"},
      {"10.1.2.3/32", "10.1.2.3/32", "255.255.255.255"},
      {"10.1.2.3/0", "0.0.0.0/0", "0.0.0.0"},
      {"fe80::1234/64", "fe80::/64", "ffff:ffff:ffff:ffff::"},
      {"2001:db8::ff/121", "2001:db8::80/121", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff80"},
  };
  for (const Case& c : cases) {
    // Clearing is a bitwise AND with the mask: for /121 the last mask byte is 0x80, so a final
    // 0xff becomes 0x80.
    Subnet s = Subnet::ParseNetwork(UText(c.text));
    EXPECT_EQ(Text(s), c.cidr) << c.text;
    EXPECT_EQ(Address(s.mask), c.mask) << c.text;
  }
  // The zone is kept as written; the mask has none.
  Subnet zoned = Subnet::ParseNetwork(UText("fe80::1%eth0/10"));
  EXPECT_EQ(zoned.address.Zone().ToStdString(), "eth0");
  EXPECT_TRUE(zoned.mask.Zone().IsEmpty());

  EXPECT_THROW(Subnet::ParseNetwork(UText("10.0.0.0")), NotAnIPSubnet);
  // The prefix would read as 8, but the text is 62 characters long and is refused for its form.
  EXPECT_THROW(Subnet::ParseNetwork(UText("10.0.0.0/" + std::string(52, '0') + "8")), NotAnIPSubnet);
  EXPECT_THROW(Subnet::ParseNetwork(UText("10.0.0.0/x")), NotANumeral);
  EXPECT_THROW(Subnet::ParseNetwork(UText("10.0.0.0/33")), NotAValidPrefixLength);
  // 4294967295 is the largest 32-bit value, so it parses and then fails the range check; one more
  // fails as a numeral.
  EXPECT_THROW(Subnet::ParseNetwork(UText("10.0.0.0/4294967295")), NotAValidPrefixLength);
  EXPECT_THROW(Subnet::ParseNetwork(UText("10.0.0.0/4294967296")), NumeralTooLarge);
  EXPECT_THROW(Subnet::ParseNetwork(UText("fe80::/129")), NotAValidPrefixLength);
}

}  // namespace
