// What the command-line actions know of the agent daemon: whether one runs (the process that
// holds the single-instance lock), stopping it (through the service manager when its service
// is online, else SIGTERM, then SIGKILL) and starting it again (svcadm, the init script or
// systemctl, each through TVK_ROOT). The daemon does not use them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

// The running agent's process id, 0 when none runs, -1 when that cannot be told.
long FindOtherAgentProcess();
// False only when it cannot be told; `running` when an agent runs.
bool IsAnotherAgentRunning(bool& running);
// True when no agent runs afterwards (or its online service instance reached "disabled");
// false when it cannot be signalled (EPERM), survives, or its service is not disabled in time.
bool StopAgentService();
// Replaces the process with a start command; returns 0 only when none could be run, with
// `tried` (when given) naming each command and why it could not ("path: reason; ..."). A
// command that failed is tried once more after the retry pause, unless it is not there at all.
int StartAgentService(std::string* tried = nullptr);

// The pause between the stop's polls (2 s, for the service manager and the signals) and after
// a start command that failed (30 s); tests shorten them.
void SetServiceControlPauses(std::chrono::milliseconds poll, std::chrono::milliseconds retry);
