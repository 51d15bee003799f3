// The content items as the evaluation manager's restarts change them: the process's content
// list. Main thread only.
#pragma once

#include "agent/core/evaluation_manager.h"

// The process's port, made once.
ContentItemPort& AgentContentItems();
