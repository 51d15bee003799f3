// Whether any process of a login session is still running: the process commands wait for a
// session's programs to finish before they report the command done.
#pragma once

#include <cstdint>

#include "platform/sys/process_facts.h"

// True when a listed process belongs to `session`; false when none does or the processes
// cannot be listed.
bool SessionHasProcesses(std::int64_t session, const ProcessFacts& facts = SystemProcessFacts());
