#include "agent/peer_sharing_setup.h"

#include "actions/downloads/download_manager.h"
#include "agent/core/power_save.h"
#include "agent/peers/ombrel.h"
#include "agent/registration/ombrel_hooks.h"
#include "agent/registration/relay_selection.h"

void InstallPeerSharingHooks() {
  OmbrelHooks& hooks = Ombrel::Hooks();
  hooks.hostsRelayService = [] {
    bool isRoot = false, hasLocalRelay = false, hasPontrel = false;
    HasPontrelService(isRoot, hasLocalRelay, hasPontrel);
    return isRoot || hasLocalRelay || hasPontrel;
  };
  hooks.downloadFolder = [] { return ClientDownloadManager::Instance().DownloadFolder(); };
  hooks.peerCacheFolder = [] { return ClientDownloadManager::Instance().PeerCacheFolder(); };
  // The main thread's pause between group messages counts as yield time of its budget.
  hooks.cpuBudgetWait = [](std::uint32_t milliseconds) { AgentCpuBudget::Instance().Sleep(milliseconds); };
  InstallOmbrelHooks();
}
