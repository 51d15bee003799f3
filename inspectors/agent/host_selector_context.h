// The host-selector facet of the evaluation context: the server that relay selection has
// currently chosen, with what the server list and the network probe found about it. Only the
// agent's host supplies it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/ip_address.h"

// One candidate server of relay selection.
struct HostEntry {
  static constexpr std::size_t GatewayCapacity = 20;

  // Empty while no server is selected.
  std::string name;
  IPAddress address;
  std::uint16_t port = 0;
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  // The farthest hop at which a router answered "time exceeded" (and the number of gateway
  // entries in use); 255 after "host unreachable".
  std::uint8_t lowerHopBound = 0;
  // The nearest hop at which the server answered; 255 until it does.
  std::uint8_t upperHopBound = 255;
  // The equally ranked candidates this one was drawn from, and the sum of their weights.
  std::uint32_t competitionSize = 0;
  std::uint32_t competitionWeight = 0;
  // Entry k: the router that answered at hop k + 1, all zero when none did.
  IPAddress gateways[GatewayCapacity];
};

class HostSelectorInspectorContext {
 public:
  virtual ~HostSelectorInspectorContext() = default;
  // The entry of the current server; it lives for the whole run.
  virtual const HostEntry& CurrentHostEntry() = 0;
};
