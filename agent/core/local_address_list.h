// The computer's own IP addresses as the agent sees them: the addresses of the interfaces
// that are up (loopback ones only when the list is told to include them) and their broadcast
// addresses. Relay selection compares it for changes; the log banner lists it.
#pragma once

#include <string>
#include <vector>

#include "platform/net/ip_address.h"
#include "platform/sys/interface_source.h"

struct LocalAddress {
  IPAddress address;
  std::string interfaceName;

  friend bool operator==(const LocalAddress& a, const LocalAddress& b) {
    return a.address == b.address && a.interfaceName == b.interfaceName;
  }
};

class LocalAddressList {
 public:
  explicit LocalAddressList(bool includeLoopback = false) : includeLoopback_(includeLoopback) {}

  // Enumerates the interfaces again; true when either list changed. An enumeration that
  // fails keeps both lists and answers false.
  bool Refresh();
  bool Refresh(const InterfaceSource& source);

  const std::vector<LocalAddress>& Addresses() const { return addresses_; }
  const std::vector<IPAddress>& BroadcastAddresses() const { return broadcasts_; }

 private:
  bool includeLoopback_;
  std::vector<LocalAddress> addresses_;
  std::vector<IPAddress> broadcasts_;
};

// The agent's list (loopback left out).
LocalAddressList& TheLocalAddressList();
