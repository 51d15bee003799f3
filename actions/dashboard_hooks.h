// The action manager's two calls into the dashboards of the UI session: answering a page
// request of a UI client, and the relevance blocks embedded in an offer's description. The UI
// session sets the hooks once at start-up (main thread); until then no page is evaluated and
// a text passes unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

class SlotCensus;

struct DashboardHooks {
  // Evaluates the page that `href` names (for the tab `tabId`) and answers the client
  // `clientId`; its failures reach the caller. Null: nothing is evaluated.
  void (*evaluateDashboardPages)(UText href, UText tabId, std::uint32_t clientId) = nullptr;
  // The text with its relevance blocks replaced by their answers. Null: the text unchanged.
  std::string (*preprocessDashboardRelevance)(UText text) = nullptr;
};
DashboardHooks& TheDashboardHooks();
// The table's members, each by name with whether it is filled.
void CensusOfDashboardHooks(SlotCensus& census);

void EvaluateDashboardPages(UText href, UText tabId, std::uint32_t clientId);
std::string PreprocessDashboardRelevance(UText text);
