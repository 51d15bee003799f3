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
// One old-style analysis (its body holds its questions) at `index`, answered into its own
// result file; the action it belongs to is looked for from `lastActionIndex`.
bool EvaluateOldStyleAnalysis(std::uint32_t index, std::uint32_t lastActionIndex);
// The action of the analysis's site with the id (0, idLow), searched from five items before
// `hint`, then from the start; false when there is none.
bool FindAnalysisAction(std::uint32_t idLow, std::uint32_t hint, std::uint32_t& index);
// One item of an action site: pass 0 the items outside groups with a plain leader, pass 1
// their members; `lastActionIndex` follows the last action seen.
void ProcessRelevanceChange(std::uint32_t index, std::uint32_t pass, std::uint32_t& lastActionIndex);
// One item on its own, in the pass that fits it.
void ProcessRelevanceChange(std::uint32_t index);
// Both passes over every item; returns early at a stop request or a pending restart command.
// A failure of a pass is logged and ends it with a FileIOError.
void RunActionAnalyses(bool resample);
}  // namespace ActionAnalyses
