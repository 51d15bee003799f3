// The "cidr subnet" relevance type over Subnet: a network read from "address/prefix" text with
// its host bits cleared, and its comparisons: equality, and whether it contains an address or
// another subnet. The tests reach the comparisons through this header.
#pragma once

#include "data/net/subnet.h"

namespace CidrSubnet {

// Family, the sixteen address bytes, zone and prefix length; the mask follows from them.
bool Equals(const Subnet& a, const Subnet& b);
// The highest address of the subnet: every host bit set, the zone kept.
IPAddress Last(const Subnet& subnet);
// Whether the address lies in the subnet; zones are ignored and an address of the other
// family (an IPv4-mapped IPv6 address too) never does.
bool ContainsAddress(const Subnet& subnet, const IPAddress& address);
// Whether `inner`'s range lies in `outer`'s; when both start at the same address, `outer`'s
// prefix is not the longer one. Zones order subnets that start at the same bytes.
bool ContainsSubnet(const Subnet& outer, const Subnet& inner);

}  // namespace CidrSubnet
