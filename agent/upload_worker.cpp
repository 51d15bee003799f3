#include "agent/upload_worker.h"

#include <memory>

#include "agent/agent_records.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "agent/registration/relay_routes.h"
#include "crypto/client/client_authentication.h"
#include "http/client/upload_manager.h"
#include "http/client/upload_settings.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_paths.h"
#include "platform/files/storage_locations.h"
#include "platform/files/temp_names.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

constexpr unsigned kResumeWaits = 30;

struct UploadWorker {
  // The log outlives the manager: the worker thread writes to it until the manager is gone.
  ClientUploadManagerLog log{TheUIMessageQueue()};
  std::unique_ptr<UploadManager> manager;
};

UploadWorker& TheWorker() {
  static UploadWorker worker;
  return worker;
}

// The archives wait in the same folder, so it stays the agent's alone.
FileLocation UploadBufferFolder() {
  const FileLocation fallback(StorageLocations::NamedFolder(), UText("Upload"));
  const FileLocation folder = GetSettingLocation(ClientSettingsSection(), UText("_TVKClient_UploadManager_BufferDirectory"),
                                                 fallback, false);
  if (!ShowsFolder(folder)) CreateDirectory(folder, 0700, DefaultFileRetryLog());
  return folder;
}

// Relay traffic's proxy and the client's certificate, for the posts to the current relay.
HttpConnectionSettings UploadConnection() {
  ProxySettings::Refresh();
  HttpConnectionSettings settings = MakeClientHttpConnectionSettings(false);
  settings.certificates = GetClientAuthenticationMaterial();
  return settings;
}

// The relay the posts go to, with its connection taken afresh: the manager was paused because
// the relay, the proxy or the client's certificate may have changed.
void GiveRelay(UploadManager& manager) {
  manager.SetBaseUrl(UText(ClientSettings::BuildControlServerUrl().Text()));
  manager.SetConnectionSettings(UploadConnection());
}

}  // namespace

void StartUploadManager() {
  UploadWorker& worker = TheWorker();
  if (worker.manager) return;
  const FileLocation chunk = UniqueFileIn(UploadBufferFolder(), UText("upl"));
  worker.manager = std::make_unique<UploadManager>(worker.log, true, chunk);
  UploadManager* manager = worker.manager.get();
  ConfigureUploadManager(manager);
}

void ConfigurePausedUploadManager() {
  UploadManager* manager = AgentUploadManager();
  if (!manager || !ServerNewerThanVersion4_1_3_3()) return;
  GiveRelay(*manager);
  manager->RequestResume(kResumeWaits);
}

void ResumeUploadManagerWhenPaused() {
  UploadManager* manager = AgentUploadManager();
  if (!manager || !manager->IsPaused() || !ServerNewerThanVersion4_1_3_3()) return;
  GiveRelay(*manager);
  ConfigureUploadManager(manager);
  manager->RequestResume(kResumeWaits);
}

void PauseUploadManager(unsigned waits) {
  UploadManager* manager = AgentUploadManager();
  if (manager && !manager->IsPaused()) manager->RequestPause(waits);
}

void StopUploadManager() {
  std::unique_ptr<UploadManager> manager = std::move(TheWorker().manager);
  manager.reset();
}

UploadManager* AgentUploadManager() { return TheWorker().manager.get(); }
