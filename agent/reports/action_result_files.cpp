// The action site's report material outside the report itself: reading and deleting action
// results, removing results that belong to no action, and the fragment of a removed site.
#include <sys/stat.h>

#include <cctype>
#include <limits>
#include <optional>
#include <vector>

#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/server_version_gates.h"
#include "agent/reports/held_results.h"
#include "agent/reports/report_manager.h"
#include "agent/reports/report_site_scan.h"
#include "data/numerals/numerals.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/message_file.h"
#include "sites/site.h"

namespace {

constexpr std::uint64_t kAnalysisBit = 0x80000000u;
constexpr std::uint32_t kFragmentSlots = 10;
// The item flag of an action.
constexpr std::uint32_t kActionItem = 0x20;

FileLocation ResultFile(const FileLocation& folder, std::uint64_t id, const char* extension) {
  return FileLocation(folder, UText("__" + std::to_string(id) + extension));
}

FileLocation FragmentFile(const FileLocation& folder, std::uint32_t slot) {
  return FileLocation(folder, UText("__" + std::to_string(slot) + ".usd"));
}

bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The answer line without its question label, trimmed.
std::string ResultText(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !IsAsciiSpace(static_cast<unsigned char>(bytes[at])) &&
         static_cast<unsigned char>(bytes[at]) < 0x80)
    ++at;
  std::size_t end = bytes.size();
  while (at < end && IsAsciiSpace(static_cast<unsigned char>(bytes[at]))) ++at;
  while (end > at && IsAsciiSpace(static_cast<unsigned char>(bytes[end - 1]))) --end;
  return bytes.substr(at, end - at);
}

// The row of a result file by its extension.
StoredRow ResultRow(const FileLocation& location) {
  const std::string name = location.Name().text;
  return name.size() >= 4 && name.compare(name.size() - 4, 4, ".qid") == 0 ? StoredRow::ActionResultAcknowledged
                                                                            : StoredRow::ActionResultFile;
}

void DeleteBoth(const FileLocation& folder, std::uint64_t id) {
  HeldResults::Forget(ResultFile(folder, id, ".qid"));
  StoredDoor::Delete(StoredRow::ActionResultFile, ResultFile(folder, id, ".qtp"));
  StoredDoor::Delete(StoredRow::ActionResultAcknowledged, ResultFile(folder, id, ".qid"));
}

// A failed append cuts the file back to what it held: a part of a fragment never reaches a report.
// Both are the agent's own files, through their rows: never a FIFO, a device or a link.
bool AppendFile(const FileLocation& from, const FileLocation& to) {
  const std::optional<std::string> fragment =
      StoredDoor::ReadWhole(StoredRow::ReportFile, from, std::numeric_limits<std::size_t>::max());
  if (!fragment) return false;
  try {
    UnixPlatform::FileWritingPath file;
    StoredDoor::OpenWriting(StoredRow::RemovedSiteFragment, to, file, StoredOpen::OrCreate);
    const std::uint64_t held = file.Size();
    try {
      FileWriter writer(file, held);
      writer.WriteBytes(UText(*fragment));
      file.Sync();
    } catch (const FileIOError& failure) {
      StoredDoor::TellUnwritable(StoredRow::RemovedSiteFragment, to, failure.Code());
      file.SetSize(held);
      return false;
    }
    StoredDoor::Written(to);
    return true;
  } catch (const FileIOError&) {
    return false;
  }
}

}  // namespace

std::string ReportManager::ReadActionResult(std::uint64_t id) {
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite) return {};
  const std::uint64_t analysis = id | kAnalysisBit;
  FileLocation file = ResultFile(actionSite->SiteFolder(), analysis, ".qtp");
  if (!ExistsWithoutFollowing(file)) {
    file = ResultFile(actionSite->SiteFolder(), analysis, ".qid");
    if (const std::optional<std::string> held = HeldResults::Held(file)) return ResultText(*held);
  }
  const std::optional<std::string> bytes =
      StoredDoor::ReadWhole(ResultRow(file), file, std::numeric_limits<std::size_t>::max());
  return bytes ? ResultText(*bytes) : std::string();
}

void ReportManager::DeleteResultFiles(std::uint64_t id) {
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite) return;
  try {
    DeleteBoth(actionSite->SiteFolder(), id);
    std::vector<std::uint64_t> keys{id};
    if (!(id & kAnalysisBit)) {
      DeleteBoth(actionSite->SiteFolder(), id | kAnalysisBit);
      keys.push_back(id | kAnalysisBit);
    }
    Instance().ForgetResultEntries(keys);
  } catch (const std::exception&) {
    // Results that cannot be deleted now are pruned with the stale ones later.
  }
}

bool ReportManager::ResendResultFiles(std::uint64_t id) {
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite) return false;
  bool resent = false;
  for (const std::uint64_t key : {id, id | kAnalysisBit}) {
    const FileLocation sent = ResultFile(actionSite->SiteFolder(), key, ".qid");
    const FileLocation unsent = ResultFile(actionSite->SiteFolder(), key, ".qtp");
    // An answer held in memory for want of a write stays as it is; an unsent one goes anyway.
    if (!ExistsWithoutFollowing(sent) || ExistsWithoutFollowing(unsent) || HeldResults::Held(sent)) continue;
    try {
      // Moved, not copied: an analysis answered again before the report compares with what
      // was acknowledged and would drop an unsent copy of the same answer.
      StoredDoor::Move(StoredRow::ActionResultAcknowledged, sent, StoredRow::ActionResultFile, unsent);
      resent = true;
    } catch (const std::exception&) {
      // The result stays acknowledged: sent again with its next change.
    }
  }
  return resent;
}

void ReportManager::ForgetResultEntries(const std::vector<std::uint64_t>& keys) {
  ReportSequenceData& map = SequenceMap();
  bool dropped = false;
  for (const std::uint64_t key : keys) dropped = map.Erase(key) || dropped;
  if (!dropped) return;
  // Saved now rather than with the next post, so that a kill before it keeps nothing of them.
  try {
    map.Save();
  } catch (const std::exception& error) {
    LogMessage(UText(std::string("ReportSequenceData not saved after removing results: ") + error.what()));
  }
}

bool ReportManager::IsResultFileCurrent(const FileLocation& location) {
  struct stat status {};
  if (::lstat(location.NativePath().c_str(), &status) != 0) throw InvalidStats();
  if (!S_ISREG(status.st_mode)) return false;
  std::string name = location.Name().text;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.size() <= 2) return false;
  std::uint64_t n = 0;
  if (ParseDecimal64(UText(name.substr(2)), n) != NumeralResult::Success) return false;
  AdviceList* list = AdviceList::Existing();
  if (!list) return false;
  const std::uint32_t low = static_cast<std::uint32_t>(n) & ~static_cast<std::uint32_t>(kAnalysisBit);
  for (std::uint32_t index = 0; index < list->Count(); ++index) {
    AdviceItem& item = list->At(index);
    if (!(item.flags & NotationFlags::Leaf) || !item.file || !item.file->site) continue;
    if (!IsActionKindSite(*item.file->site) || !list->IsItemEnabled(item, index)) continue;
    if (!(item.flags & kActionItem)) continue;
    if (item.itemId == n || ((item.itemId >> 32) == 0 && static_cast<std::uint32_t>(item.itemId) == low)) return true;
  }
  return false;
}

void ReportManager::RecordSiteRemoval(Site* site) {
  BackgroundEvaluation::Instance();
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t count = list.Count();
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite || !site) return;
  const FileLocation& folder = actionSite->SiteFolder();
  std::uint32_t slot = 0;
  while (slot < kFragmentSlots && ExistsWithoutFollowing(FragmentFile(folder, slot))) ++slot;

  const FileLocation epoch(folder, UText("VuzazuVedeEpoch.txt"));
  const std::uint32_t sequence = ClientSettings::GetReportSequenceNumber();
  std::unique_ptr<ReportFile> fragment =
      ReportFile::OpenFragment(epoch, sequence, sequence, ClockShiftTracker::Instance().ApparentServerTime());
  struct Discarder {
    ReportFile& file;
    ~Discarder() { file.Discard(); }
  } discarder{*fragment};
  fragment->WriteTarnelSiteHeader(SiteReportFields(IsCustomKindSite(*site) ? *actionSite : *site));
  const FileLocation deleted = ClientDirectories::SiteDeletedLocation(UText(site->Name()));
  // The site's deleted-items list goes once the fragment carrying it is in place.
  const bool hasDeleted = ExistsWithoutFollowing(deleted);
  if (hasDeleted) AppendReportComponent(*fragment, deleted);
  for (std::uint32_t index = 0; index < count && index < list.Count(); ++index) {
    AdviceItem& item = list.At(index);
    if (!item.file || item.file->site != site || !list.IsItemEnabled(item, index)) continue;
    if (!ItemPassesReportFilter(item, true, 0, LastRegistrationServerVersionAtLeast())) continue;
    if (item.flags & NotationFlags::Relevant) item.SetRelevant(false, index, 0);
    WriteItemRelevance(*fragment, item);
  }
  fragment->Finish();
  if (slot < kFragmentSlots) {
    StoredDoor::Move(StoredRow::ReportFile, fragment->Location(), StoredRow::RemovedSiteFragment,
                     FragmentFile(folder, slot));
    if (hasDeleted) StoredDoor::Delete(StoredRow::SiteLocalFile, deleted);
    return;
  }
  // Every slot waits already: the last fragment carries this site too, so no removal is lost.
  if (!AppendFile(fragment->Location(), FragmentFile(folder, kFragmentSlots - 1))) {
    LogMessage(UText("Unsubscribe fragments full; removal of site '" + site->Name() +
                     "' could not be appended to __9.usd and is not reported"));
    return;
  }
  if (hasDeleted) StoredDoor::Delete(StoredRow::SiteLocalFile, deleted);
  LogMessage(UText("Unsubscribe fragments full; removal of site '" + site->Name() + "' appended to __9.usd"));
}

namespace Reports {

void RemoveStaleResultFiles() {
  // Results of content not read yet may still be current.
  for (Site* site = SiteList::Head(); site; site = site->Next())
    for (ContentItem* file = site->FirstItem(); file; file = file->next)
      if (file->pending) return;
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite) return;
  // The removed files' sequence entries go too, also when a failure ends the walk.
  struct Forgetter {
    std::vector<std::uint64_t> keys;
    ~Forgetter() {
      if (!keys.empty()) ReportManager::Instance().ForgetResultEntries(keys);
    }
  } removed;
  for (const char* extension : {".qtp", ".qid"}) {
    // Every entry of the pattern, a folder too: what is no current result goes.
    std::vector<FileLocation> found;
    StoredDoor::Walk(StoredRow::SiteFolder, actionSite->SiteFolder(), [&](const FileEntry& entry, const std::string& name) {
      if (name.size() >= 6 && name.compare(0, 2, "__") == 0 && name.compare(name.size() - 4, 4, extension) == 0)
        found.push_back(entry.location);
    });
    for (const FileLocation& location : found) {
      if (ReportManager::IsResultFileCurrent(location)) continue;
      HeldResults::Forget(location);
      StoredDoor::Delete(ResultRow(location), location);
      removed.keys.push_back(ReportSequenceData::KeyFromName(UText(location.Name().text)));
    }
  }
}

void RemoveSite(ReportManager& manager, Site* site) {
  if (!site) return;
  if (site->Descriptor().IsOperatorSite()) {
    try {
      AdviceList& list = AdviceList::Instance();
      for (std::uint32_t index = 0; index < list.Count(); ++index) {
        AdviceItem& item = list.At(index);
        if (item.file && item.file->site == site && (item.flags & kActionItem) && list.IsItemEnabled(item, index))
          ReportManager::DeleteResultFiles(item.itemId);
      }
    } catch (const std::exception&) {
      // The fragment below still tells the server the site is gone.
    }
  }
  if (site->Descriptor().IsOperatorSite() || site->Descriptor().IsCustomSite()) manager.RecordSiteRemoval(site);
}

}  // namespace Reports
