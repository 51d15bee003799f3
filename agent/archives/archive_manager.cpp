// The archive manager's state, work step, manual request, interval arithmetic, hand-over to
// the upload queue and merge after the upload. The build itself is archive_building.cpp.
#include "agent/archives/archive_manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "crypto/digest_registration.h"
#include "http/client/upload_manager.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/date_time.h"
#include "settings/debug_messages.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "sites/file_list_reading.h"
#include "xml/mime/file_digests.h"

namespace {

constexpr std::int64_t kMinimumSpacing = 60 * 1000000LL;
constexpr std::uint32_t kMinimumInterval = 120;
const char* const kSha256 = "sha256";

struct Area {
  FileLocation archive, last, next, uploadBuffer;
  ArchiveState state = ArchiveState::Idle;
  bool lastArchiveRead = false;
  std::string lastArchive;
  std::int64_t lastRun = 0;
  ArchiveManager::Clock clock = WallClockMicroseconds;
};

Area& TheArea() {
  static Area area;
  return area;
}

FileLocation In(const FileLocation& folder, const char* name) { return FileLocation(folder, UText(name)); }
FileLocation In(const FileLocation& folder, const std::string& name) { return FileLocation(folder, UText(name)); }
FileLocation NextIndex() { return In(TheArea().next, "Index.txt"); }
FileLocation NextTemporaryIndex() { return In(TheArea().next, "Index.tmp"); }
FileLocation NextArchive() { return In(TheArea().next, "Archive.dat"); }

bool Exists(const FileLocation& location) { return ExistsWithoutFollowing(location); }

// The rows of the archive area's two folders and of the files in them.
struct AreaRows {
  StoredRow folder;
  StoredRow file;
};

AreaRows RowsOf(const FileLocation& folder) {
  if (StoredDoor::Names(StoredRow::ArchiveNextFolder, folder))
    return {StoredRow::ArchiveNextFolder, StoredRow::ArchiveNextFile};
  return {StoredRow::ArchiveLastFolder, StoredRow::ArchiveLastFile};
}

// Private copies of the operators' files stay the agent's alone. What stands in a folder's place
// and is no folder goes aside by the rule, with its line.
void MakePrivateFolder(StoredRow row, const FileLocation& folder) {
  StoredDoor::MakeFolders(row, folder, 0700);
  StoredDoor::SetMode(row, folder, 0700);
}

void Debug(UText text) { EmitDebugMessage(text); }

std::uint32_t ReadUInt(const char* name, std::uint32_t fallback) {
  return GetSettingUInt(ClientSettingsSection(), UText(name), fallback);
}

const char* const kUploadFolderSetting = "_TVKClient_UploadManager_BufferDirectory";

// The setting tells others where the uploads wait and is never read back: a folder written there
// by hand is replaced, and said once.
void TellUploadFolderReplaced(const FileLocation& folder) {
  bool exists = false;
  const std::string held = ClientSettingsSection().GetText(UText(kUploadFolderSetting), exists);
  const std::string own = LocationSettingText(folder);
  if (exists && !held.empty() && held != own)
    SettingsNotices::SayUnusable(UText(kUploadFolderSetting), UText(held), "the agent's own upload folder",
                                 own + " is used and written there");
}

}  // namespace

ArchiveManager& ArchiveManager::Instance() {
  static ArchiveManager instance;
  static const bool initialized = (Initialize(), true);
  (void)initialized;
  return instance;
}

void ArchiveManager::Initialize() {
  Area& area = TheArea();
  area.state = ArchiveState::Idle;
  area.lastArchiveRead = false;
  try {
    const FileLocation& named = StorageLocations::NamedFolder();
    area.archive = In(named, "Archive");
    area.last = In(area.archive, "Last");
    area.next = In(area.archive, "Next");
    EnsureFolders();
    area.uploadBuffer = In(named, "Upload");
    TellUploadFolderReplaced(area.uploadBuffer);
    ClientSettingsSection().SetLocation(UText(kUploadFolderSetting), area.uploadBuffer);
    if (Exists(NextTemporaryIndex())) {
      area.state = Exists(NextArchive()) ? ArchiveState::Built : ArchiveState::Building;
      ClearFolder(area.next);
      area.state = ArchiveState::Idle;
    } else if (!Exists(NextIndex())) {
      area.state = ArchiveState::Idle;
    } else if (Exists(NextArchive())) {
      area.state = ArchiveState::Submitting;
      ClearFolder(area.next);
      area.state = ArchiveState::Idle;
    } else {
      area.state = IsLastArchiveQueued(kSha256) ? ArchiveState::Submitted : ArchiveState::Uploaded;
    }
  } catch (const std::exception&) {
    // A start-up that cannot prepare the area leaves nothing pending; the work step tries
    // again on its own terms.
    area.state = ArchiveState::Idle;
  }
}

void ArchiveManager::EnsureFolders() {
  Area& area = TheArea();
  MakePrivateFolder(StoredRow::ArchiveFolder, area.archive);
  MakePrivateFolder(StoredRow::ArchiveLastFolder, area.last);
  MakePrivateFolder(StoredRow::ArchiveNextFolder, area.next);
}

ArchiveState ArchiveManager::State() { return TheArea().state; }
void ArchiveManager::SetState(ArchiveState state) { TheArea().state = state; }
const FileLocation& ArchiveManager::ArchiveFolder() { return TheArea().archive; }
const FileLocation& ArchiveManager::LastFolder() { return TheArea().last; }
const FileLocation& ArchiveManager::NextFolder() { return TheArea().next; }
const FileLocation& ArchiveManager::UploadBufferFolder() { return TheArea().uploadBuffer; }
void ArchiveManager::SetClock(Clock clock) { TheArea().clock = clock ? clock : WallClockMicroseconds; }
std::int64_t ArchiveManager::Now() { return TheArea().clock(); }
void ArchiveManager::ForgetLastRun() { TheArea().lastRun = 0; }

ChildUIAcceleration& ArchiveManager::Limiter() {
  // On the archive clock, so that a clock set back moves the start of the skipping.
  static ChildUIAcceleration limiter("archive", 5, 5, &ArchiveManager::Now);
  return limiter;
}

bool ArchiveManager::IsReservedName(UText name) {
  for (const char* reserved : {"Index.txt", "Archive.dat", "Index.tmp"})
    if (UTextEqualsIgnoringCase(name, UText(reserved))) return true;
  return false;
}

std::string ArchiveManager::LastArchiveName() {
  Area& area = TheArea();
  if (!area.lastArchiveRead) {
    bool exists = false;
    area.lastArchive = ClientSettingsSection().GetText(UText("_TVKClient_ArchiveManager_LastArchive"), exists);
    area.lastArchiveRead = true;
  }
  const std::string& name = area.lastArchive;
  if (name.find("..") != std::string::npos || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos)
    return "";
  return name;
}

bool ArchiveManager::IsLastArchiveQueued(const std::string& algorithm) {
  const std::string name = LastArchiveName();
  if (algorithm.empty() || name.empty()) return false;
  return Exists(In(In(TheArea().uploadBuffer, algorithm), name));
}

void ArchiveManager::ClearFolder(const FileLocation& folder) {
  FileStatus status;
  const int error = FileStatus::LStat(status, folder);
  if (status.kind == FileStatus::Absent) {
    if (error == ENOENT || error == ENOTDIR) return;
    throw InvalidStats(folder, error);
  }
  if (status.kind == FileStatus::DanglingLink || !status.ShowsFolder()) return;
  const AreaRows rows = RowsOf(folder);
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(rows.folder, folder, loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, ENOENT);
    if (entry.status.kind == FileStatus::Plain && S_ISREG(entry.status.link.st_mode))
      StoredDoor::Delete(rows.file, entry.location);
  }
}

void ArchiveManager::ClearArchive() {
  ClearFolder(TheArea().last);
  ClearFolder(TheArea().next);
}

void ArchiveManager::PruneLast(const FileLocation& folder) {
  FileStatus status;
  const int error = FileStatus::LStat(status, folder);
  if (status.kind == FileStatus::Absent) throw FileItemError(folder, error ? error : ENOENT);
  if (status.kind == FileStatus::DanglingLink) return;
  STDFileList kept(true);
  ReadMultipartFileList(In(folder, "Index.txt"), kept);
  const AreaRows rows = RowsOf(folder);
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(rows.folder, folder, loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, ENOENT);
    if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) continue;
    const std::string name = std::string(entry.location.Name().Key().ToStdString());
    if (IsReservedName(UText(name))) continue;
    bool listed = false;
    for (std::size_t i = 0; i < kept.Count() && !listed; ++i) listed = kept.At(i).name == name;
    if (!listed) StoredDoor::Delete(rows.file, entry.location);
  }
}

void ArchiveManager::Resolve() {
  Area& area = TheArea();
  if (!Exists(NextIndex())) {
    area.state = ArchiveState::Idle;
    return;
  }
  try {
    Debug(UText("ArchiveManager: Resolve: merging next into last"));
    {
      UnixPlatform::FileLoop loop;
      StoredDoor::StartListing(StoredRow::ArchiveNextFolder, area.next, loop);
      for (; loop.HasCurrent(); loop.Advance()) {
        const FileEntry& entry = loop.Current();
        if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) continue;
        const std::string name = std::string(entry.location.Name().Key().ToStdString());
        if (IsReservedName(UText(name))) continue;
        StoredDoor::Move(StoredRow::ArchiveNextFile, entry.location, StoredRow::ArchiveLastFile, In(area.last, name));
      }
    }
    StoredDoor::Copy(StoredRow::ArchiveNextFile, NextIndex(), StoredRow::ArchiveLastFile, In(area.last, "Index.txt"));
    PruneLast(area.last);
    StoredDoor::Delete(StoredRow::ArchiveNextFile, NextIndex());
    area.state = ArchiveState::Idle;
  } catch (const std::exception&) {
    Debug(UText("ArchiveManager: Resolve: error, clearing archive"));
    try {
      ClearArchive();
    } catch (const std::exception&) {
      // Both folders are cleared again at the next failure or build.
    }
    area.state = ArchiveState::Idle;
  }
}

bool ArchiveManager::IsIntervalDue(std::uint64_t computerId) {
  std::uint32_t interval = ReadUInt("_TVKClient_ArchiveManager_IntervalSeconds", 86400);
  if (interval >= 1 && interval < kMinimumInterval) {
    Debug(UText("The value of _TVKClient_ArchiveManager_IntervalSeconds provided is too low, minimum value allowed is "
                "120 seconds. The value supplied will be changed to the minimum allowed"));
    ClientSettingsSection().SetUInt32(UText("_TVKClient_ArchiveManager_IntervalSeconds"), kMinimumInterval);
    interval = kMinimumInterval;
  }
  const std::uint32_t last = ReadUInt("__TVKClient_ArchiveManager_LastIntervalNumber", 0);
  if (interval == 0 || computerId == 0) return false;
  const std::uint64_t offset = computerId % interval;
  const std::int64_t now = Now() / 1000000 * 1000000;
  const std::int64_t length = static_cast<std::int64_t>(interval) * 1000000;
  const std::uint32_t number =
      static_cast<std::uint32_t>((now + static_cast<std::int64_t>(interval - offset) * 1000000) / length);
  if (number == last) return false;
  ClientSettingsSection().SetUInt32(UText("__TVKClient_ArchiveManager_LastIntervalNumber"), number);
  return true;
}

void ArchiveManager::SubmitArchive(const DigestNames& digests) {
  Area& area = TheArea();
  Debug(UText("ArchiveManager: SubmitArchive: submit file."));
  area.state = ArchiveState::Submitting;
  if (digests.empty()) {
    Debug(UText("ArchiveManager: SubmitArchive: no valid hash algorithm."));
    throw ExceptionPL("Not sending archive; No valid hash algorithm");
  }
  std::string algorithm = "sha1";
  for (const std::string& name : digests)
    if (LookupDigestFor(UText(name))) algorithm = name;
  const std::string hex = HashData(NextArchive(), LookupDigestFor(UText(algorithm)), 0).ToHexString();
  // The upload folder's digest folders hold what waits for the upload manager.
  const FileLocation queue = In(area.uploadBuffer, algorithm);
  StoredDoor::MakeFolders(StoredRow::UploadFolder, queue);
  const FileLocation moving = In(queue, "_" + hex);
  StoredDoor::Move(StoredRow::ArchiveNextFile, NextArchive(), StoredRow::UploadFolder, moving);
  area.lastArchive = hex;
  area.lastArchiveRead = true;
  ClientSettingsSection().SetText(UText("_TVKClient_ArchiveManager_LastArchive"), UText(hex));
  StoredDoor::Move(StoredRow::UploadFolder, moving, StoredRow::UploadFolder, In(queue, hex));
  area.state = ArchiveState::Submitted;
  // The upload manager waits long on an empty queue: the new file is its work now.
  if (UploadManager* uploads = UploadManager::CurrentUploadManager()) uploads->Wake();
}

std::int64_t ArchiveManager::MicrosecondsToNextWork(std::uint64_t computerId) {
  if (computerId == 0) return kMinimumSpacing;
  const Area& area = TheArea();
  const std::int64_t now = Now();
  if (now <= area.lastRun) return 0;
  return std::max<std::int64_t>(area.lastRun + kMinimumSpacing - now, 0);
}

void ArchiveManager::DoWork(std::uint64_t computerId, UploadManager* uploads, bool uploadPaused, std::uint8_t& busy) {
  if (computerId == 0) return;
  Area& area = TheArea();
  const std::int64_t now = Now();
  if (now > area.lastRun && now < area.lastRun + kMinimumSpacing) return;
  area.lastRun = now;
  const DigestNames digests{kSha256};
  const bool wasIdle = busy == 0;
  try {
    if (area.state == ArchiveState::Submitted) {
      if (!IsLastArchiveQueued(kSha256)) {
        area.state = ArchiveState::Uploaded;
        Resolve();
        return;
      }
    } else if (area.state < ArchiveState::Submitted) {
      ClearFolder(area.next);
      area.state = ArchiveState::Idle;
    } else if (area.state == ArchiveState::Uploaded) {
      Resolve();
      return;
    }
    if (uploadPaused) return;
    if (ReadUInt("_TVKClient_ArchiveManager_OperatingMode", 0) != 1) return;
    if (!IsIntervalDue(computerId)) return;
    if (area.state == ArchiveState::Submitted) {
      // The progress text names the file with its counts ("<name>: n of m bytes ..."), so it is
      // never the bare name: ask the manager which file it is on, or a half-sent archive goes.
      const std::string working = uploads ? uploads->GetStatusMessage() : std::string();
      const std::string sending = uploads ? uploads->CurrentFileName() : std::string();
      const std::string last = LastArchiveName();
      if (!last.empty() && ((!working.empty() && UTextEqualsIgnoringCase(UText(working), UText(last))) ||
                            (!sending.empty() && UTextEqualsIgnoringCase(UText(sending), UText(last)))))
        return;
      if (!last.empty()) StoredDoor::Delete(StoredRow::UploadFolder, In(In(area.uploadBuffer, kSha256), last));
      area.state = ArchiveState::Idle;
    }
    ChildUIAcceleration& limiter = Limiter();
    if (ControlManager::Instance().IsChildUIAccelerated()) {
      if (limiter.ShouldSkip()) return;
    } else if (limiter.SkipCount() != 0) {
      limiter.Reset();
      if (GetDebugMessageLevel() > 9)
        Debug(UText("Resuming normal archive processing (child UI acceleration ended)."));
    }
    busy = 1;
    BuildArchive(computerId, digests);
    SubmitArchive(digests);
    if (wasIdle) busy = 0;
  } catch (const std::exception&) {
    try {
      ClearFolder(area.next);
    } catch (const std::exception&) {
      // The next pass finds a state below Submitted and clears again.
    }
    area.state = ArchiveState::Idle;
    if (wasIdle) busy = 0;
    Debug(UText("ArchiveManager: DoWork: error, clearing archive"));
  }
}

std::string ArchiveManager::ArchiveNow(std::uint64_t computerId) {
  if (computerId == 0) return "No valid computer id";
  Area& area = TheArea();
  const DigestNames digests{kSha256};
  bool submitting = false;
  try {
    if (ReadUInt("_TVKClient_ArchiveManager_OperatingMode", 0) != 2)
      return "Unable to archive now because ArchiveManager not in Manual Operating Mode";
    if (IsLastArchiveQueued(kSha256))
      return "Unable to archive now because last archive is still in the UploadManager queue.";
    area.state = ArchiveState::Idle;
    IsIntervalDue(computerId);
    BuildArchive(computerId, digests);
    submitting = true;
    SubmitArchive(digests);
    return "";
  } catch (const std::exception&) {
    const std::string description = DescribeCurrentException();
    try {
      ClearFolder(area.next);
    } catch (const std::exception&) {
      // Cleared again by the next build.
    }
    area.state = ArchiveState::Idle;
    return std::string(submitting ? "Unable to archive now; failure while submitting archive: "
                                  : "Unable to archive now; failure while building archive: ") +
           description;
  }
}
