// The two IPv6 interface sources: getifaddrs for the running host, and a fixture file.
#include "platform/net/ipv6_interfaces.h"

#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>

#include <string>

#include "platform/files/computer_files.h"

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
  std::string text;
  if (!ComputerFiles::ReadAll(FileLocation::FromNativePath(path_.c_str()), text)) return -1;
  int count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (text.find_first_not_of(" \t\r", at) < end) ++count;
    at = end + 1;
  }
  return count;
}
