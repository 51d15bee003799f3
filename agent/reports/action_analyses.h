// The analyses of actions: the one question an action's analysis asks of its state, answered
// into the action's result file ("__{id | 0x80000000}.qtp" when the answer changed), recorded
// in the action history and told to the user interface; and the report's pass over the items.
#pragma once

#include <cstdint>
#include <string>

class AdviceItem;
class InspectorContext;

// "q{id}: action {id} as string & "notexpired=" & "True" & ":relevant=" & "False" & ":"".
std::string ActionAnalysisQuestion(std::uint64_t id, bool expired, bool relevant);

namespace ActionAnalyses {
// The context the questions are answered in; the agent's evaluation context when none is put.
void SetEvaluationContext(InspectorContext* context);
// The analysis of the action at `index`; true when its answer changed.
bool EvaluateActionAnalysis(std::uint32_t index, bool member, bool groupFlag);
}  // namespace ActionAnalyses
