// The relay's addresses for the listener's sender checks.
#include "agent/net/relay_sources.h"

#include <algorithm>

// Set unmaps the new addresses before taking the lock, then replaces the whole list under it, so a
// concurrent Contains sees either the old list or the new one.
void RelaySources::Set(std::vector<IPAddress> addresses) {
  for (IPAddress& address : addresses) IPAddress::UnmapIPv4(address);
  std::lock_guard<std::mutex> hold(lock_);
  addresses_ = std::move(addresses);
}

bool RelaySources::Contains(const IPAddress& sender) const {
  std::lock_guard<std::mutex> hold(lock_);
  return std::find(addresses_.begin(), addresses_.end(), sender) != addresses_.end();
}

RelaySources& TheRelaySources() {
  static RelaySources sources;
  return sources;
}
