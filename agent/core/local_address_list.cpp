#include "agent/core/local_address_list.h"

#include "inspectors/os/interface_address_list.h"

bool LocalAddressList::Refresh() { return Refresh(CurrentInterfaceSource()); }

bool LocalAddressList::Refresh(const InterfaceSource& source) {
  InterfaceAddressList interfaces;
  try {
    interfaces.Load(source);
  } catch (const InterfaceInfoError&) {
    return false;
  }
  std::vector<LocalAddress> addresses;
  std::vector<IPAddress> broadcasts;
  for (InterfaceCursor cursor = InterfaceAddressList::Find(interfaces, FamilyFilter::IPv4OrIPv6); !cursor.AtEnd();
       cursor = InterfaceAddressList::FindIn(cursor, FamilyFilter::IPv4OrIPv6)) {
    const std::uint64_t flags = cursor.entry->flags;
    if (!(flags & InterfaceFlag::Up)) continue;
    if ((flags & InterfaceFlag::Loopback) && !includeLoopback_) continue;
    IPAddress address;
    if (!InterfaceEntry::TryGetAddress(cursor, address)) continue;
    addresses.push_back({address, cursor.entry->Name().ToStdString()});
    IPAddress broadcast;
    if (InterfaceEntry::TryGetBroadcastAddress(cursor, broadcast)) broadcasts.push_back(broadcast);
  }
  const bool changed = addresses != addresses_ || broadcasts != broadcasts_;
  addresses_ = std::move(addresses);
  broadcasts_ = std::move(broadcasts);
  return changed;
}

LocalAddressList& TheLocalAddressList() {
  static LocalAddressList list;
  return list;
}
