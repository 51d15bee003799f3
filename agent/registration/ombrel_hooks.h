// Peer sharing's part in registration: the interface Ombrel talks on follows the agent's end
// of each registration connection, and the listener configuration tells Ombrel whether the
// UDP listener serves it.
#pragma once

// Fills the registration's interface-selection hook, the listener's Ombrel flag and the control
// manager's download command (start-up, main thread).
void InstallOmbrelHooks();
