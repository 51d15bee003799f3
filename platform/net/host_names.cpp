// Loopback and own-host name tests; the own name comes from the C library in the local
// 8-bit encoding and is compared as UTF-8.
#include "platform/net/host_names.h"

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
