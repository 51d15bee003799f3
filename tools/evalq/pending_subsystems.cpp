// The placeholders of the start-up steps whose subsystems come later; see the header.
#include "tools/evalq/pending_subsystems.h"

namespace PendingSubsystems {

bool InitializeCryptoModule(const FileLocation&, LineCallback, unsigned) { return true; }

void ReadMastheadEncodingNames(const FileLocation&, std::string& report, std::string& content) {
  report.clear();
  content.clear();
}

void LoadStoredSiteData() {}

void InitializeAppUsageSummary(const FileLocation&) {}

void RefreshAppUsageSummary() {}

}  // namespace PendingSubsystems
