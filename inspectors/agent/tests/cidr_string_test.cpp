// CIDR texts of an address and a mask: against Python's ipaddress for contiguous masks, then
// this system's own rules (leading ones only, no masking across families, too long a mask).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "inspectors/agent/cidr_string.h"
#include "testsupport/peer.h"

namespace {

std::string Cidr(const char* address, const char* mask, bool applyMask) {
  return CidrString(IPAddress::Parse(UText(address)), IPAddress::Parse(UText(mask)), applyMask).ToStdString();
}

TEST(CidrString, MatchesPythonForContiguousMasks) {
  struct Case {
    const char* address;
    unsigned prefix;
  } cases[] = {{"192.168.1.77", 24}, {"10.1.2.3", 8},    {"10.1.2.3", 32},       {"172.16.255.1", 12},
               {"1.2.3.4", 0},       {"255.255.255.255", 31}, {"2001:db8:1:2::5", 32}, {"fe80::1:2", 64},
               {"2001:db8::1", 128}, {"2001:db8:abcd:12::1", 57}, {"::1", 0}};
  std::string arguments;
  for (const Case& c : cases) arguments += " " + std::string(c.address) + "/" + std::to_string(c.prefix);
  // For each case the masked form, then the form that keeps the host bits.
  std::istringstream python(TestPeer::Run(
      "python3 -c 'import ipaddress,sys\n"
      "for a in sys.argv[1:]:\n"
      " i=ipaddress.ip_interface(a); print(i.network.with_prefixlen); print(i.with_prefixlen)' " + arguments));
  for (const Case& c : cases) {
    const IPAddress address = IPAddress::Parse(UText(c.address));
    const IPAddress mask = IPAddress::PrefixMask(address, c.prefix, true);
    std::string masked, unmasked;
    ASSERT_TRUE(std::getline(python, masked) && std::getline(python, unmasked)) << c.address;
    EXPECT_EQ(CidrString(address, mask, true).ToStdString(), masked) << c.address << "/" << c.prefix;
    EXPECT_EQ(CidrString(address, mask, false).ToStdString(), unmasked) << c.address << "/" << c.prefix;
  }
}

TEST(CidrString, OwnRules) {
  EXPECT_EQ(Cidr("192.168.1.77", "255.255.255.0", true), "192.168.1.0/24");
  EXPECT_EQ(Cidr("192.168.1.77", "255.255.255.0", false), "192.168.1.77/24");
  // Only the leading ones count; the address is still ANDed with the whole mask.
  EXPECT_EQ(Cidr("10.20.30.40", "255.0.255.0", true), "10.0.30.0/8");
  // Families differ: not masked, the IPv4 mask's length.
  EXPECT_EQ(Cidr("2001:db8::1", "255.255.255.0", true), "2001:db8::1/24");
  EXPECT_EQ(Cidr("10.1.2.3", "ffff:ffff::", true), "10.1.2.3/32");
  EXPECT_THROW(Cidr("10.1.2.3", "ffff:ffff:ffff:ffff::", true), SubnetPrefixLengthTooLarge);
}

}  // namespace
