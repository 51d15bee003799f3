// The operations on lists of host entries.
#include "platform/net/host_entries.h"

#include <algorithm>
#include <cstring>

namespace HostEntries {
namespace {

bool SameSubnet(const IPAddress& a, const IPAddress& b, const IPAddress& mask) {
  for (int i = 12; i < 16; ++i)
    if ((a.address[i] ^ b.address[i]) & mask.address[i]) return false;
  return true;
}

bool SameRecord(const IPAddress& a, const IPAddress& b) {
  return a.isIPv6 == b.isIPv6 && std::memcmp(a.address, b.address, sizeof a.address) == 0 &&
         UTextEquals(a.Zone(), b.Zone());
}

}  // namespace

void ResetDistances(std::vector<HostEntry>& entries) {
  for (HostEntry& entry : entries) {
    entry.distanceLow = 0;
    entry.distanceHigh = 255;
  }
}

void ApplyLocalSubnet(std::vector<HostEntry>& entries, const IPAddress& address, const IPAddress& mask) {
  if (address.IsIPv6() || mask.IsIPv6()) return;
  for (HostEntry& entry : entries) {
    if (entry.address.IsIPv6()) continue;
    if (SameSubnet(entry.address, address, mask)) {
      entry.distanceHigh = 0;
      entry.distanceLow = 0;
    } else if (entry.distanceLow == 0 && entry.distanceHigh > 1) {
      entry.distanceLow = 1;
      entry.gateways[0] = address;
    }
  }
}

void RemoveAddresses(std::vector<HostEntry>& entries, const std::vector<IPAddress>& addresses) {
  std::erase_if(entries, [&](const HostEntry& entry) {
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const IPAddress& a) { return SameRecord(entry.address, a); });
  });
}

}  // namespace HostEntries
