// The evaluation-manager facet of the agent's evaluation context: the cycle figures and the
// activity totals of the evaluation manager, the time of the last command and of the last
// accepted report, and the longest traces of the usage profiler's current cycle. Main thread
// only, as the manager is.
#pragma once

#include "inspectors/agent/evaluation_manager_context.h"

void FillEvaluationManagerFacet(InspectorEvaluationManagerContext& facet);
