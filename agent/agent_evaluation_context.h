// The agent's one evaluation context over its life: the agent's inspector context and the
// ClientEvaluationContext over it, made at start-up when first asked for, given the power
// history once the sites are up, and taken down by Uninitialize. The power-history tracker
// itself is main's; the service loop initialises it, folds its events in each pass and
// flushes them at shutdown. Main thread only.
#pragma once

#include <cstdint>

#include "agent/context/power_history.h"

class ClientEvaluationContext;
class EvaluationContextPort;
class InspectorContext;

namespace AgentEvaluationContext {

// Made on the first call: from then on the content list, registration and the action commands
// evaluate in it.
ClientEvaluationContext& Take();
// The agent's inspector context; null before Take and after Destroy.
InspectorContext* Inspector();
// The tracker reaches the context's power-history facet, the setting notices and the action
// manager; the completion-dialog values reach the action manager.
void Prepare(PowerHistory& store, std::uint32_t completionDialogTimeoutSeconds, bool suppressCompletionDialog);
// Nothing evaluates in it afterwards; Take makes a new one.
void Destroy();
// The context as the evaluation manager sees it: a store handed through it reaches the
// power-history facet at once, or when Take makes the context. Destroy forgets it.
EvaluationContextPort& ManagerPort();

}  // namespace AgentEvaluationContext

// The relevance the agent checks before anything of the common folder is used: true while no
// sibling reporting service is installed and the folder holds a file that others may write.
// Only then are the identity files' modes made owner-only again.
void CheckCommonFolderIdentityRecords(ClientEvaluationContext& context);

// What main's tracker reads of the agent: the wall clock, the apparent server time, the console
// user's session and the client log.
PowerHistory::Sources AgentPowerHistorySources();
// The tracker the context was prepared with, or null.
PowerHistory* AgentPowerHistory();
// The service loop's power-history step: the first call for a tracker initialises it from the
// power-history settings, every call folds its queued events in.
void RunPowerHistoryStep(PowerHistory& store);
// At shutdown: the agent's stop is posted and the queue folded in once more.
void FlushPowerHistory(PowerHistory& store);
