// The process-wide question "has the agent been asked to stop?". The control manager installs
// its answer at start-up; until then (and in programs without one) the answer is no. Any
// thread may ask.
#pragma once

using StopQuery = bool (*)();

// Null restores the default answer.
void InstallStopQuery(StopQuery query);
bool AgentStopRequested();
