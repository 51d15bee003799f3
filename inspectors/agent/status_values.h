// The values that the symbolic-link and file-status families read out of a status record:
// times from whole seconds, and the names of owners and groups.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Whole seconds since 1970 as a "time" (microseconds); NoSuchObject beyond its range.
std::int64_t TimeOfSeconds(std::int64_t seconds);

// The group database's name for the id, converted from the local encoding to UTF-8;
// NoSuchObject for every failure of the lookup.
std::string GroupNameForGid(gid_t gid);
