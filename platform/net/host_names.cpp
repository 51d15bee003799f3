// Loopback and own-host name tests; the own name comes from the C library in the local
// 8-bit encoding and is compared as UTF-8.
#include "platform/net/host_names.h"

#include <netdb.h>
#include <unistd.h>

#include <string>

#include "platform/local_text.h"

const char* LocalHostName() { return "localhost"; }

bool HostAddress::IsLoopbackName(UText text) {
  return UTextEqualsIgnoringCase(text, "localhost") || UTextEqualsIgnoringCase(text, "127.0.0.1") ||
         UTextEqualsIgnoringCase(text, "::1");
}

bool HostName::IsLocalHostName(UText text, bool alsoOwnName) {
  if (UTextEqualsIgnoringCase(text, LocalHostName())) return true;
  if (!alsoOwnName) return false;
  char name[513] = {};
  if (gethostname(name, sizeof name - 1) != 0) return false;
  std::string own = LocalText::Local8BitToUTF8(UText(name));
  return !own.empty() && UTextEqualsIgnoringCase(text, UText(own));
}

bool HostName::ResolvedOwnName(std::string& name) {
  char own[1024] = {};
  if (gethostname(own, sizeof own - 1) != 0 || own[0] == '\0') return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(own, nullptr, &hints, &found) != 0) return false;
  const bool named = found && found->ai_canonname && found->ai_canonname[0] != '\0';
  if (named) name = found->ai_canonname;
  freeaddrinfo(found);
  return named;
}
