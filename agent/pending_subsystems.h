// The calls of the agent's start-up, shutdown and service loop into parts of the agent that
// are not built yet. Each gives the neutral answer the caller relies on while its part is
// missing (nothing done, nothing found, no failure), and goes once that part lands.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

class FileLocation;
class Site;
struct Masthead;
struct ServiceRunState;

namespace Pending {

// Site initialisation's call: the background evaluation's controller is made.
void PrepareContentEvaluation();
// The client reset's calls: the background evaluation stopped and resumed around it.
void StopBackgroundEvaluation();
void ResetBackgroundEvaluation();

// The persistent connection: off.
bool ReopenPersistentListener();
void ConfigurePersistentConnection();
// The background workers (uploads, fast queries) are not made, so nothing is configured or
// stopped.
void StartWorkers();
void ConfigurePausedWorkers();
void DeleteWorkers();
// The action manager at start-up (resumption, restart result, download clean-up, history).
void ResumeLastActiveAction();
void CheckActionsAtStartup();
// The service loop's phases whose parts are not built: no running action, nothing to stop or
// resume around quiet mode, no upload or HTTPS workers to resume, or archives.
bool ActionRunning();
void EnterQuietMode();
void LeaveQuietMode();
void ResumeWorkers();
void RunArchives(ServiceRunState& state);
// The command switch's: the persistent connection.
void MarkPersistentConnectionReachable();
void PersistentConnectionHeartbeat(std::uint32_t value);
// The parts that Uninitialize takes down: the running action, the background evaluation with
// the sites it walks; no content items or site data of their own yet.
void StopActiveAction();
void DestroyBackgroundEvaluation();
void ReleaseContentItems();
void ReleaseSiteData();

}  // namespace Pending
