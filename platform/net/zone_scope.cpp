// Zone texts of literal IPv6 hosts read as decimal scope identifiers.
#include "platform/net/zone_scope.h"

#include "platform/ascii.h"
#include "platform/net/ip_address.h"

std::uint32_t ScopeIdentifierFromZone(UText zone) {
  if (zone.IsEmpty()) throw NotAnIPAddress();
  std::uint64_t value = 0;
  for (const char* p = zone.begin; p < zone.end; ++p) {
    if (!DigitSet().Contains(*p)) throw NotAnIPAddress();
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0xFFFFFFFFu) throw NotAnIPAddress();
  }
  return static_cast<std::uint32_t>(value);
}
