#include "platform/net/socket_system.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <vector>

#include "platform/exceptions/exception_pl.h"
#include "platform/net/ipv6_interfaces.h"

namespace {

std::vector<int> Families(const FamilyList& list) {
  return std::vector<int>(list.families, list.families + list.count);
}

TEST(SocketSystem, ProbeCountsIPv6Interfaces) {
  SocketSystemState two = SocketSystem::Probe(FixtureIPv6Interfaces(TVK_TEST_DATA_DIR "/if_inet6_two"));
  EXPECT_TRUE(two.initialized);
  EXPECT_TRUE(two.ipv4Available);
  // The probe also needs an IPv6 socket; a host without IPv6 support reports none.
  if (two.ipv6Available) {
    EXPECT_TRUE(two.dualStack);
  }

  for (const char* fixture : {TVK_TEST_DATA_DIR "/if_inet6_none", TVK_TEST_DATA_DIR "/if_inet6_missing"}) {
    SocketSystemState none = SocketSystem::Probe(FixtureIPv6Interfaces(fixture));
    EXPECT_TRUE(none.initialized) << fixture;
    EXPECT_TRUE(none.ipv4Available) << fixture;
    EXPECT_FALSE(none.ipv6Available) << fixture;
    EXPECT_FALSE(none.dualStack) << fixture;
  }
}

TEST(SocketSystem, StartedBeforeMain) {
  EXPECT_TRUE(SocketSystem::IsInitialized());
  EXPECT_TRUE(SocketSystem::StartupError().IsEmpty());
  EXPECT_TRUE(SocketSystem::FamilyAvailable(AF_INET));
  EXPECT_FALSE(SocketSystem::FamilyAvailable(AF_UNIX));
  EXPECT_EQ(SocketSystem::FamilyAvailable(AF_INET6), SocketSystem::State().ipv6Available);
  EXPECT_EQ(SocketSystem::Check(), SocketSystem::State().ipv6Available);
  EXPECT_EQ(SocketSystem::DualStackAvailable(), SocketSystem::State().dualStack);
  // The host's own interface list agrees with the probe.
  EXPECT_EQ(SystemIPv6Interfaces().CountIPv6Interfaces() > 0, SocketSystem::State().ipv6Available);
}

TEST(SocketSystem, FamiliesForEachMode) {
  SocketSystemState both{true, true, true, true};
  SocketSystemState v4only{true, false, false, true};
  SocketSystemState none{};
  EXPECT_EQ(Families(AddressFamiliesForPreference(0, both)), (std::vector<int>{AF_INET, AF_INET6}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(9, both)), (std::vector<int>{AF_INET, AF_INET6}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(1, both)), (std::vector<int>{AF_INET6, AF_INET}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(2, both)), (std::vector<int>{AF_INET6}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(3, both)), (std::vector<int>{AF_INET}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(1, v4only)), (std::vector<int>{AF_INET}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(2, v4only)), (std::vector<int>{}));
  EXPECT_EQ(Families(AddressFamiliesForPreference(0, none)), (std::vector<int>{}));
}

TEST(SocketSystem, CommunicationsModeTexts) {
  EXPECT_EQ(ParseIPCommunicationsMode("Ipv6ThenIpv4"), IPv6ThenIPv4);
  EXPECT_EQ(ParseIPCommunicationsMode("ipv6thenipv4"), IPv6ThenIPv4);
  EXPECT_EQ(ParseIPCommunicationsMode("ONLYIPV4"), IPv4Only);
  EXPECT_EQ(ParseIPCommunicationsMode("IPv6Only"), IPv4ThenIPv6);
  EXPECT_EQ(ParseIPCommunicationsMode(""), IPv4ThenIPv6);
  EXPECT_EQ(ParseIPCommunicationsMode("Ipv6ThenIpv4 "), IPv4ThenIPv6);
}

}  // namespace
