// The network inspectors: "network" enumerates the interfaces afresh and groups the entries
// by name into adapters; its interfaces (every entry, the IPv4 entries as IP interfaces, the
// IPv4, IPv6 or either entries as adapter interfaces) and adapters give addresses, netmasks,
// broadcast addresses, CIDR forms, flags and hardware addresses.
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "data/net/subnet.h"
#include "data/sharing/sharing_ptr.h"
#include "inspectors/agent/cidr_string.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/os/interface_address_list.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// An adapter name that no entry carries.
struct NoNamedInterfaces : DebuggableException {};

struct AdapterRecord {
  std::string name;
  // The entries named exactly like the adapter, in list order (link entries first).
  std::vector<const InterfaceEntry*> entries;
  SharingPtr<InterfaceAddressList> list;
  bool up = false;
  bool loopback = false;
  bool broadcast = false;
  bool multicast = false;
  bool pointToPoint = false;
  std::string hardwareText;
};

// Ordered by the names' bytes.
using AdapterMap = std::map<std::string, AdapterRecord>;

struct NetworkValue {
  SharingPtr<InterfaceAddressList> list;
  SharingPtr<AdapterMap> adapters;
};

struct NetworkInterfaceValue {
  std::uint16_t family = 0;
  std::string name;
  std::uint64_t flags = 0;
};

// The value of "network ip interface" and "network adapter interface". Its base is the
// "network interface" value, so the parent type's properties read it as one.
struct InterfaceRecord : NetworkInterfaceValue {
  IPAddress address = IPAddress::V4(0, 0, 0, 0);
  IPAddress broadcastAddress = IPAddress::V4(0, 0, 0, 0);
  IPAddress netmask = IPAddress::V4(0, 0, 0, 0);
  IPAddress subnetAddress = IPAddress::V4(0, 0, 0, 0);
  bool alias = false;
  SharingPtr<InterfaceAddressList> list;
  // Keeps the adapter alive for as long as the record lives.
  SharingPtr<AdapterMap> adapters;
  const AdapterRecord* adapter = nullptr;
  FamilyFilter filter = FamilyFilter::IPv4;
};

// An adapter and the map that holds it, so that the value outlives the "network" it came from.
struct AdapterValue {
  SharingPtr<AdapterMap> adapters;
  const AdapterRecord* adapter = nullptr;
};

bool Has(std::uint64_t flags, std::uint64_t flag) { return (flags & flag) != 0; }

AdapterRecord MakeAdapterRecord(const SharingPtr<InterfaceAddressList>& list, const std::string& name) {
  AdapterRecord record;
  record.name = name;
  record.list = list;
  for (const InterfaceEntry* e = list->Head(); e; e = e->next) {
    if (!UTextEquals(e->Name(), UText(name))) continue;
    record.entries.push_back(e);
    if (e->IsLink()) record.hardwareText = InterfaceEntry::HardwareAddressText(LinkCursor(e), '-');
    record.up |= Has(e->flags, InterfaceFlag::Up);
    record.loopback |= Has(e->flags, InterfaceFlag::Loopback);
    record.broadcast |= Has(e->flags, InterfaceFlag::Broadcast);
    record.multicast |= Has(e->flags, InterfaceFlag::Multicast);
    record.pointToPoint |= Has(e->flags, InterfaceFlag::PointToPoint);
  }
  if (record.entries.empty()) throw NoNamedInterfaces();
  return record;
}

NetworkValue Network() {
  NetworkValue network;
  network.list = SharingPtr<InterfaceAddressList>::Make();
  network.list->Load();
  network.adapters = SharingPtr<AdapterMap>::Make();
  for (const InterfaceEntry* e = network.list->Head(); e; e = e->next) {
    std::string name = e->Name().ToStdString();
    if (network.adapters->count(name)) continue;  // the same record as the first entry of that name built
    AdapterRecord record = MakeAdapterRecord(network.list, name);
    network.adapters->emplace(std::move(name), std::move(record));
  }
  return network;
}

const AdapterRecord* AdapterNamed(const AdapterMap& adapters, UText name) {
  const auto found = adapters.find(name.ToStdString());
  return found == adapters.end() ? nullptr : &found->second;
}

bool BroadcastTest(const InterfaceRecord& r) {
  return Has(r.flags, InterfaceFlag::Broadcast) && !Has(r.flags, InterfaceFlag::Loopback) && !r.alias &&
         r.family == InterfaceFamily::IPv4;
}

InterfaceRecord MakeRecord(const InterfaceCursor& cursor, const NetworkValue& network, const AdapterRecord* adapter) {
  const InterfaceEntry& e = *cursor.entry;
  InterfaceRecord r;
  r.family = e.Family();
  r.name = e.Name().ToStdString();
  r.flags = e.flags;
  r.list = network.list;
  r.adapters = network.adapters;
  r.adapter = adapter;
  r.filter = cursor.filter;
  r.alias = cursor.previous && UTextEquals(cursor.previous->Name(), e.Name());
  InterfaceEntry::TryGetAddress(cursor, r.address);
  if (BroadcastTest(r)) InterfaceEntry::TryGetBroadcastAddress(cursor, r.broadcastAddress);
  InterfaceEntry::TryGetNetmask(cursor, r.netmask);
  InterfaceEntry::TryGetNetworkAddress(cursor, r.subnetAddress);
  return r;
}

// --- CIDR forms

// The subnet as the record holds it: the netmask itself, whatever the prefix length says.
Subnet CidrSubnet(const IPAddress& address, const IPAddress& netmask) {
  Subnet subnet;
  subnet.address = IPAddress::ApplyPrefixMask(address, netmask, false);
  const unsigned prefixLength = IPAddress::PrefixLength(netmask);
  if (prefixLength > (subnet.address.IsIPv6() ? 128u : 32u)) throw SubnetPrefixLengthTooLarge();
  subnet.prefixLength = static_cast<std::uint8_t>(prefixLength);
  subnet.mask = netmask;
  return subnet;
}

std::string CidrText(const IPAddress& address, const IPAddress& netmask, bool masked) {
  return CidrString(address, netmask, masked).ToStdString();
}

// --- values of the network

const NetworkValue& NetworkOf(const void* value) { return ValueOf<NetworkValue>(value); }

int EveryEntryNext(void* result, const InterfaceEntry*& entry, void*, void*) {
  if (!entry) throw NoSuchObject();
  new (result) NetworkInterfaceValue{entry->Family(), entry->Name().ToStdString(), entry->flags};
  entry = entry->next;
  return 1;
}
int EveryEntryStart(void* result, const InterfaceEntry*& entry, void* index, void* object) {
  entry = NetworkOf(object).list->Head();
  return EveryEntryNext(result, entry, index, object);
}
using EveryEntry = PluralSteps<const InterfaceEntry*, nullptr, nullptr, EveryEntryStart, EveryEntryNext>;

int EntryAtIndex(void* result, void* index, void* object, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  const InterfaceAddressList& list = *NetworkOf(object).list;
  if (n <= 0 || static_cast<std::uint64_t>(n) > list.Total()) throw NoSuchObject();
  const InterfaceEntry* e = list.Head();
  for (std::int64_t i = 1; i < n; ++i) e = e->next;
  new (result) NetworkInterfaceValue{e->Family(), e->Name().ToStdString(), e->flags};
  return 1;
}

// Iterations over the entries of one filter, with the previous entry of that filter.
template <FamilyFilter Filter>
struct FilteredEntries {
  static void Start(InterfaceCursor& cursor, void*, void* object) {
    cursor = InterfaceAddressList::Find(*NetworkOf(object).list, Filter);
  }
  static int Step(void* result, InterfaceCursor& cursor, void*, void* object) {
    if (cursor.AtEnd()) throw NoSuchObject();
    const NetworkValue& network = NetworkOf(object);
    const AdapterRecord* adapter = AdapterNamed(*network.adapters, cursor.entry->Name());
    if (!adapter) throw NoSuchObject();
    new (result) InterfaceRecord(MakeRecord(cursor, network, adapter));
    cursor = InterfaceAddressList::FindIn(cursor, Filter);
    return 1;
  }
  using Steps = PluralSteps<InterfaceCursor, Start, nullptr, Step>;
};

int IPInterfaceAtIndex(void* result, void* index, void* object, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  const NetworkValue& network = NetworkOf(object);
  if (n <= 0 || static_cast<std::uint64_t>(n) > network.list->IPCount()) throw NoSuchObject();
  InterfaceCursor cursor = InterfaceAddressList::Find(*network.list, FamilyFilter::IPv4);
  for (std::int64_t i = 1; i < n && !cursor.AtEnd(); ++i) {
    cursor = InterfaceAddressList::FindIn(cursor, FamilyFilter::IPv4);
  }
  if (cursor.AtEnd()) throw NoSuchObject();
  const AdapterRecord* adapter = AdapterNamed(*network.adapters, cursor.entry->Name());
  if (!adapter) throw NoSuchObject();
  new (result) InterfaceRecord(MakeRecord(cursor, network, adapter));
  return 1;
}

// Adapters in map order; "find adapters" keeps those whose name begins with the argument,
// ignoring case.
bool NameBeginsWith(const std::string& name, UText prefix) {
  return name.size() >= prefix.Length() && UTextEqualsIgnoringCase(UText(name.data(), prefix.Length()), prefix);
}

template <bool Filtered>
struct Adapters {
  struct State {
    const AdapterMap* map = nullptr;
    AdapterMap::const_iterator next;
  };
  static void Start(State& s, void*, void* object) {
    s.map = NetworkOf(object).adapters.Get();
    s.next = s.map->begin();
  }
  static int Step(void* result, State& s, void* index, void* object) {
    for (; s.next != s.map->end(); ++s.next) {
      if (Filtered && !NameBeginsWith(s.next->first, StringValueBytes(index))) continue;
      new (result) AdapterValue{NetworkOf(object).adapters, &s.next->second};
      ++s.next;
      return 1;
    }
    throw NoSuchObject();
  }
  using Steps = PluralSteps<State, Start, nullptr, Step>;
};

// --- values of an interface

std::int64_t Family(const NetworkInterfaceValue& i) { return i.family; }

template <std::uint64_t Bit>
bool Flag(const InterfaceRecord& r) {
  return Has(r.flags, Bit);
}
bool Alias(const InterfaceRecord& r) { return r.alias; }
bool BroadcastSupport(const InterfaceRecord& r) { return BroadcastTest(r); }
IPAddress Address(const InterfaceRecord& r) { return r.address; }
IPAddress BroadcastAddress(const InterfaceRecord& r) {
  if (!BroadcastTest(r)) throw NoSuchObject();
  return r.broadcastAddress;
}
IPAddress SubnetAddress(const InterfaceRecord& r) { return r.subnetAddress; }
IPAddress SubnetMask(const InterfaceRecord& r) { return r.netmask; }
std::string Name(const InterfaceRecord& r) { return r.name; }
std::string CidrAddress(const InterfaceRecord& r) { return CidrText(r.address, r.netmask, false); }
std::string CidrString(const InterfaceRecord& r) { return CidrText(r.address, r.netmask, true); }
Subnet SubnetOf(const InterfaceRecord& r) { return CidrSubnet(r.address, r.netmask); }

std::string MacAddress(const InterfaceRecord& r) {
  if (Has(r.flags, InterfaceFlag::Loopback)) throw NoSuchObject();
  const LinkCursor link = InterfaceAddressList::FindLink(*r.list, UText(r.name));
  if (link.AtEnd()) throw NoSuchObject();
  std::string text = InterfaceEntry::HardwareAddressText(link, '-');
  if (text.empty()) throw NoSuchObject();
  return text;
}

AdapterValue AdapterOfRecord(const InterfaceRecord& r) {
  if (!r.adapter) throw NoSuchObject();
  return AdapterValue{r.adapters, r.adapter};
}

// --- values of an adapter

const AdapterRecord& AdapterOf(const AdapterValue& value) { return *value.adapter; }

// The adapter's first IPv4 entry, under a cursor without a previous entry.
InterfaceCursor FirstIPv4Entry(const AdapterRecord& adapter) {
  for (const InterfaceEntry* e : adapter.entries) {
    if (e->Family() == InterfaceFamily::IPv4) return InterfaceCursor(e, nullptr, FamilyFilter::IPv4);
  }
  throw NoSuchObject();
}

IPAddress AdapterAddress(const AdapterValue& a) { return InterfaceEntry::Address(FirstIPv4Entry(AdapterOf(a))); }
IPAddress AdapterSubnetMask(const AdapterValue& a) { return InterfaceEntry::Netmask(FirstIPv4Entry(AdapterOf(a))); }
IPAddress AdapterSubnetAddress(const AdapterValue& a) {
  return InterfaceEntry::NetworkAddress(FirstIPv4Entry(AdapterOf(a)));
}
std::string AdapterCidrAddress(const AdapterValue& a) {
  const InterfaceCursor c = FirstIPv4Entry(AdapterOf(a));
  return CidrText(InterfaceEntry::Address(c), InterfaceEntry::Netmask(c), false);
}
std::string AdapterCidrString(const AdapterValue& a) {
  const InterfaceCursor c = FirstIPv4Entry(AdapterOf(a));
  return CidrText(InterfaceEntry::Address(c), InterfaceEntry::Netmask(c), true);
}
Subnet AdapterSubnet(const AdapterValue& a) {
  const InterfaceCursor c = FirstIPv4Entry(AdapterOf(a));
  return CidrSubnet(InterfaceEntry::Address(c), InterfaceEntry::Netmask(c));
}

template <bool AdapterRecord::*Field>
bool AdapterFlag(const AdapterValue& a) {
  return AdapterOf(a).*Field;
}
std::string AdapterName(const AdapterValue& a) { return AdapterOf(a).name; }
std::string AdapterMacAddress(const AdapterValue& a) {
  if (AdapterOf(a).hardwareText.empty()) throw NoSuchObject();
  return AdapterOf(a).hardwareText;
}

// The adapter's entries of one filter; alias is always false here.
template <FamilyFilter Filter>
struct AdapterEntries {
  static void Start(std::size_t& next, void*, void*) { next = 0; }
  static int Step(void* result, std::size_t& next, void*, void* object) {
    const AdapterValue& value = ValueOf<AdapterValue>(object);
    const AdapterRecord& adapter = *value.adapter;
    while (next < adapter.entries.size()) {
      const InterfaceEntry* e = adapter.entries[next++];
      if (!MatchesFilter(Filter, e->Family())) continue;
      const NetworkValue network{adapter.list, value.adapters};
      new (result) InterfaceRecord(MakeRecord(InterfaceCursor(e, nullptr, Filter), network, &adapter));
      return 1;
    }
    throw NoSuchObject();
  }
  using Steps = PluralSteps<std::size_t, Start, nullptr, Step>;
};

struct NetworkFile {
  StaticRegistrations<5, 56> r;

  NetworkFile() {
    const char* net = "network";
    const char* iface = "network interface";
    const char* ip = "network ip interface";
    const char* ai = "network adapter interface";
    const char* adapter = "network adapter";
    const char* v4 = "ipv4 address";
    const char* v46 = "ipv4or6 address";
    const char* s = "string";
    const char* b = "boolean";
    const char* subnet = "cidr subnet";
    const KeyCallback none = NoCacheHook;

    r.Type(net, sizeof(NetworkValue), nullptr, nullptr, DestroyValue<NetworkValue>);
    r.Type(iface, sizeof(NetworkInterfaceValue), nullptr, nullptr, DestroyValue<NetworkInterfaceValue>);
    r.Type(ip, sizeof(InterfaceRecord), iface, nullptr, DestroyValue<InterfaceRecord>);
    r.Type(ai, sizeof(InterfaceRecord), nullptr, nullptr, DestroyValue<InterfaceRecord>);
    r.Type(adapter, sizeof(AdapterValue), nullptr, nullptr, DestroyValue<AdapterValue>);

    r.Property(net, "networks", "", "", net, World<&Network>, nullptr, none);
    EveryEntry::Register(r, "interface", "interfaces", "", net, iface);
    r.Property("interface", "interfaces", "integer", net, iface, EntryAtIndex, nullptr, PassThroughCacheHook);
    FilteredEntries<FamilyFilter::IPv4>::Steps::Register(r, "ip interface", "ip interfaces", "", net, ip);
    r.Property("ip interface", "ip interfaces", "integer", net, ip, IPInterfaceAtIndex, nullptr, PassThroughCacheHook);
    FilteredEntries<FamilyFilter::IPv4>::Steps::Register(r, "ipv4 interface", "ipv4 interfaces", "", net, ai);
    FilteredEntries<FamilyFilter::IPv6>::Steps::Register(r, "ipv6 interface", "ipv6 interfaces", "", net, ai);
    FilteredEntries<FamilyFilter::IPv4OrIPv6>::Steps::Register(r, "ipv4or6 interface", "ipv4or6 interfaces", "", net,
                                                                ai);
    Adapters<false>::Steps::Register(r, "adapter", "adapters", "", net, adapter);
    Adapters<false>::Steps::Register(r, "any adapter", "any adapters", "", net, adapter);
    Adapters<true>::Steps::Register(r, "find adapter", "find adapters", s, net, adapter, PassThroughCacheHook);

    r.Property("family", "families", "", iface, "integer", OfDirectObject<&Family>, nullptr, none);

    r.Property("address", "addresses", "", ip, v4, OfDirectObject<&Address>, nullptr, none);
    r.Property("alias", "aliases", "", ip, b, OfDirectObject<&Alias>, nullptr, none);
    r.Property("broadcast address", "broadcast addresses", "", ip, v4, OfDirectObject<&BroadcastAddress>, nullptr,
               none);
    r.Property("broadcast support", "broadcast supports", "", ip, b, OfDirectObject<&BroadcastSupport>, nullptr, none);
    r.Property("cidr address", "cidr addresses", "", ip, s, OfDirectObject<&CidrAddress>, nullptr, none);
    r.Property("cidr string", "cidr strings", "", ip, s, OfDirectObject<&CidrString>, nullptr, none);
    r.Property("cidr subnet", "cidr subnets", "", ip, subnet, OfDirectObject<&SubnetOf>, nullptr, none);
    r.Property("loopback", "loopbacks", "", ip, b, OfDirectObject<&Flag<InterfaceFlag::Loopback>>, nullptr, none);
    r.Property("mac address", "mac addresses", "", ip, s, OfDirectObject<&MacAddress>, nullptr, none);
    r.Property("multicast support", "multicast supports", "", ip, b, OfDirectObject<&Flag<InterfaceFlag::Multicast>>,
               nullptr, none);
    r.Property("name", "names", "", ip, s, OfDirectObject<&Name>, nullptr, none);
    r.Property("point to point", "point to points", "", ip, b, OfDirectObject<&Flag<InterfaceFlag::PointToPoint>>,
               nullptr, none);
    r.Property("subnet address", "subnet addresses", "", ip, v4, OfDirectObject<&SubnetAddress>, nullptr, none);
    r.Property("subnet mask", "subnet masks", "", ip, v4, OfDirectObject<&SubnetMask>, nullptr, none);
    r.Property("up", "ups", "", ip, b, OfDirectObject<&Flag<InterfaceFlag::Up>>, nullptr, none);

    r.Property("address", "addresses", "", ai, v46, OfDirectObject<&Address>, nullptr, none);
    r.Property("broadcast address", "broadcast addresses", "", ai, v46, OfDirectObject<&BroadcastAddress>, nullptr,
               none);
    r.Property("broadcast support", "broadcast supports", "", ai, b, OfDirectObject<&BroadcastSupport>, nullptr, none);
    r.Property("cidr address", "cidr addresses", "", ai, s, OfDirectObject<&CidrAddress>, nullptr, none);
    r.Property("cidr string", "cidr strings", "", ai, s, OfDirectObject<&CidrString>, nullptr, none);
    r.Property("cidr subnet", "cidr subnets", "", ai, subnet, OfDirectObject<&SubnetOf>, nullptr, none);
    r.Property("loopback", "loopbacks", "", ai, b, OfDirectObject<&Flag<InterfaceFlag::Loopback>>, nullptr, none);
    r.Property("mac address", "mac addresses", "", ai, s, OfDirectObject<&MacAddress>, nullptr, none);
    r.Property("multicast support", "multicast supports", "", ai, b, OfDirectObject<&Flag<InterfaceFlag::Multicast>>,
               nullptr, none);
    r.Property("point to point", "point to points", "", ai, b, OfDirectObject<&Flag<InterfaceFlag::PointToPoint>>,
               nullptr, none);
    r.Property("subnet address", "subnet addresses", "", ai, v46, OfDirectObject<&SubnetAddress>, nullptr, none);
    r.Property("subnet mask", "subnet masks", "", ai, v46, OfDirectObject<&SubnetMask>, nullptr, none);
    r.Property("up", "ups", "", ai, b, OfDirectObject<&Flag<InterfaceFlag::Up>>, nullptr, none);
    r.Property("adapter", "adapters", "", ai, adapter, OfDirectObject<&AdapterOfRecord>, nullptr, none);

    r.Property("address", "addresses", "", adapter, v4, OfDirectObject<&AdapterAddress>, nullptr, none);
    r.Property("cidr address", "cidr addresses", "", adapter, s, OfDirectObject<&AdapterCidrAddress>, nullptr, none);
    r.Property("cidr string", "cidr strings", "", adapter, s, OfDirectObject<&AdapterCidrString>, nullptr, none);
    r.Property("cidr subnet", "cidr subnets", "", adapter, subnet, OfDirectObject<&AdapterSubnet>, nullptr, none);
    r.Property("loopback", "loopbacks", "", adapter, b, OfDirectObject<&AdapterFlag<&AdapterRecord::loopback>>,
               nullptr, none);
    r.Property("mac address", "mac addresses", "", adapter, s, OfDirectObject<&AdapterMacAddress>, nullptr, none);
    r.Property("multicast support", "multicast supports", "", adapter, b,
               OfDirectObject<&AdapterFlag<&AdapterRecord::multicast>>, nullptr, none);
    r.Property("name", "names", "", adapter, s, OfDirectObject<&AdapterName>, nullptr, none);
    r.Property("friendly name", "friendly names", "", adapter, s, OfDirectObject<&AdapterName>, nullptr, none);
    r.Property("subnet address", "subnet addresses", "", adapter, v4, OfDirectObject<&AdapterSubnetAddress>, nullptr,
               none);
    r.Property("subnet mask", "subnet masks", "", adapter, v4, OfDirectObject<&AdapterSubnetMask>, nullptr, none);
    r.Property("up", "ups", "", adapter, b, OfDirectObject<&AdapterFlag<&AdapterRecord::up>>, nullptr, none);
    AdapterEntries<FamilyFilter::IPv4>::Steps::Register(r, "ipv4 interface", "ipv4 interfaces", "", adapter, ai);
    AdapterEntries<FamilyFilter::IPv6>::Steps::Register(r, "ipv6 interface", "ipv6 interfaces", "", adapter, ai);
    AdapterEntries<FamilyFilter::IPv4OrIPv6>::Steps::Register(r, "ipv4or6 interface", "ipv4or6 interfaces", "",
                                                               adapter, ai);
  }
};

const NetworkFile networkFile;

}  // namespace
