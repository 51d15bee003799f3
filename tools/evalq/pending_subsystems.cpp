// The start-up seams of the query tool; see the header.
#include "tools/evalq/pending_subsystems.h"

namespace PendingSubsystems {

void ReadMastheadEncodingNames(const FileLocation&, std::string& report, std::string& content) {
  report.clear();
  content.clear();
}

}  // namespace PendingSubsystems
