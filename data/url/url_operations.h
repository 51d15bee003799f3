// Small operations on URL texts that the transfer code calls: moving a relay URL from its
// plain HTTP port to the secure port.
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// An "http" URL (any case) with the explicit port `plainPort` rebuilt as "https" on
// `securePort`, its other components unchanged; any other text comes back as it is.
AutoUString<UTF8> RewriteToHttpsPort(UText url, std::uint32_t plainPort, std::uint32_t securePort);
