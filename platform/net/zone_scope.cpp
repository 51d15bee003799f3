// Zone texts of literal IPv6 hosts read as decimal scope identifiers, with the rules of the
// strict decimal numeral parser (digits only, at least one, within 32 bits).
#include "platform/net/zone_scope.h"

#include "platform/ascii.h"
#include "platform/exceptions/numeral_failures.h"

std::uint32_t ScopeIdentifierFromZone(UText zone) {
  if (zone.IsEmpty()) throw NotANumeral();
  std::uint64_t value = 0;
  for (const char* p = zone.begin; p < zone.end; ++p) {
    if (!DigitSet().Contains(*p)) throw NotANumeral();
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 0xFFFFFFFFu) throw NumeralTooLarge();
  }
  return static_cast<std::uint32_t>(value);
}
