// The agent's CPU budget as the site code sees it: a check called between steps of long site
// work and from inside long site-database statements. The agent core installs its budget's
// check; until then (and in the query tools) the check lets everything through. A check that
// throws asks the caller to abandon the work.
#pragma once

namespace ClientCpuBudget {

using CheckFunction = void (*)();
// Null restores the check that does nothing.
void Install(CheckFunction check);
void Check();

}  // namespace ClientCpuBudget
