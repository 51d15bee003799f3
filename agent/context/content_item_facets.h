// What the agent's evaluation context tells of its content items: the tarnel facet over the
// content list (the items of a site, their relevance and header lines) and the site facet's
// group-membership lookup, which finds the content item of a server-based group in a site.
// The content list is the background evaluation's; main thread only.
#pragma once

#include <cstdint>

#include "inspectors/agent/site_context.h"
#include "inspectors/agent/tarnel_context.h"

// Every entry but CurrentAnalysis, which the property evaluation of the reports fills.
void FillContentItemFacet(InspectorTarnelContext& facet);

// The content item `group` of the site whose URL is `url`, among the evaluated leaf items the
// action manager has taken: its relevance as membership. Looked up where it was found last,
// then from the evaluation's position backwards and on to the end; `mayContinue` is asked
// every twelve candidates. False when none matches.
bool FindSiteGroupItem(std::int64_t group, UText url, bool (*mayContinue)(), SiteGroup& result);
