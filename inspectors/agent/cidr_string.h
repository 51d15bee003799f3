// The CIDR text of an address and a network mask ("10.1.0.0/16", "2001:db8::/32"), as text and
// as a relevance string: the client, network and subnet inspectors write their subnets so.
#pragma once

#include "data/net/subnet.h"
#include "platform/net/ip_address.h"

// `address` (ANDed with `mask` when `applyMask` and both have one family) and the count of the
// mask's leading one bits, in the compressed layout without zone. SubnetPrefixLengthTooLarge
// when that count passes the address's width (an IPv4 address with a long IPv6 mask).
CidrText CidrString(const IPAddress& address, const IPAddress& mask, bool applyMask);
// The same, constructed as a string value in the result buffer of an evaluator.
void CidrStringValue(void* result, const IPAddress& address, const IPAddress& mask, bool applyMask);
