// The query tools' answer to the network facet's DNS-name request: the host name as the name
// service knows it.
#pragma once

#include <cstddef>

// The official name that the resolver gives for gethostname's name, copied NUL-terminated into
// storage from `allocate`; false when an argument is missing or the name cannot be read or
// resolved.
bool ResolvedHostName(char** name, void* (*allocate)(std::size_t size));
