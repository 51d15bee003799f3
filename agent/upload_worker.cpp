#include "agent/upload_worker.h"

#include <sys/stat.h>

#include <memory>

#include "agent/agent_records.h"
#include "agent/core/client_log.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "agent/registration/relay_routes.h"
#include "http/client/upload_manager.h"
#include "http/client/upload_settings.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/wildcard.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

constexpr unsigned kResumeWaits = 30;

struct UploadWorker {
  // The log outlives the manager: the worker thread writes to it until the manager is gone.
  ClientUploadManagerLog log{TheUIMessageQueue()};
  std::unique_ptr<UploadManager> manager;
  FileLocation folder;  // where its chunk file is
};

UploadWorker& TheWorker() {
  static UploadWorker worker;
  return worker;
}

// The agent's own upload folder goes through its row; one a setting names elsewhere is the
// administrator's choice.
bool IsOwnFolder(const FileLocation& folder) { return StoredDoor::Names(StoredRow::UploadFolder, folder); }

// The archives wait in the same folder, so it stays the agent's alone.
FileLocation UploadBufferFolder() {
  const FileLocation fallback(StorageLocations::NamedFolder(), UText("Upload"));
  const FileLocation folder = GetSettingLocation(ClientSettingsSection(), UText("_TVKClient_UploadManager_BufferDirectory"),
                                                 fallback, false);
  // What stands in its place and is no folder goes aside with its line; the door tells one that
  // cannot be made.
  if (IsOwnFolder(folder))
    StoredDoor::MakeFolder(StoredRow::UploadFolder, folder, 0700);
  else
    ActionPaths::MakePrivateFolder(folder);
  return folder;
}

// The relay the posts go to, with its connection taken afresh: the manager was paused because
// the relay, the proxy or the client's certificate may have changed.
void GiveRelay(UploadManager& manager) {
  manager.SetBaseUrl(UText(ClientSettings::BuildControlServerUrl().Text()));
  manager.SetConnectionSettings(MakeClientRelayConnectionSettings());
}

// A chunk file ("upl" and six characters) and the response posted beside it, at the top of the
// upload folder; the uploads themselves wait in its digest folders.
bool IsChunkFileName(UText name) {
  return Wildcard::Matches(UText("upl??????"), name) || Wildcard::Matches(UText("upl??????_reponse"), name);
}

// Gone already, or the next start tries again.
void RemoveQuietly(const FileLocation& folder, const FileLocation& location) {
  if (IsOwnFolder(folder))
    StoredDoor::Remove(StoredRow::UploadFolder, location);
  else
    ActionPaths::RemoveFile(location);
}

// Called while no manager exists: one agent runs on its storage, so no chunk file there is in
// use then. Each start made one, and a run killed mid-post left its response too.
void RemoveUnusedChunkFiles(const FileLocation& folder) {
  try {
    UnixPlatform::FileLoop loop;
    if (IsOwnFolder(folder))
      StoredDoor::StartListing(StoredRow::UploadFolder, folder, loop, UText("upl*"));
    else
      ActionPaths::StartListing(folder, loop, UText("upl*"));
    for (; loop.HasCurrent(); loop.Advance()) {
      const FileEntry& entry = loop.Current();
      if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) continue;
      if (IsChunkFileName(UText(loop.CurrentName()))) RemoveQuietly(folder, entry.location);
    }
  } catch (...) {
    // An unreadable folder: the start fails making its chunk file there, a stop leaves it be.
  }
}

}  // namespace

void StartUploadManager() {
  UploadWorker& worker = TheWorker();
  if (worker.manager) return;
  const FileLocation folder = UploadBufferFolder();
  RemoveUnusedChunkFiles(folder);
  const FileLocation chunk = IsOwnFolder(folder) ? StoredDoor::UniqueFileIn(StoredRow::UploadFolder, folder, UText("upl"))
                                                 : ActionPaths::UniqueFileIn(folder, UText("upl"));
  worker.folder = folder;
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
  UploadWorker& worker = TheWorker();
  std::unique_ptr<UploadManager> manager = std::move(worker.manager);
  manager.reset();
  // The worker thread has gone with the manager.
  if (!worker.folder.IsEmpty()) RemoveUnusedChunkFiles(worker.folder);
  worker.folder = FileLocation();
}

UploadManager* AgentUploadManager() { return TheWorker().manager.get(); }
