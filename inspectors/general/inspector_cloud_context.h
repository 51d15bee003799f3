// The cloud facet of the evaluation context: which public cloud runs the computer, with the
// instance metadata document its provider's service gives. The agent implements it.
#pragma once

#include <string>

// Provider codes: 0 Amazon Web Services, 1 Microsoft Azure, 2 Google Cloud, 3 no fetch,
// 4 try all, 5 none answered (a result only).
enum class CloudProvider : int { AWS = 0, Azure = 1, Google = 2, NoFetch = 3, Any = 4, None = 5 };

struct CloudMetadata {
  int provider = static_cast<int>(CloudProvider::None);
  std::string text = "{}";  // the document as received; "{}" when there is none
};

class InspectorCloudContext {
 public:
  virtual ~InspectorCloudContext() = default;
  virtual bool NeedsRefresh() = 0;
  virtual CloudMetadata GetInstanceMetadata(int provider) = 0;
};
