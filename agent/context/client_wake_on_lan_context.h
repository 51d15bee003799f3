// The agent's wake-on-LAN facet of the evaluation context: the adapter through which the agent
// last registered, as the registration answer described it (kept with the listen port). Each
// call parses the kept text afresh; nothing is cached here.
#pragma once

#include "inspectors/agent/wake_on_lan_context.h"

class ClientWakeOnLanContext : public WakeOnLanContext {
 public:
  // False, the output untouched, before the first registration or for text that is no
  // adapter information.
  bool GetRegistrationSubnetText(CidrText& text) override;
  bool GetRegistrationMacAddress(MacAddressText& text) override;
  bool GetRegistrationAddress(IPAddress& address) override;
  bool GetRegistrationSubnet(Subnet& subnet) override;
};
