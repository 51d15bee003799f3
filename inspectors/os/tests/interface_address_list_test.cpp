// The interface address list over fixture interfaces: link entries per base name, the order
// and counts of the entries, hardware-address fallbacks, the shared broadcast/peer slot, the
// cursors and the failures that leave no list behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <net/if.h>

#include "fixed_interfaces.h"
#include "inspectors/os/interface_address_list.h"

namespace {

// Loads InterfaceAddressList from fixture sources and checks its linked entries, counts, cursors
// and errors. The list puts one link entry per base name ahead of the address entries, so the
// tests reach a given entry by counting next pointers from Head. Entries and cursors point into
// the list, which therefore has to outlive them. The last tests leave the list aside: they drive
// ReadInterfaceConfiguration with scripted requests and pass Linux flag bits through
// SystemInterfaceFlags.
std::vector<std::string> Names(const InterfaceAddressList& list) {
  std::vector<std::string> names;
  for (const InterfaceEntry* e = list.Head(); e; e = e->next) names.push_back(e->Name().ToStdString());
  return names;
}

std::string Text(const IPAddress& a) { return IPAddress::Format(a).ToStdString(); }

TEST(InterfaceAddressList, LinkEntriesPerBaseNameComeFirst) {
  const FixedInterfaceSource source = SolarisMachine();
  InterfaceAddressList list;
  list.Load(source);
  // Three records give five entries: hme0 and hme0:1 share the base name hme0, so there are two
  // links, followed by the three addresses in source order.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"lo0", "hme0", "lo0", "hme0", "hme0:1"}));
  EXPECT_EQ(list.Total(), 5u);
  EXPECT_EQ(list.LinkCount(), 2u);
  EXPECT_EQ(list.IPv4Count(), 3u);
  EXPECT_EQ(list.IPv6Count(), 0u);
  EXPECT_EQ(list.IPCount(), 3u);

  const InterfaceEntry* lo0Link = list.Head();
  const InterfaceEntry* hme0Link = lo0Link->next;
  EXPECT_EQ(lo0Link->Family(), InterfaceFamily::Link);
  // A link record made from an address record is numbered by the links before it.
  EXPECT_EQ(lo0Link->details.linkIndex, 0u);
  EXPECT_EQ(hme0Link->details.linkIndex, 1u);
  // The link's flags are those of every record of its base name.
  EXPECT_EQ(hme0Link->flags, kEthernetFlags);

  // The first step lands on lo0's address entry, the second on hme0's.
  const InterfaceEntry* hme0 = hme0Link->next->next;
  const InterfaceEntry* alias = hme0->next;
  EXPECT_FALSE(hme0->details.sameBaseAsPrevious);
  // The alias follows hme0, which has its base name; hme0 itself follows lo0, which does not.
  EXPECT_TRUE(alias->details.sameBaseAsPrevious);
  EXPECT_EQ(hme0->details.mtu, 1500u);
}

TEST(InterfaceAddressList, HardwareAddressFallsBackToArpThenToNone) {
  const FixedInterfaceSource source = SolarisMachine();
  InterfaceAddressList list;
  list.Load(source);
  const InterfaceEntry* lo0Link = list.Head();
  const InterfaceEntry* hme0Link = lo0Link->next;
  EXPECT_EQ(InterfaceEntry::HardwareAddressText(LinkCursor(hme0Link), '-'), "08-00-20-ab-0c-de");
  const std::string colons = InterfaceEntry::HardwareAddressText(LinkCursor(hme0Link), ':');
  EXPECT_EQ(colons, "08:00:20:ab:0c:de");
  // Six bytes of two digits each and five separators: 12 + 5 = 17.
  EXPECT_EQ(colons.size(), 17u);
  // Neither request answers for lo0.
  EXPECT_EQ(InterfaceEntry::HardwareAddressText(LinkCursor(lo0Link), '-'), "");
  // A length of zero is how an entry says that it has no hardware address.
  EXPECT_EQ(InterfaceEntry::HardwareAddress(*lo0Link).length, 0u);
  // hme0:1 answers the hardware request with zeros: ARP gives its address.
  const InterfaceEntry* alias = hme0Link->next->next->next;
  const HardwareAddressBytes& arp = InterfaceEntry::HardwareAddress(*alias);
  ASSERT_EQ(arp.length, 6u);
  // The last byte is 0xdf from the ARP answer; hme0's own address ends in 0xde.
  EXPECT_EQ(arp.bytes[5], 0xdf);
}

TEST(InterfaceAddressList, AllZeroHardwareAddressGivesEmptyText) {
  FixedInterfaceSource source;
  FixedInterfaceSource::Interface v0 = IPv4Interface("v0", "10.1.1.1", "255.255.255.0", kEthernetFlags);
  v0.broadcast = V4Address("10.1.1.255");
  // Zeros count as no answer, and no ARP address is set to fall back on.
  v0.hardware = Mac({0, 0, 0, 0, 0, 0});
  source.interfaces.push_back(v0);
  InterfaceAddressList list;
  list.Load(source);
  EXPECT_EQ(InterfaceEntry::HardwareAddressText(InterfaceAddressList::FirstLink(list), ':'), "");
}

TEST(InterfaceAddressList, PeerAddressSharesTheBroadcastSlot) {
  FixedInterfaceSource source;
  // Both flags are set and both addresses given, so the test shows which of the two ends up in the
  // slot.
  FixedInterfaceSource::Interface ppp =
      IPv4Interface("ppp0", "10.0.0.1", "255.255.255.255", InterfaceFlag::Up | InterfaceFlag::Broadcast |
                                                               InterfaceFlag::PointToPoint);
  ppp.broadcast = V4Address("10.255.255.255");
  ppp.peer = V4Address("10.0.0.2");
  source.interfaces.push_back(ppp);
  InterfaceAddressList list;
  list.Load(source);
  const InterfaceCursor cursor = InterfaceAddressList::Find(list, FamilyFilter::IPv4);
  ASSERT_FALSE(cursor.AtEnd());
  // The peer wins over 10.255.255.255.
  EXPECT_EQ(Text(InterfaceEntry::BroadcastAddress(cursor)), "10.0.0.2");
  EXPECT_EQ(Text(InterfaceEntry::NetworkAddress(cursor)), "10.0.0.1");
}

TEST(InterfaceAddressList, AccessorsRaiseOrAnswerFalseForWhatIsMissing) {
  FixedInterfaceSource source;
  source.interfaces.push_back(IPv4Interface("lo0", "127.0.0.1", "255.0.0.0", kLoopbackFlags));
  source.interfaces.push_back(IPv6Interface("lo0", "::1", kLoopbackFlags));
  InterfaceAddressList list;
  list.Load(source);
  const InterfaceCursor v4 = InterfaceAddressList::Find(list, FamilyFilter::IPv4);
  // The loopback flags lack Broadcast, so the list loads without a broadcast address and only the
  // accessor raises.
  EXPECT_THROW(InterfaceEntry::BroadcastAddress(v4), NoIFBroadcast);
  const InterfaceCursor v6 = InterfaceAddressList::Find(list, FamilyFilter::IPv6);
  ASSERT_FALSE(v6.AtEnd());
  // The IPv4 entry before it does not pass the IPv6 filter and so is not its previous entry; under
  // the filter for both families, further down, it is.
  EXPECT_EQ(v6.previous, nullptr);
  EXPECT_EQ(Text(InterfaceEntry::Address(v6)), "::1");
  EXPECT_THROW(InterfaceEntry::Netmask(v6), NoIFNetMask);
  EXPECT_THROW(InterfaceEntry::NetworkAddress(v6), NoIFNetMask);
  // A known value, to show that the Try accessors leave their output alone when they answer false.
  IPAddress untouched = IPAddress::V4(1, 2, 3, 4);
  EXPECT_FALSE(InterfaceEntry::TryGetNetmask(v6, untouched));
  EXPECT_FALSE(InterfaceEntry::TryGetNetworkAddress(v6, untouched));
  EXPECT_EQ(Text(untouched), "1.2.3.4");
  // A default cursor stands on no entry.
  EXPECT_THROW(InterfaceEntry::Address(InterfaceCursor()), NoIFAddress);

  // The cursor over either family sees the IPv4 entry and then the IPv6 one after it.
  const InterfaceCursor first = InterfaceAddressList::Find(list, FamilyFilter::IPv4OrIPv6);
  const InterfaceCursor second = InterfaceAddressList::FindIn(first, FamilyFilter::IPv4OrIPv6);
  EXPECT_EQ(second.entry, v6.entry);
  EXPECT_EQ(second.previous, first.entry);
  EXPECT_TRUE(InterfaceAddressList::FindIn(second, FamilyFilter::IPv4OrIPv6).AtEnd());
}

TEST(InterfaceAddressList, CursorsRefuseEntriesOfAnotherKind) {
  const FixedInterfaceSource source = SolarisMachine();
  InterfaceAddressList list;
  list.Load(source);
  const InterfaceEntry* link = list.Head();
  const InterfaceEntry* address = link->next->next;
  // The constructor checks the entry's family against the filter: a link entry fails even the
  // widest one, and an IPv4 entry fails the IPv6 one.
  EXPECT_THROW(InterfaceCursor(link, nullptr, FamilyFilter::IPv4OrIPv6), NotIPInterface);
  EXPECT_THROW(InterfaceCursor(address, nullptr, FamilyFilter::IPv6), NotIPInterface);
  EXPECT_THROW(LinkCursor{address}, NotIP_FAMILY_LINK);
  // Link entries carry base names: an alias name finds none.
  EXPECT_EQ(InterfaceAddressList::FindLink(list, "hme0").entry, link->next);
  EXPECT_TRUE(InterfaceAddressList::FindLink(list, "hme0:1").AtEnd());
  // Names are compared whole, so the prefix "hme" does not find hme0.
  EXPECT_TRUE(InterfaceAddressList::FindLink(list, "hme").AtEnd());
  // The machine has two links, so the second step runs off the end.
  EXPECT_TRUE(InterfaceAddressList::NextLink(InterfaceAddressList::NextLink(InterfaceAddressList::FirstLink(list)))
                  .AtEnd());
}

TEST(InterfaceAddressList, FailuresLeaveNoList) {
  struct Case {
    const char* what;
    void (*spoil)(FixedInterfaceSource&);
  };
  // The spoiled records are hme0 and hme0:1, never the first, so those failures come after lo0 has
  // been passed. An empty configuration counts as a failure too.
  const Case cases[] = {
      {"socket", [](FixedInterfaceSource& s) { s.openFails = true; }},
      {"configuration", [](FixedInterfaceSource& s) { s.configurationFails = true; }},
      {"flags", [](FixedInterfaceSource& s) { s.interfaces[1].flagsFail = true; }},
      {"netmask", [](FixedInterfaceSource& s) { s.interfaces[2].netmask.reset(); }},
      {"broadcast", [](FixedInterfaceSource& s) { s.interfaces[1].broadcast.reset(); }},
      {"no interfaces", [](FixedInterfaceSource& s) { s.interfaces.clear(); }},
  };
  for (const Case& c : cases) {
    FixedInterfaceSource source = SolarisMachine();
    c.spoil(source);
    InterfaceAddressList list;
    // The list is filled first, so that the checks below prove the failed Load dropped the old
    // entries rather than found none.
    list.Load(SolarisMachine());
    EXPECT_THROW(list.Load(source), InterfaceInfoError) << c.what;
    EXPECT_EQ(list.Head(), nullptr) << c.what;
    EXPECT_EQ(list.Total(), 0u) << c.what;
  }
}

TEST(InterfaceAddressList, EntryWithoutAddressCountsOnlyInTotal) {
  FixedInterfaceSource source = SolarisMachine();
  FixedInterfaceSource::Interface other;
  other.record.name = "ipx0";
  // A family that the list takes as neither IPv4 nor IPv6, so the entry gets no address.
  other.record.family = 4;
  source.interfaces.push_back(other);
  InterfaceAddressList list;
  list.Load(source);
  EXPECT_EQ(list.Total(), 7u);  // a link entry ipx0 and the entry itself
  EXPECT_EQ(list.LinkCount(), 3u);
  EXPECT_EQ(list.IPCount(), 3u);
  const InterfaceEntry* last = list.Head();
  while (last->next) last = last->next;
  EXPECT_EQ(last->Family(), InterfaceFamily::None);
}

// The configuration request of the Linux source: it retries with a larger buffer until two
// attempts agree.
TEST(InterfaceConfiguration, FullBuffersAreReadAgainWithMoreRoom) {
  // The buffer size of each attempt in bytes; its length also serves as the number of the current
  // attempt.
  std::vector<std::size_t> offered;
  // The system gains interfaces between the first two attempts; a full buffer may have cut
  // the configuration short.
  const std::size_t available[] = {100, 112, 112, 112};
  auto request = [&](ifconf& conf) {
    const std::size_t fits = static_cast<std::size_t>(conf.ifc_len) / sizeof(ifreq);
    // The attempt's size is pushed only afterwards, so offered.size() is still this attempt's
    // index; from the fourth attempt on, the last count is used.
    const std::size_t returned = std::min(fits, available[std::min<std::size_t>(offered.size(), 3)]);
    // ifc_len carries the room in and the length out, so it has to be noted before the next line
    // overwrites it.
    offered.push_back(static_cast<std::size_t>(conf.ifc_len));
    conf.ifc_len = static_cast<int>(returned * sizeof(ifreq));
    return 0;
  };
  std::vector<char> configuration;
  ASSERT_TRUE(ReadInterfaceConfiguration(request, configuration));
  // Room for 100 comes back full, and so does room for 110, as 112 are there by then. Room for 120
  // returns 112 with space to spare, and the reading ends.
  EXPECT_EQ(offered, (std::vector<std::size_t>{100 * sizeof(ifreq), 110 * sizeof(ifreq), 120 * sizeof(ifreq)}));
  // The result is cut to the bytes returned, not left at the 120 records offered.
  EXPECT_EQ(configuration.size(), 112 * sizeof(ifreq));
}

TEST(InterfaceConfiguration, FirstEinvalCountsAsEmptyOtherFailuresFail) {
  int calls = 0;
  auto einvalThenEmpty = [&](ifconf& conf) {
    if (calls++ == 0) {
      errno = EINVAL;
      return -1;
    }
    conf.ifc_len = 0;
    return 0;
  };
  // Starts with three bytes, so that being empty afterwards shows that the call cleared it.
  std::vector<char> configuration(3);
  ASSERT_TRUE(ReadInterfaceConfiguration(einvalThenEmpty, configuration));
  // The EINVAL does not end the reading: a second request follows, and its zero length gives an
  // empty configuration.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(configuration.empty());

  auto fails = [](ifconf&) {
    errno = EPERM;
    return -1;
  };
  // EPERM fails although it comes on the very first request, where EINVAL was forgiven.
  EXPECT_FALSE(ReadInterfaceConfiguration(fails, configuration));
}

TEST(InterfaceConfiguration, LinuxFlagsTakeTheSystemsNumbers) {
  // The 0x40 stands where IFF_RUNNING was passed; the other three bits have names in
  // InterfaceFlag.
  EXPECT_EQ(SystemInterfaceFlags(IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST),
            InterfaceFlag::Up | InterfaceFlag::Broadcast | 0x40 | InterfaceFlag::Multicast);
  EXPECT_EQ(SystemInterfaceFlags(IFF_LOOPBACK | IFF_POINTOPOINT),
            InterfaceFlag::Loopback | InterfaceFlag::PointToPoint);
  // Linux's master and slave bits mean something else here.
  EXPECT_EQ(SystemInterfaceFlags(IFF_MASTER | IFF_SLAVE), 0u);
}

}  // namespace
