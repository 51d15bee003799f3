// Recognising names of the local host: the loopback names and the computer's own name.
#pragma once

#include "platform/text_range.h"

// "localhost".
const char* LocalHostName();

namespace HostAddress {
// "localhost", "127.0.0.1" or "::1", ignoring ASCII case.
bool IsLoopbackName(UText text);
}  // namespace HostAddress

namespace HostName {
// "localhost" ignoring case, or, when asked, the computer's own host name ignoring case.
bool IsLocalHostName(UText text, bool alsoOwnName);
}  // namespace HostName
