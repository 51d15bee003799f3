// The start-up seams of the query tool; see the header.
#include "tools/evalq/pending_subsystems.h"

namespace PendingSubsystems {

void LoadStoredSiteData() {}

}  // namespace PendingSubsystems
