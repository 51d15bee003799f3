#include "agent/https_server_worker.h"

#include <chrono>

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

namespace {

bool ReadOmbrelEnabled() { return ClientSettingBool(UText("_TVKClient_Ombrel_Enabled"), false); }

// The service loop asks on every pass while the server is paused, which it stays with peer
// sharing off: the setting is read again after a change, the scanner's folder looked for once a
// second.
bool ServingMayBeWanted() {
  static SettingsDerivedValue<bool> ombrelEnabled(ReadOmbrelEnabled);
  if (ombrelEnabled.Get()) return true;
  static std::chrono::steady_clock::time_point lookedAt;
  static bool scannerTools = false;
  const auto now = std::chrono::steady_clock::now();
  if (lookedAt == std::chrono::steady_clock::time_point() || now - lookedAt >= std::chrono::seconds(1)) {
    lookedAt = now;
    scannerTools = ScannerToolsLocation().Exists();
  }
  return scannerTools;
}

}  // namespace

void ReconfigureHttpServer(const FileLocation& actionMasthead) {
  if (!ClientHttpServerManager::Exists()) return;
  ClientHttpServerManager& manager = ClientHttpServerManager::Instance();
  if (!manager.IsPaused()) return;
  if (!ServingMayBeWanted()) return;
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
