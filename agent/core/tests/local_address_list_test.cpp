#include "agent/core/local_address_list.h"

#include <gtest/gtest.h>

#include "inspectors/os/tests/fixed_interfaces.h"

namespace {

std::vector<std::string> Texts(const LocalAddressList& list) {
  std::vector<std::string> texts;
  for (const LocalAddress& a : list.Addresses())
    texts.push_back(a.interfaceName + "=" + IPAddress::Format(a.address).ToStdString());
  return texts;
}

std::vector<std::string> Broadcasts(const LocalAddressList& list) {
  std::vector<std::string> texts;
  for (const IPAddress& a : list.BroadcastAddresses()) texts.push_back(IPAddress::Format(a).ToStdString());
  return texts;
}

}  // namespace

TEST(LocalAddressList, UpInterfacesWithLoopbackOnlyWhenAsked) {
  FixedInterfaceSource source = SolarisMachine();
  source.interfaces.push_back(IPv6Interface("hme0", "fe80::a00:20ff:feab:cde", kEthernetFlags));
  FixedInterfaceSource::Interface down = IPv4Interface("qfe1", "172.16.0.9", "255.255.0.0", InterfaceFlag::Broadcast);
  down.broadcast = V4Address("172.16.255.255");
  source.interfaces.push_back(down);

  LocalAddressList list;
  EXPECT_TRUE(list.Refresh(source));
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"hme0=192.168.1.5", "hme0:1=10.0.0.7", "hme0=fe80::a00:20ff:feab:cde"}));
  EXPECT_EQ(Broadcasts(list), (std::vector<std::string>{"192.168.1.255", "10.255.255.255"}));

  LocalAddressList withLoopback(true);
  withLoopback.Refresh(source);
  EXPECT_EQ(Texts(withLoopback).front(), "lo0=127.0.0.1");
}

TEST(LocalAddressList, RefreshTellsWhetherAnythingChanged) {
  FixedInterfaceSource source = SolarisMachine();
  LocalAddressList list;
  ASSERT_TRUE(list.Refresh(source));
  EXPECT_FALSE(list.Refresh(source)) << "the same interfaces again";

  source.interfaces[2].flags &= ~InterfaceFlag::Up;
  EXPECT_TRUE(list.Refresh(source)) << "an interface went down";
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"hme0=192.168.1.5"}));

  source.configurationFails = true;
  EXPECT_FALSE(list.Refresh(source)) << "a failed enumeration changes nothing";
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"hme0=192.168.1.5"}));
}
