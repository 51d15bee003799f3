// The scope identifier of an IPv6 zone text: zones of literal addresses must be decimal.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

// NotANumeral for a zone that is not a run of decimal digits (an interface name, say),
// NumeralTooLarge for one beyond 32 bits.
std::uint32_t ScopeIdentifierFromZone(UText zone);
