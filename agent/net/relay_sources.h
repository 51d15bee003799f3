// The addresses of the relay the agent is registered through, as the last listener
// configuration resolved them. Datagrams that only the relay may send (its reachability ping,
// wake-on-LAN forward requests) are taken from these addresses alone. The main thread sets
// them; the listener's thread asks.
#pragma once

#include <mutex>
#include <vector>

#include "platform/net/ip_address.h"

class RelaySources {
 public:
  // IPv4-mapped addresses are kept plain, as the listener gives its senders.
  void Set(std::vector<IPAddress> addresses);
  bool Contains(const IPAddress& sender) const;

 private:
  mutable std::mutex lock_;
  std::vector<IPAddress> addresses_;
};

// The process's one list, empty until the first configuration.
RelaySources& TheRelaySources();
