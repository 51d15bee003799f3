#include "http/client/upload_settings.h"

#include <cstdint>
#include <string>

#include "http/client/upload_manager.h"
#include "settings/client_settings.h"

void ConfigureUploadManager(UploadManager*& manager) {
  if (!manager || !manager->IsPaused()) return;
  std::string parentUrl = kDefaultUploadParentUrl;
  ClientSettings::ReadTextSetting(UText("_TVKClient_UploadManager_ParentURL"), parentUrl);
  manager->SetParentUrl(UText(parentUrl));
  std::uint32_t value = 0;
  ClientSettings::ReadIntSetting(UText("_TVKClient_UploadManager_ChunkSize"), value, 0, UINT32_MAX,
                                 kDefaultUploadChunkSize);
  manager->SetChunkSize(value);
  ClientSettings::ReadIntSetting(UText("_TVKClient_UploadManager_ThrottleKBPS"), value, 0, UINT32_MAX, 0);
  manager->SetThrottleKBPS(value);
  ClientSettings::ReadIntSetting(UText("_TVKClient_UploadManager_CleanupHours"), value, 0, UINT32_MAX,
                                 kDefaultUploadCleanupHours);
  manager->SetCleanupHours(value);
}
