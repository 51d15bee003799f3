// HostEntries: what relay selection does to its whole list of host entries: starting the
// distances over, marking the relays on the local subnet, and dropping relays by address.
#pragma once

#include <vector>

#include "platform/net/host_entry.h"
#include "platform/net/ip_address.h"

namespace HostEntries {

// Every entry gets distance 0 to 255.
void ResetDistances(std::vector<HostEntry>& entries);
// Only when `address`, `mask` and an entry's address are all IPv4: an entry on the same subnet
// gets distance 0 to 0; one elsewhere at distance low 0 and distance high above 1 gets distance
// low 1 with `address` as its first gateway.
void ApplyLocalSubnet(std::vector<HostEntry>& entries, const IPAddress& address, const IPAddress& mask);
// Removes, keeping the order of the rest, every entry whose address has the family, the
// sixteen bytes and the zone of one of `addresses` (no unmapping of IPv4-mapped forms).
void RemoveAddresses(std::vector<HostEntry>& entries, const std::vector<IPAddress>& addresses);

}  // namespace HostEntries
