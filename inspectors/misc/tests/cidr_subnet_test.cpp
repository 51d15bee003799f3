// The "cidr subnet" type: its relevance vocabulary on the texts and subnets worth a look, and
// its network text, mask and containment tests against Python's ipaddress on random cases.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "inspectors/misc/cidr_subnet.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

std::string Cidr(const std::string& text) { return "(cidr subnet \"" + text + "\")"; }

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

}  // namespace

TEST(CidrSubnet, TextsMasksAndEquality) {
  CheckAnswers({
      {Cidr("10.1.2.3/8") + " as string", "string: 10.0.0.0/8"},
      {"subnet mask of " + Cidr("10.1.2.3/8") + " as string", "string: 255.0.0.0"},
      {"subnet mask of " + Cidr("fe80::1/10") + " as string", "string: ffc0:0:0:0:0:0:0:0"},
      {Cidr("fe80::1234:5678/64") + " as string", "string: fe80::/64"},
      {Cidr("10.1.2.3/8") + " = " + Cidr("10.0.0.0/8"), "boolean: True"},
      {Cidr("10.1.2.3/8") + " = \"10.0.0.0/8\"", "boolean: True"},
      {"\"10.0.0.0/8\" = " + Cidr("10.1.2.3/8"), "boolean: True"},
      {Cidr("10.0.0.0/8") + " = " + Cidr("10.0.0.0/9"), "boolean: False"},
      {Cidr("10.0.0.0/8") + " != \"10.0.0.0/16\"", "boolean: True"},
      // Zones count for equality, though the text leaves them out.
      {Cidr("fe80::%25eth0/64") + " = " + Cidr("fe80::%25eth1/64"), "boolean: False"},
      {Cidr("fe80::%25eth0/64") + " = " + Cidr("fe80::1%25eth0/64"), "boolean: True"},
      {Cidr("fe80::%25eth0/64") + " as string", "string: fe80::/64"},
      {"exists cidr subnets \"10.0.0.0/8\"", "boolean: True"},
  });
}

TEST(CidrSubnet, MalformedTextsRaiseTheirErrors) {
  CheckAnswers({
      {Cidr("10.0.0.0"), "Error: NotAnIPSubnet"},
      {Cidr("10.0.0.0/" + std::string(52, '0') + "8"), "Error: NotAnIPSubnet"},
      {Cidr("10.0.0.0/x"), "Error: NotANumeral"},
      {Cidr("10.0.0.0/"), "Error: NotANumeral"},
      {Cidr("10.0.0.0/33"), "Error: NotAValidPrefixLength"},
      {Cidr("10.0.0.0/4294967295"), "Error: NotAValidPrefixLength"},
      {Cidr("10.0.0.0/4294967296"), "Error: NumeralTooLarge"},
      {Cidr("fe80::/129"), "Error: NotAValidPrefixLength"},
      {Cidr("10.0.0/8"), "Error: NotAnIPAddress"},
      {Cidr("10.0.0.0/8") + " = \"10.0.0.0/33\"", "Error: NotAValidPrefixLength"},
      {"\"nonsense\" = " + Cidr("10.0.0.0/8"), "Error: NotAnIPSubnet"},
  });
  // 60 bytes are still read; 61 are not.
  const std::string sixty = "10.0.0.0/" + std::string(50, '0') + "8";
  ASSERT_EQ(sixty.size(), 60u);
  CheckAnswers({{Cidr(sixty) + " as string", "string: 10.0.0.0/8"},
                {Cidr("1" + sixty), "Error: NotAnIPSubnet"}});
}

TEST(CidrSubnet, ContainsAddressesAndSubnets) {
  CheckAnswers({
      {Cidr("0.0.0.0/0") + " contains ipv4 address \"255.255.255.254\"", "boolean: True"},
      {Cidr("0.0.0.0/0") + " contains ipv4 address \"0.0.0.0\"", "boolean: True"},
      {Cidr("0.0.0.0/0") + " contains ipv6 address \"::\"", "boolean: False"},
      {Cidr("::/0") + " contains ipv6 address \"ffff::1\"", "boolean: True"},
      {Cidr("::/0") + " contains ipv4or6 address \"10.0.0.1\"", "boolean: False"},
      {Cidr("10.0.0.0/8") + " contains ipv4or6 address \"10.200.0.1\"", "boolean: True"},
      {Cidr("10.0.0.0/8") + " contains ipv4 address \"11.0.0.1\"", "boolean: False"},
      // An IPv4-mapped address is an IPv6 address: no IPv4 subnet contains it.
      {Cidr("10.0.0.0/8") + " contains ipv6 address \"::ffff:10.0.0.1\"", "boolean: False"},
      {Cidr("0.0.0.0/0") + " contains ipv4or6 address \"::ffff:10.0.0.1\"", "boolean: False"},
      {Cidr("0.0.0.0/0") + " contains (ipv4 address \"10.0.0.1\" as ipv4or6 address)", "boolean: False"},
      {Cidr("fe80::/64") + " contains ipv6 address \"fe80::1%25eth0\"", "boolean: True"},
      {Cidr("10.0.0.0/8") + " contains " + Cidr("10.1.0.0/16"), "boolean: True"},
      {Cidr("10.0.0.0/8") + " contains " + Cidr("10.0.0.0/8"), "boolean: True"},
      {Cidr("10.0.0.0/8") + " contains " + Cidr("10.0.0.0/24"), "boolean: True"},
      {Cidr("10.1.0.0/16") + " contains " + Cidr("10.0.0.0/8"), "boolean: False"},
      {Cidr("10.0.0.0/8") + " contains " + Cidr("11.0.0.0/8"), "boolean: False"},
      {Cidr("11.0.0.0/8") + " contains " + Cidr("10.0.0.0/8"), "boolean: False"},
      {Cidr("::/0") + " contains " + Cidr("0.0.0.0/0"), "boolean: False"},
      {Cidr("0.0.0.0/0") + " contains " + Cidr("::/0"), "boolean: False"},
  });
}

TEST(CidrSubnet, ZonesOrderSubnetsOfTheSameStart) {
  using CidrSubnet::ContainsSubnet;
  const auto at = [](const char* text) { return Subnet::ParseNetwork(UText(text)); };
  EXPECT_TRUE(ContainsSubnet(at("fe80::%eth0/64"), at("fe80::%eth0/96")));
  EXPECT_FALSE(ContainsSubnet(at("fe80::%eth0/96"), at("fe80::%eth0/64")));
  // The empty zone sorts first: a plain subnet may start where a zoned one starts, but the
  // zoned one can never start where the plain one does, and at the same range neither wins.
  EXPECT_TRUE(ContainsSubnet(at("fe80::/64"), at("fe80::%eth0/96")));
  EXPECT_FALSE(ContainsSubnet(at("fe80::%eth0/64"), at("fe80::/96")));
  EXPECT_FALSE(ContainsSubnet(at("fe80::/64"), at("fe80::%eth0/64")));
  EXPECT_FALSE(ContainsSubnet(at("fe80::%eth0/64"), at("fe80::/64")));
  // Later bytes win over zones.
  EXPECT_TRUE(ContainsSubnet(at("fe80::%eth1/63"), at("fe80:0:0:1::%eth0/64")));
}

TEST(CidrSubnet, AgreesWithPythonIpaddress) {
  int status = 0;
  const std::string cases =
      TestPeer::Run("python3 '" TVK_TEST_DATA_DIR "/cidr_oracle.py' 20261227 10000", &status);
  ASSERT_EQ(status, 0);
  std::istringstream lines(cases);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    const std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 7u) << line;
    // Python leaves a single zero group uncompressed; ours writes "::" for it too. The texts
    // are compared after Python's is read back.
    const Subnet subnet = Subnet::ParseNetwork(UText(f[0]));
    EXPECT_EQ(FormatCidrText(subnet).ToStdString(), FormatCidrText(Subnet::Parse(UText(f[1]))).ToStdString())
        << line;
    EXPECT_EQ(IPAddress::Format(subnet.mask).ToStdString(), IPAddress::Format(IPAddress::ParseText(UText(f[2]))).ToStdString())
        << line;
    const Subnet other = Subnet::ParseNetwork(UText(f[3]));
    EXPECT_EQ(CidrSubnet::ContainsSubnet(subnet, other) ? "True" : "False", f[4]) << line;
    const IPAddress probe = IPAddress::ParseText(UText(f[5]));
    EXPECT_EQ(CidrSubnet::ContainsAddress(subnet, probe) ? "True" : "False", f[6]) << line;
  }
  EXPECT_EQ(count, 10000);
}
