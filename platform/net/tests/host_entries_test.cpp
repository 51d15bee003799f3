#include "platform/net/host_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

IPAddress A(const char* text) { return IPAddress::ParseText(text); }
std::string S(const IPAddress& a) { return IPAddress::Format(a, false, 2, 0, true, 0).ToStdString(); }

HostEntry Entry(const char* name, IPAddress address, std::uint8_t low = 255, std::uint8_t high = 255) {
  HostEntry entry;
  entry.name = UText(name);
  entry.address = address;
  entry.distanceLow = low;
  entry.distanceHigh = high;
  return entry;
}

std::string Names(const std::vector<HostEntry>& entries) {
  std::string names;
  for (const HostEntry& entry : entries) names += entry.name.AsUText().ToStdString() + " ";
  return names;
}

TEST(HostEntries, ResetDistancesStartsEveryEntryOver) {
  std::vector<HostEntry> entries = {Entry("a", A("10.0.0.1"), 3, 4), Entry("b", A("fe80::1"), 255, 0)};
  HostEntries::ResetDistances(entries);
  for (const HostEntry& entry : entries) {
    EXPECT_EQ(entry.distanceLow, 0);
    EXPECT_EQ(entry.distanceHigh, 255);
  }
}

TEST(HostEntries, ApplyLocalSubnetMarksLocalAndRemoteRelays) {
  std::vector<HostEntry> entries = {
      Entry("local", A("10.1.2.200"), 0, 255),
      Entry("remote", A("10.1.3.1"), 0, 255),
      Entry("remote-near", A("10.1.3.2"), 0, 1),   // high not above 1: left alone
      Entry("remote-far", A("10.1.3.3"), 2, 255),  // low not 0: left alone
      Entry("six", A("fe80::1"), 0, 255),
  };
  HostEntries::ApplyLocalSubnet(entries, A("10.1.2.3"), A("255.255.255.0"));

  EXPECT_EQ(entries[0].distanceLow, 0);
  EXPECT_EQ(entries[0].distanceHigh, 0);
  EXPECT_EQ(entries[1].distanceLow, 1);
  EXPECT_EQ(entries[1].distanceHigh, 255);
  EXPECT_EQ(S(entries[1].gateways[0]), "10.1.2.3");
  EXPECT_EQ(HostEntry::Addresses(entries[1]).size(), 1u);
  EXPECT_EQ(entries[2].distanceLow, 0);
  EXPECT_EQ(entries[2].distanceHigh, 1);
  EXPECT_EQ(entries[3].distanceLow, 2);
  EXPECT_EQ(S(entries[3].gateways[0]), "0.0.0.0");
  EXPECT_EQ(entries[4].distanceLow, 0);
  EXPECT_EQ(entries[4].distanceHigh, 255);
  EXPECT_EQ(S(entries[4].gateways[0]), "0.0.0.0");

  // An IPv6 local address or mask changes nothing.
  std::vector<HostEntry> more = {Entry("local", A("10.1.2.200"), 0, 255)};
  HostEntries::ApplyLocalSubnet(more, A("fe80::2"), A("255.255.255.0"));
  HostEntries::ApplyLocalSubnet(more, A("10.1.2.3"), A("ffff::"));
  EXPECT_EQ(more[0].distanceHigh, 255);
}

TEST(HostEntries, RemoveAddressesKeepsTheOrderOfTheRest) {
  std::vector<HostEntry> entries = {
      Entry("a", A("10.0.0.1")),          Entry("b", A("10.0.0.2")),
      Entry("c", A("fe80::1%eth0")),      Entry("d", A("fe80::1%eth1")),
      Entry("e", A("::ffff:10.0.0.2")),  Entry("f", A("10.0.0.1")),
      Entry("g", A("10.0.0.3")),
  };
  // Family, bytes and zone must all match: the mapped form of 10.0.0.2 stays.
  HostEntries::RemoveAddresses(entries, {A("10.0.0.1"), A("10.0.0.2"), A("fe80::1%eth1"), A("10.9.9.9")});
  EXPECT_EQ(Names(entries), "c e g ");

  HostEntries::RemoveAddresses(entries, {});
  EXPECT_EQ(Names(entries), "c e g ");
}

}  // namespace
