#include "platform/net/host_resolver.h"

#include "platform/exceptions/numeral_failures.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Resolved {
  int family = 0;
  std::vector<std::string> addresses;
  std::vector<int> ports;
};

std::string Text(const IPAddress& a) { return IPAddress::Format(a, false, 2, 0, true, 0).ToStdString(); }

Resolved Next(HostResolver& resolver, bool afresh = true) {
  SocketAddressList* list = nullptr;
  ResolveResult result = ResolveHostAddresses(resolver, list, afresh);
  EXPECT_FALSE(result.error);
  Resolved out;
  out.family = result.family;
  if (list)
    for (SocketAddress* r = list->First(); r; r = SocketAddressList::Next(r)) {
      out.addresses.push_back(Text(SocketAddress::ToIPAddress(*r, false)));
      out.ports.push_back(r->Port());
    }
  return out;
}

bool IPv6() { return SocketSystem::FamilyAvailable(AF_INET6); }

TEST(HostResolver, Localhost) {
  HostResolver resolver("localhost", 8080, IPv4ThenIPv6, false, 0, IPPROTO_TCP, SOCK_STREAM);
  Resolved r = Next(resolver);
  EXPECT_EQ(r.family, AF_INET);
  ASSERT_FALSE(r.addresses.empty());
  EXPECT_EQ(r.addresses[0], "127.0.0.1");
  EXPECT_EQ(r.ports[0], 8080);
}

TEST(HostResolver, UnknownNameGivesNothing) {
  HostResolver resolver("no-such-host.invalid", 80, IPv4ThenIPv6, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketAddressList* list = reinterpret_cast<SocketAddressList*>(1);
  ResolveResult result = ResolveHostAddresses(resolver, list, true);
  EXPECT_EQ(result.family, 0);
  EXPECT_FALSE(result.error);
  EXPECT_EQ(list, nullptr);

  HostResolver kept("no-such-host.invalid", 80, IPv4ThenIPv6, false, 0, IPPROTO_TCP, SOCK_STREAM);
  result = ResolveHostAddresses(kept, list, false);
  EXPECT_EQ(result.family, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsEmpty());
}

TEST(HostResolver, EmptyHostIsWildcardOrLoopback) {
  HostResolver listening("", 0, IPv4ThenIPv6, false, AI_PASSIVE, IPPROTO_UDP, SOCK_DGRAM);
  Resolved r = Next(listening);
  EXPECT_EQ(r.family, AF_INET);
  EXPECT_EQ(r.addresses, (std::vector<std::string>{"0.0.0.0"}));
  HostResolver connecting("", 0, IPv4ThenIPv6, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(Next(connecting).addresses, (std::vector<std::string>{"127.0.0.1"}));
  if (!IPv6()) GTEST_SKIP() << "no IPv6 on this host";
  HostResolver listening6("", 0, IPv6ThenIPv4, false, AI_PASSIVE, IPPROTO_UDP, SOCK_DGRAM);
  EXPECT_EQ(Next(listening6).addresses, (std::vector<std::string>{"::"}));
  HostResolver connecting6("", 0, IPv6Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(Next(connecting6).addresses, (std::vector<std::string>{"::1"}));
}

TEST(HostResolver, LiteralsFamilyByFamily) {
  HostResolver v4first("127.0.0.1", 1, IPv4ThenIPv6, false, 0, IPPROTO_TCP, SOCK_STREAM);
  Resolved r = Next(v4first);
  EXPECT_EQ(r.family, AF_INET);
  EXPECT_EQ(r.addresses, (std::vector<std::string>{"127.0.0.1"}));

  // Dotted text is decimal: 010 is ten.
  HostResolver decimal("010.001.002.003", 1, IPv4Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(Next(decimal).addresses, (std::vector<std::string>{"10.1.2.3"}));
  // An IPv6 literal has no IPv4 address.
  HostResolver v6literal("::1", 1, IPv4Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(Next(v6literal).family, 0);

  if (!IPv6()) GTEST_SKIP() << "no IPv6 on this host";
  HostResolver v6first("127.0.0.1", 1, IPv6ThenIPv4, false, 0, IPPROTO_TCP, SOCK_STREAM);
  r = Next(v6first);
  EXPECT_EQ(r.family, AF_INET6);
  EXPECT_EQ(r.addresses, (std::vector<std::string>{"::1"}));
  r = Next(v6first);
  EXPECT_EQ(r.family, AF_INET);
  EXPECT_EQ(r.addresses, (std::vector<std::string>{"127.0.0.1"}));
  EXPECT_EQ(Next(v6first).family, 0);

  HostResolver mapped("10.0.0.1", 1, IPv6Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(Next(mapped).addresses, (std::vector<std::string>{"::ffff:a00:1"}));
}

TEST(HostResolver, AccumulatesUnlessAfresh) {
  if (!IPv6()) GTEST_SKIP() << "no IPv6 on this host";
  HostResolver resolver("127.0.0.1", 1, IPv6ThenIPv4, false, 0, IPPROTO_TCP, SOCK_STREAM);
  Next(resolver, false);
  Resolved both = Next(resolver, false);
  EXPECT_EQ(both.family, AF_INET);
  EXPECT_EQ(both.addresses, (std::vector<std::string>{"::1", "127.0.0.1"}));
}

TEST(HostResolver, DualStack) {
  if (!SocketSystem::DualStackAvailable()) GTEST_SKIP() << "no dual stack on this host";
  HostResolver listening("127.0.0.2", 80, IPv4ThenIPv6, true, AI_PASSIVE, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(listening.FamilyMode(), IPv6Only);
  EXPECT_EQ(std::vector<int>(listening.Families().families, listening.Families().families + 1),
            (std::vector<int>{AF_INET6}));

  HostResolver connecting("192.0.2.7", 80, IPv4ThenIPv6, true, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_EQ(connecting.FamilyMode(), IPv4ThenIPv6);
  SocketAddressList* list = nullptr;
  ASSERT_EQ(ResolveHostAddresses(connecting, list, true).family, AF_INET);
  SocketAddress* record = list->First();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Family(), AF_INET6);
  EXPECT_TRUE(record->mapped);
  EXPECT_EQ(record->length, sizeof(sockaddr_in6));
  EXPECT_EQ(record->Port(), 80);
  EXPECT_EQ(Text(SocketAddress::ToIPAddress(*record, false)), "::ffff:c000:207");
  EXPECT_EQ(Text(SocketAddress::ToIPAddress(*record, true)), "192.0.2.7");
}

TEST(HostResolver, ZonesOfLiteralHosts) {
  if (!IPv6()) GTEST_SKIP() << "no IPv6 on this host";
  HostResolver scoped("fe80::1%2", 443, IPv6Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketAddressList* list = nullptr;
  ASSERT_EQ(ResolveHostAddresses(scoped, list, true).family, AF_INET6);
  ASSERT_EQ(list->Count(), 1u);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(list->First()->Address())->sin6_scope_id, 2u);
  EXPECT_TRUE(list->First()->numeric);

  HostResolver named("fe80::1%net0", 443, IPv6Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_THROW(ResolveHostAddresses(named, list, true), NotANumeral);
  HostResolver large("fe80::1%4294967296", 443, IPv6Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  EXPECT_THROW(ResolveHostAddresses(large, list, true), NumeralTooLarge);
  HostResolver largest("fe80::1%4294967295", 443, IPv6Only, false, 0, IPPROTO_TCP, SOCK_STREAM);
  ASSERT_EQ(ResolveHostAddresses(largest, list, true).family, AF_INET6);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(list->First()->Address())->sin6_scope_id, 4294967295u);
}

TEST(HostResolver, GetHostByNameReentrant) {
  hostent entry;
  std::vector<char> buffer;
  hostent* found = GetHostByNameReentrant("localhost", entry, buffer);
  ASSERT_EQ(found, &entry);
  EXPECT_EQ(entry.h_addrtype, AF_INET);
  ASSERT_NE(entry.h_addr_list[0], nullptr);
  EXPECT_EQ(std::memcmp(entry.h_addr_list[0], "\x7f\0\0\x01", 4), 0);
  EXPECT_EQ(GetHostByNameReentrant("no-such-host.invalid", entry, buffer), nullptr);
}

TEST(SocketAddressList, NextOtherFamily) {
  SocketAddressList list;
  ResolvedAddressList::AddFromIPAddress(list, IPAddress::ParseText("::2"), 1, false);
  ResolvedAddressList::AddFromIPAddress(list, IPAddress::ParseText("::ffff:1.2.3.4"), 1, false);
  ResolvedAddressList::AddFromIPAddress(list, IPAddress::ParseText("1.2.3.5"), 1, false);
  EXPECT_FALSE(ResolvedAddressList::AddFromIPAddress(list, IPAddress(), 1, false));
  SocketAddress* first = list.First();
  SocketAddress* mapped = SocketAddressList::Next(first);
  SocketAddress* plain = SocketAddressList::Next(mapped);
  EXPECT_EQ(SocketAddressList::NextOtherFamily(first, false), plain);
  EXPECT_EQ(SocketAddressList::NextOtherFamily(first, true), mapped);
  EXPECT_EQ(SocketAddressList::NextOtherFamily(mapped, true), nullptr);
  EXPECT_EQ(Text(SocketAddress::ToIPAddress(*mapped, true)), "1.2.3.4");

  SocketAddress copy;
  copy.CopyFrom(*mapped);
  EXPECT_EQ(copy.Owner(), nullptr);
  EXPECT_TRUE(copy.mapped);
  EXPECT_EQ(Text(SocketAddress::ToIPAddress(copy, false)), "::ffff:102:304");
}

TEST(ResolvedAddressList, FromAddrinfo) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  ASSERT_EQ(getaddrinfo("192.0.2.1", "99", &hints, &found), 0);
  SocketAddressList list;
  EXPECT_TRUE(ResolvedAddressList::AddFromAddrinfo(list, *found, 7, false));
  EXPECT_EQ(list.First()->Port(), 7);
  EXPECT_EQ(list.First()->length, sizeof(sockaddr_in));
  EXPECT_EQ(Text(SocketAddress::ToIPAddress(*list.First(), false)), "192.0.2.1");
  addrinfo unix{};
  unix.ai_family = AF_UNIX;
  EXPECT_FALSE(ResolvedAddressList::AddFromAddrinfo(list, unix, 7, false));
  freeaddrinfo(found);
}

}  // namespace
