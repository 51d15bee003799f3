// The two IPv6 interface sources: getifaddrs for the running host, and a fixture file.
#include "platform/net/ipv6_interfaces.h"

#include <ifaddrs.h>
#include <sys/socket.h>

#include <fstream>

int SystemIPv6Interfaces::CountIPv6Interfaces() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -1;
  int count = 0;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
    if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET6) ++count;
  freeifaddrs(list);
  return count;
}

int FixtureIPv6Interfaces::CountIPv6Interfaces() const {
  std::ifstream file(path_);
  if (!file) return -1;
  int count = 0;
  for (std::string line; std::getline(file, line);)
    if (line.find_first_not_of(" \t\r") != std::string::npos) ++count;
  return count;
}
