// The wake-on-LAN facet of the evaluation context: the network adapter through which the agent
// last registered (its subnet, hardware address and address). Each operation fills its output
// and answers true, or answers false when the agent has no usable adapter information.
#pragma once

#include "data/net/subnet.h"
#include "data/numerals/fixed_capacity_text.h"
#include "platform/net/ip_address.h"

// Six bytes as two lower-case hexadecimal digits each, joined by "-".
using MacAddressText = FixedCapacityText<17>;

class WakeOnLanContext {
 public:
  virtual ~WakeOnLanContext() = default;
  // As FormatCidrText writes it in the compressed layout without zone.
  virtual bool GetRegistrationSubnetText(CidrText& text) = 0;
  virtual bool GetRegistrationMacAddress(MacAddressText& text) = 0;
  virtual bool GetRegistrationAddress(IPAddress& address) = 0;
  virtual bool GetRegistrationSubnet(Subnet& subnet) = 0;
};
