// The enumeration: a first pass over the configuration gathers one link record per base name
// (its hardware address and the flags of every record of that name), a second pass makes one
// entry per address record with its flags, MTU, broadcast or peer address and netmask.
#include "inspectors/os/interface_address_list.h"

#include <linux/if_packet.h>
#include <netinet/in.h>

#include <cstring>

namespace {

std::string BaseName(const std::string& name) { return name.substr(0, name.find(':')); }

void SetName(InterfaceEntryDetails& details, const std::string& name) {
  const std::size_t length = name.size() < InterfaceNameCapacity - 1 ? name.size() : InterfaceNameCapacity - 1;
  std::memcpy(details.name, name.data(), length);
  details.name[length] = '\0';
}

// The hardware-address request, then ARP; a failing or all-zero answer is no address.
HardwareAddressBytes LookUpHardwareAddress(InterfaceRequests& requests, const InterfaceRequestRecord& record) {
  HardwareAddressBytes address;
  if (requests.HardwareAddressOf(record, address) && !address.IsEmpty()) return address;
  address = HardwareAddressBytes();
  if (requests.ArpAddressOf(record, address) && !address.IsEmpty()) return address;
  return HardwareAddressBytes();
}

sockaddr_storage LinkSocketAddress(const HardwareAddressBytes& hardware, std::uint32_t index) {
  sockaddr_storage storage{};
  auto* link = reinterpret_cast<sockaddr_ll*>(&storage);
  link->sll_family = AF_PACKET;
  link->sll_ifindex = static_cast<int>(index);
  link->sll_halen = static_cast<unsigned char>(hardware.length);
  std::memcpy(link->sll_addr, hardware.bytes, hardware.length);
  return storage;
}

struct LinkRecord {
  std::string name;
  HardwareAddressBytes hardware;
  std::uint64_t flags = 0;
  std::uint32_t index = 0;
};

template <typename Request>
sockaddr_storage Required(Request request) {
  sockaddr_storage address{};
  if (!request(address)) throw InterfaceInfoError();
  return address;
}

}  // namespace

std::vector<InterfaceEntry> InterfaceAddressList::Enumerate(const InterfaceSource& source) {
  std::unique_ptr<InterfaceRequests> requests = source.Open();
  if (!requests) throw InterfaceInfoError();
  std::vector<InterfaceRequestRecord> records;
  if (!requests->Configuration(records)) throw InterfaceInfoError();

  std::vector<LinkRecord> links;
  for (const InterfaceRequestRecord& record : records) {
    std::string base = BaseName(record.name).substr(0, InterfaceNameCapacity - 1);
    LinkRecord* link = nullptr;
    for (LinkRecord& candidate : links) {
      if (candidate.name == base) link = &candidate;
    }
    if (!link) {
      const auto index = record.family == InterfaceFamily::Link ? record.linkIndex
                                                                 : static_cast<std::uint32_t>(links.size());
      link = &links.emplace_back(LinkRecord{std::move(base), {}, 0, index});
    }
    if (link->hardware.IsEmpty()) {
      if (record.family == InterfaceFamily::Link && !record.linkAddress.IsEmpty()) {
        link->hardware = record.linkAddress;
      } else {
        link->hardware = LookUpHardwareAddress(*requests, record);
      }
    }
    std::uint64_t flags = 0;
    if (!requests->Flags(record, flags)) throw InterfaceInfoError();
    link->flags |= flags;
  }

  std::vector<InterfaceEntry> entries;
  entries.reserve(links.size() + records.size());
  for (const LinkRecord& link : links) {
    InterfaceEntry& entry = entries.emplace_back();
    entry.flags = link.flags;
    entry.address = LinkSocketAddress(link.hardware, link.index);
    SetName(entry.details, link.name);
    entry.details.hardwareAddress = link.hardware;
    entry.details.family = InterfaceFamily::Link;
    entry.details.linkIndex = link.index;
  }

  std::optional<std::string> previousBase;
  for (const InterfaceRequestRecord& record : records) {
    if (record.family == InterfaceFamily::Link) continue;
    const std::string base = BaseName(record.name);
    InterfaceEntry& entry = entries.emplace_back();
    entry.details.sameBaseAsPrevious = previousBase && *previousBase == base;
    entry.details.family = record.family;
    if (!requests->Flags(record, entry.flags) || !requests->Mtu(record, entry.details.mtu)) {
      throw InterfaceInfoError();
    }
    SetName(entry.details, record.name);
    if (record.family == InterfaceFamily::IPv4) {
      previousBase = base;
      sockaddr_storage address{};
      std::memcpy(&address, &record.address, sizeof(sockaddr_in));
      entry.address = address;
      // The peer wins the shared slot when both flags are set.
      if (entry.flags & InterfaceFlag::Broadcast) {
        entry.broadcastOrPeer = Required([&](sockaddr_storage& a) { return requests->BroadcastAddress(record, a); });
      }
      if (entry.flags & InterfaceFlag::PointToPoint) {
        entry.broadcastOrPeer = Required([&](sockaddr_storage& a) { return requests->PeerAddress(record, a); });
      }
      sockaddr_storage mask = Required([&](sockaddr_storage& a) { return requests->Netmask(record, a); });
      mask.ss_family = AF_INET;
      entry.netmask = mask;
      entry.details.hardwareAddress = LookUpHardwareAddress(*requests, record);
    } else if (record.family == InterfaceFamily::IPv6) {
      previousBase = base;
      sockaddr_storage address{};
      std::memcpy(&address, &record.address, sizeof(sockaddr_in6));
      entry.address = address;
      // A peer the system cannot tell leaves the slot empty rather than failing the list.
      sockaddr_storage peer{};
      if ((entry.flags & InterfaceFlag::PointToPoint) && requests->PeerAddress(record, peer)) {
        entry.broadcastOrPeer = peer;
      }
    }
  }
  if (entries.empty()) throw InterfaceInfoError();
  return entries;
}

void InterfaceAddressList::Load() { Load(CurrentInterfaceSource()); }

void InterfaceAddressList::Load(const InterfaceSource& source) {
  Clear();
  entries_ = Enumerate(source);
  for (std::size_t i = 0; i + 1 < entries_.size(); ++i) entries_[i].next = &entries_[i + 1];
  for (const InterfaceEntry& entry : entries_) {
    ++total_;
    switch (entry.Family()) {
      case InterfaceFamily::IPv4: ++ipv4_; break;
      case InterfaceFamily::IPv6: ++ipv6_; break;
      case InterfaceFamily::Link: ++links_; break;
      default: break;
    }
  }
}

void InterfaceAddressList::Clear() {
  entries_.clear();
  total_ = ipv4_ = ipv6_ = links_ = 0;
}

bool MatchesFilter(FamilyFilter filter, std::uint16_t family) {
  switch (filter) {
    case FamilyFilter::IPv4: return family == InterfaceFamily::IPv4;
    case FamilyFilter::IPv6: return family == InterfaceFamily::IPv6;
    case FamilyFilter::IPv4OrIPv6: return family == InterfaceFamily::IPv4 || family == InterfaceFamily::IPv6;
  }
  return false;
}

InterfaceCursor::InterfaceCursor(const InterfaceEntry* e, const InterfaceEntry* p, FamilyFilter f)
    : entry(e), previous(p), filter(f) {
  if (entry && !MatchesFilter(filter, entry->Family())) throw NotIPInterface();
}

LinkCursor::LinkCursor(const InterfaceEntry* e) : entry(e) {
  if (entry && !entry->IsLink()) throw NotIP_FAMILY_LINK();
}

namespace {

const InterfaceEntry* FirstMatch(const InterfaceEntry* entry, FamilyFilter filter) {
  while (entry && !MatchesFilter(filter, entry->Family())) entry = entry->next;
  return entry;
}
const InterfaceEntry* FirstLinkFrom(const InterfaceEntry* entry) {
  while (entry && !entry->IsLink()) entry = entry->next;
  return entry;
}

}  // namespace

InterfaceCursor InterfaceAddressList::Find(const InterfaceAddressList& list, FamilyFilter filter) {
  return InterfaceCursor(FirstMatch(list.Head(), filter), nullptr, filter);
}

InterfaceCursor InterfaceAddressList::FindIn(const InterfaceCursor& cursor, FamilyFilter filter) {
  if (!cursor.entry) return InterfaceCursor(nullptr, nullptr, filter);
  return InterfaceCursor(FirstMatch(cursor.entry->next, filter), cursor.entry, filter);
}

LinkCursor InterfaceAddressList::FirstLink(const InterfaceAddressList& list) {
  return LinkCursor(FirstLinkFrom(list.Head()));
}

LinkCursor InterfaceAddressList::NextLink(const LinkCursor& cursor) {
  return LinkCursor(cursor.entry ? FirstLinkFrom(cursor.entry->next) : nullptr);
}

LinkCursor InterfaceAddressList::FindLink(const InterfaceAddressList& list, UText name) {
  for (LinkCursor c = FirstLink(list); !c.AtEnd(); c = NextLink(c)) {
    if (UTextEquals(c.entry->Name(), name)) return c;
  }
  return LinkCursor();
}

namespace {

IPAddress FromSlot(const std::optional<sockaddr_storage>& slot) {
  return IPAddress::FromSocketAddress(reinterpret_cast<const sockaddr*>(&*slot));
}

}  // namespace

bool InterfaceEntry::TryGetAddress(const InterfaceCursor& cursor, IPAddress& out) {
  if (!cursor.entry || !cursor.entry->address) return false;
  out = FromSlot(cursor.entry->address);
  return true;
}

bool InterfaceEntry::TryGetBroadcastAddress(const InterfaceCursor& cursor, IPAddress& out) {
  const InterfaceEntry* e = cursor.entry;
  if (!e || !(e->flags & InterfaceFlag::Broadcast) || !e->broadcastOrPeer) return false;
  out = FromSlot(e->broadcastOrPeer);
  return true;
}

bool InterfaceEntry::TryGetNetmask(const InterfaceCursor& cursor, IPAddress& out) {
  if (!cursor.entry || !cursor.entry->netmask) return false;
  out = FromSlot(cursor.entry->netmask);
  return true;
}

bool InterfaceEntry::TryGetNetworkAddress(const InterfaceCursor& cursor, IPAddress& out) {
  IPAddress address, mask;
  if (!TryGetAddress(cursor, address) || !TryGetNetmask(cursor, mask)) return false;
  out = IPAddress::ApplyPrefixMask(address, mask, false);
  return true;
}

IPAddress InterfaceEntry::Address(const InterfaceCursor& cursor) {
  IPAddress out;
  if (!TryGetAddress(cursor, out)) throw NoIFAddress();
  return out;
}

IPAddress InterfaceEntry::BroadcastAddress(const InterfaceCursor& cursor) {
  IPAddress out;
  if (!TryGetBroadcastAddress(cursor, out)) throw NoIFBroadcast();
  return out;
}

IPAddress InterfaceEntry::Netmask(const InterfaceCursor& cursor) {
  IPAddress out;
  if (!TryGetNetmask(cursor, out)) throw NoIFNetMask();
  return out;
}

IPAddress InterfaceEntry::NetworkAddress(const InterfaceCursor& cursor) {
  return IPAddress::ApplyPrefixMask(Address(cursor), Netmask(cursor), false);
}

std::string InterfaceEntry::HardwareAddressText(const LinkCursor& cursor, char separator) {
  if (!cursor.entry || !cursor.entry->address) throw NoIFAddress();
  const HardwareAddressBytes& hardware = cursor.entry->details.hardwareAddress;
  if (hardware.IsEmpty()) return std::string();
  std::string text;
  for (std::uint32_t i = 0; i < hardware.length; ++i) {
    if (i) text += separator;
    text += HexDigitCharacter(hardware.bytes[i] >> 4);
    text += HexDigitCharacter(hardware.bytes[i] & 15);
  }
  return text;
}
