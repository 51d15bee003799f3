// The service loop's action phase: the action manager's work step with the agent's evaluation
// context and the action share of the current resource mode's work time.
#pragma once

struct ServiceRunState;
class MeasureLogger;

// `measureLog` hears the report that goes before a restart's shutdown command.
void RunActionPhase(ServiceRunState& state, MeasureLogger* measureLog);
// The restart hooks the action phase answers: start-up installs them once.
void InstallActionPhaseHooks();

// The start-up's action steps: the action that was running when the agent stopped is ended
// once, then the restart result, the download area and the action history are checked.
void ResumeActionsAtStartup();
