// ClientCloudContext: the agent's cloud facet. It asks the instance metadata services of
// Amazon Web Services (IMDSv2 with a token, or IMDSv1), Microsoft Azure and Google Cloud in
// turn for the metadata document, and keeps nothing between calls. The AWS token lives only in
// memory: its answer goes into an anonymous memory file, never into a file in /var/tmp.
#pragma once

#include <cstdint>
#include <string>

#include "http/client/header_handler.h"
#include "inspectors/general/inspector_cloud_context.h"

// The metadata requests carry only their provider's header, no User-Agent line.
class CloudHeaderHandler : public HeaderHandler {
 public:
  enum Kind : std::int32_t { None = 0, Azure = 1, Google = 2 };
  explicit CloudHeaderHandler(Kind kind) : HeaderHandler(UText()), kind(kind) {}
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;
  Kind kind;
};

class AWSHeaderHandler : public CloudHeaderHandler {
 public:
  AWSHeaderHandler() : CloudHeaderHandler(None) {}
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;
  std::uint16_t tokenLifetime = 0;  // seconds; 0: no lifetime line
  std::string token;                // empty: no token line
};

// The hosts the services are reached at.
inline constexpr const char* kAWSTokenUrl = "http://169.254.169.254/latest/api/token";
inline constexpr const char* kAWSDocumentUrl = "http://169.254.169.254/latest/dynamic/instance-identity/document";
inline constexpr const char* kGoogleMetadataUrl = "http://metadata.google.internal/computeMetadata/v1/instance/?recursive=true";

class ClientCloudContext : public InspectorCloudContext {
 public:
  // The control manager's cloud-refresh flag.
  bool NeedsRefresh() override;
  // Never fails: a provider that does not answer is not this one; {5, "{}"} when none did.
  CloudMetadata GetInstanceMetadata(int provider) override;

  bool FetchAzureMetadata(std::string& text);
  bool FetchGoogleMetadata(std::string& text);
  bool FetchAWSMetadata(std::string& text);
  // "{}" unless the transfer succeeded.
  static std::string FetchMetadataDocument(UText url, HeaderHandler& handler, bool& succeeded);
};
