// What the action inspectors read of an action: one ActionSnapshot filled from the action's
// content item, its notation and those of its sub-actions, the pending-download list and the
// running action; the three look-ups of the evaluation context's action facet that fill it;
// and the walk over the sub-actions of a group. Main thread only.
#pragma once

#include <cstdint>

#include "inspectors/agent/action_context.h"
#include "inspectors/agent/action_snapshot.h"

struct NotationRecord;
class AdviceItem;
class NotationHandle;

// Classifies the item's content once into the content kind bits of its notation: new-style
// analysis 0x40 (and item flag 2), analysis template 0x80, old-style analysis 0x08, action 0x10.
// A content that cannot be read or classified sets nothing and is tried again next time.
void FillActionContent(AdviceItem& item, NotationHandle& handle);

namespace MessageItemTable {
// The index of the n-th (from 0) sub-action of the group led by the item at `leader`; the
// item count when there is none.
std::uint32_t NextValid(std::uint32_t leader, std::uint32_t n);
}  // namespace MessageItemTable

// The common filling of a record from the notation of the item at `index`.
void FillActionStateRecord(ActionSnapshot& record, const NotationRecord& notation, std::uint32_t index);

// The facet's three look-ups; each returns false when there is no such action or its
// notation cannot be read.
bool ActiveActionStateCallback(InspectorActionContext& facet, ActionSnapshot& record);
bool CurrentActionStateCallback(InspectorActionContext& facet, ActionSnapshot& record);
bool ActionStateByIdCallback(InspectorActionContext& facet, std::uint32_t idHigh, std::uint32_t idLow,
                             ActionSnapshot& record, bool (*mayContinue)());
// A parameter of the running action, else of the action whose state is being evaluated.
bool ActionParameterCallback(UText name, UText& value);

// Puts the three look-ups into the facet the agent's evaluation context builds.
void FillActionFacet(InspectorActionContext& facet);
// Makes the agent's evaluation context (the current one and every later one) answer the action
// inspectors through these look-ups.
void InstallAgentActionFacet();
