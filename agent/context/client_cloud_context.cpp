// Cloud instance metadata: each provider's request, the AWS token exchange, and the order in
// which the providers are tried.
#include "agent/context/client_cloud_context.h"

#include "agent/core/control_manager.h"
#include "http/client/fetch_with_stop.h"
#include "http/client/request_paths.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/anonymous_file.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"

namespace {

constexpr std::uint32_t kAzureUrlOption = 44;
constexpr std::uint32_t kIMDSConfigOption = 109;
constexpr std::uint64_t kTokenTimeout = 60000000;
// A metadata document takes a few KiB.
constexpr std::uint64_t kMostMetadataBytes = 1024 * 1024;

bool CloudStopRequested() { return ControlManager::Instance().IsStopping(); }

std::uint8_t StopCheck(int) { return CloudStopRequested() ? 1 : 0; }

bool FetchAWSDocument(const std::string& token, std::string& text) {
  AWSHeaderHandler handler;
  handler.token = token;
  bool succeeded = false;
  text = ClientCloudContext::FetchMetadataDocument(UText(kAWSDocumentUrl), handler, succeeded);
  return succeeded;
}

// The IMDSv2 token, or empty.
std::string RequestAWSToken() {
  AnonymousFile response("cloud-token");
  if (!response.IsOpen()) return std::string();
  AWSHeaderHandler handler;
  handler.tokenLifetime = 3;
  handler.bodyLimit = kMostMetadataBytes;
  HttpConnectionSettings connection;
  std::uint32_t status = 0;
  GetStopAdapter stop(StopCheck);
  try {
    HttpPutFile(UText(kAWSTokenUrl), connection, FileLocation(), response.Location(), handler, status, kTokenTimeout,
                {}, &stop);
  } catch (const DebuggableException&) {
    return std::string();
  }
  if (status != 200 && status != 201) return std::string();
  return response.Text();
}

}  // namespace

void CloudHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  if (kind == Azure) request << UText("Metadata:true\r\n");
  if (kind == Google) request << UText("Metadata-Flavor: Google\r\n");
}

void AWSHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  CloudHeaderHandler::WriteRequestHeaders(request);
  if (tokenLifetime != 0)
    request << UText("X-aws-ec2-metadata-token-ttl-seconds: ") << UText(std::to_string(tokenLifetime)) << UText("\r\n");
  if (!token.empty()) request << UText("X-aws-ec2-metadata-token: ") << UText(token) << UText("\r\n");
}

bool ClientCloudContext::NeedsRefresh() { return ControlManager::Instance().cloudRefresh.load(); }

std::string ClientCloudContext::FetchMetadataDocument(UText url, HeaderHandler& handler, bool& succeeded) {
  const FileLocation answer = StoredInventory::LocationOf(StoredRow::CloudAnswer);
  std::string text;
  succeeded = false;
  try {
    HttpConnectionSettings connection;
    std::uint32_t status = 0;
    // Whatever answers at the metadata address is read only up to what a metadata document takes.
    handler.bodyLimit = kMostMetadataBytes;
    const std::int32_t code = HttpGetFile(url, connection, answer, handler, status, {}, StopCheck);
    // An error status means the service is not there.
    succeeded = code == 0 && status >= 200 && status < 300;
    text = StoredDoor::ReadWhole(StoredRow::CloudAnswer, answer, kMostMetadataBytes).value_or(std::string());
    StoredDoor::Remove(StoredRow::CloudAnswer, answer);
  } catch (const DebuggableException&) {
    // A provider that cannot be asked is not this one.
  }
  return succeeded ? text : std::string("{}");
}

bool ClientCloudContext::FetchAzureMetadata(std::string& text) {
  CloudHeaderHandler handler(CloudHeaderHandler::Azure);
  bool succeeded = false;
  text = FetchMetadataDocument(UText(GetStringClientOption(kAzureUrlOption)), handler, succeeded);
  return succeeded;
}

bool ClientCloudContext::FetchGoogleMetadata(std::string& text) {
  CloudHeaderHandler handler(CloudHeaderHandler::Google);
  bool succeeded = false;
  text = FetchMetadataDocument(UText(kGoogleMetadataUrl), handler, succeeded);
  return succeeded;
}

bool ClientCloudContext::FetchAWSMetadata(std::string& text) {
  const std::uint32_t config = GetUIntClientOption(kIMDSConfigOption);
  if (config == 1) {
    EmitDebugMessage(UText("Using IMDSv1"));
    return FetchAWSDocument(std::string(), text);
  }
  EmitDebugMessage(UText("Using IMDSv2"));
  const std::string token = RequestAWSToken();
  if (!token.empty()) {
    if (FetchAWSDocument(token, text)) return true;
    if (config == 2) {
      EmitDebugMessage(UText("Failed IMDSv2 request; fallback to IMDSv1 is disabled."));
      return false;
    }
  } else if (config == 2) {
    EmitDebugMessage(UText("Unable to get IMDSv2 token; fallback to IMDSv1 is disabled."));
    return false;
  }
  EmitDebugMessage(UText("Falling back to IMDSv1"));
  return FetchAWSDocument(std::string(), text);
}

CloudMetadata ClientCloudContext::GetInstanceMetadata(int provider) {
  CloudMetadata result;
  const auto fetch = [this](int which, std::string& text) {
    switch (which) {
      case 0: return FetchAWSMetadata(text);
      case 1: return FetchAzureMetadata(text);
      default: return FetchGoogleMetadata(text);
    }
  };
  if (provider == 3 || provider > 4 || provider < 0) {
    result.provider = provider;
  } else {
    std::string text;
    bool found = provider != 4 && fetch(provider, text);
    if (found) {
      result = {provider, text};
    } else {
      for (int which = 0; which < 3 && !found; ++which) {
        if (which == provider) continue;
        if (fetch(which, text)) {
          result = {which, text};
          found = true;
        }
      }
      if (!found) result = {static_cast<int>(CloudProvider::None), "{}"};
    }
  }
  ControlManager::Instance().cloudRefresh = false;
  return result;
}
