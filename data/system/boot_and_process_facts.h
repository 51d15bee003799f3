// The boot time and the few facts about one process that the agent asks for by process id:
// its executable's name and owners, and its executable's path. They read the system's
// process facts, or the facts given (a fixture tree in tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sys/process_facts.h"

// Seconds since 1970 at which the system booted; 0 when no source tells.
std::int32_t GetSystemBootTime(const ProcessFacts& facts = SystemProcessFacts());

// Sets the three outputs to -1, then to the process's parent id, user id and effective user
// id when its record can be read; stores the executable's name, zero-terminated, and answers
// true when the name is not empty and shorter than `capacity`.
bool ReadProcessPsinfo(std::int64_t pid, char* name, std::size_t capacity, std::int64_t& parentPid,
                       std::int64_t& uid, std::int64_t& effectiveUid,
                       const ProcessFacts& facts = SystemProcessFacts());

// Stores the absolute path of the process's executable, zero-terminated, and answers true;
// false, with the buffer untouched, when it is unknown or not shorter than `capacity`.
bool GetProcessExecutablePath(std::int64_t pid, char* path, std::size_t capacity,
                              const ProcessFacts& facts = SystemProcessFacts());

// Whether the agent can read its own executable's path; worked out once, then kept.
bool ProcessExecutablePathsAvailable();
