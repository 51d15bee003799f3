// The service loop's action phase: the action manager's work step with the agent's evaluation
// context and the action share of the current resource mode's work time.
#pragma once

struct ServiceRunState;

void RunActionPhase(ServiceRunState& state);
