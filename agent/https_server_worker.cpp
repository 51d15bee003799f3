#include "agent/https_server_worker.h"

#include "settings/settings_roots.h"
#include "agent/registration/relay_selection.h"
#include "http/server/agent/client_http_server_logger.h"
#include "http/server/agent/client_http_server_manager.h"
#include "platform/files/storage_locations.h"

void StartHttpsServerWorker() {
  InstallClientHTTPServerLogger();
  bool isRoot = false, hasLocalRelay = false, hasPontrel = false;
  HasPontrelService(isRoot, hasLocalRelay, hasPontrel);
  ClientHttpServerManager::Start(isRoot || hasLocalRelay || hasPontrel, true);
}

void ReconfigureHttpServer(const FileLocation& actionMasthead) {
  if (!ClientHttpServerManager::Exists()) return;
  ClientHttpServerManager& manager = ClientHttpServerManager::Instance();
  if (!manager.IsPaused()) return;
  if (!ClientSettingBool(UText("_TVKClient_Ombrel_Enabled"), false) && !ScannerToolsLocation().Exists()) return;
  manager.SetLocation(actionMasthead);
  manager.ApplySettings();
  if (manager.IsEnabled()) manager.RequestResume(30);
}

void PauseHttpsServer() {
  if (!ClientHttpServerManager::Exists()) return;
  ClientHttpServerManager& manager = ClientHttpServerManager::Instance();
  if (!manager.IsPaused()) manager.RequestPause(1);
}

void DeleteHttpsServerWorker() {
  if (ClientHttpServerManager::Exists()) delete &ClientHttpServerManager::Instance();
}
