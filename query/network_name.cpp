// gethostname, then the reentrant IPv4 resolver call for its official name.
#include "query/network_name.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/net/host_resolver.h"

bool ResolvedHostName(char** name, void* (*allocate)(std::size_t size)) {
  if (!name || !allocate) return false;
  char host[1024] = {};
  if (::gethostname(host, 1023) != 0 || host[0] == '\0') return false;
  hostent entry{};
  std::vector<char> buffer;
  const hostent* found = GetHostByNameReentrant(host, entry, buffer);
  if (!found || !found->h_name) return false;
  const std::size_t length = std::strlen(found->h_name);
  auto* copy = static_cast<char*>(allocate(length + 1));
  if (!copy) return false;
  std::memcpy(copy, found->h_name, length + 1);
  *name = copy;
  return true;
}
