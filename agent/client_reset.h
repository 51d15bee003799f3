// The client reset: the agent forgets its registration-bound state (sites, operator and
// custom-site subscriptions, groups, roles, report numbering, and at start-up its relay
// choice) and starts again from the action-site masthead, as a fresh install would, keeping
// its settings file and its storage folder.
#pragma once

class ClientMeasureLogger;
struct ServiceRunState;

// False when the action site could not be rebuilt (the callers stop with 3 or 6).
bool ResetClient(ClientMeasureLogger* measureLogger, ServiceRunState& state);
