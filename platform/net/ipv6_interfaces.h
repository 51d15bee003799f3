// Where the socket system's start-up probe learns how many IPv6 interface addresses the host
// has: the system's interface list, or a fixture file in the layout of /proc/net/if_inet6
// (one address per line) that tests feed.
#pragma once

#include <string>

class IPv6InterfaceSource {
 public:
  virtual ~IPv6InterfaceSource() = default;
  // The number of IPv6 interface addresses, or -1 when the source cannot be read.
  virtual int CountIPv6Interfaces() const = 0;
};

// The host's interfaces, read with getifaddrs.
class SystemIPv6Interfaces : public IPv6InterfaceSource {
 public:
  int CountIPv6Interfaces() const override;
};

// The non-blank lines of a file.
class FixtureIPv6Interfaces : public IPv6InterfaceSource {
 public:
  explicit FixtureIPv6Interfaces(std::string path) : path_(std::move(path)) {}
  int CountIPv6Interfaces() const override;

 private:
  std::string path_;
};
