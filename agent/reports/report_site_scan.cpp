#include "agent/reports/report_site_scan.h"

#include <sys/stat.h>

#include <map>
#include <string>

#include "actions/action_state_records.h"
#include "agent/core/client_log.h"
#include "agent/reports/report_manager.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/site.h"
#include "sites/site_database.h"

namespace {

// Item flags the report reads.
constexpr std::uint32_t kChangedSinceAcknowledged = NotationFlags::RelevanceNoticed;
constexpr std::uint32_t kSuppressed = NotationFlags::Group;
// Content kinds of the notation's action flag word.
constexpr std::uint16_t kOldStyleAnalysis = 0x08, kActionKind = 0x10, kNewStyleAnalysis = 0x40,
                        kAnalysisTemplate = 0x80, kContentKinds = 0xF8;

bool NameStartsWithQuestion(const std::string& name) {
  static constexpr char kPrefix[] = "question";
  if (name.size() < sizeof kPrefix - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kPrefix; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != kPrefix[i]) return false;
  return true;
}

// The section a site's lines go under: the action site's for action and custom sites.
Site* TargetSite(Site* site, Site* actionSite) {
  if (site && (IsActionKindSite(*site) || IsCustomKindSite(*site)) && actionSite) return actionSite;
  return site;
}

// A deleted list a posted report carried that could not be removed afterwards (a file that takes
// no write): as it stood then, so that it is not sent again with every report while it stands.
struct KeptList {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed = 0;
  bool operator==(const KeptList&) const = default;
};

KeptList KeptListOf(const struct stat64& status) {
  return {status.st_dev, status.st_ino, status.st_size,
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

std::map<std::string, KeptList>& KeptLists() {
  static std::map<std::string, KeptList> lists;
  return lists;
}

// The component's bytes; one that starts with NUL (zeros after a crash) would spoil every report:
// it goes.
void AppendOpenedComponent(ReportFile& report, UnixPlatform::FileReadingPath& component, StoredRow row,
                           const FileLocation& location) {
  try {
    report.AppendComponentFile(component);
  } catch (const BadReportComponent&) {
    component.Close();
    StoredDoor::Remove(row, location);
  }
}

void AppendDeleted(ReportFile& report, Site& site, Site& sectionSite) {
  const FileLocation deleted = ClientDirectories::SiteDeletedLocation(UText(site.Name()));
  UnixPlatform::FileReadingPath list;
  // What stands there of another kind went aside by the rule, with its line: nothing to send.
  if (StoredDoor::OpenForReading(StoredRow::SiteDeletedList, deleted, list) != StoredFound::Opened) return;
  const auto kept = KeptLists().find(deleted.Text());
  struct stat64 status {};
  if (kept != KeptLists().end() && ::fstat64(list.descriptor, &status) == 0 && KeptListOf(status) == kept->second)
    return;
  report.WriteTarnelSiteHeader(SiteReportFields(sectionSite));
  AppendOpenedComponent(report, list, StoredRow::SiteDeletedList, deleted);
}

// The site's deleted list goes once a report carried it; one that stays is not sent again as it is.
void RemoveReportedList(const FileLocation& deleted) {
  if (StoredDoor::Remove(StoredRow::SiteDeletedList, deleted)) {
    KeptLists().erase(deleted.Text());
    return;
  }
  struct stat64 status {};
  if (::lstat64(deleted.NativePath().c_str(), &status) == 0 && S_ISREG(status.st_mode))
    KeptLists()[deleted.Text()] = KeptListOf(status);
}

}  // namespace

bool IsActionKindSite(const Site& site) {
  const SiteDescriptor& descriptor = site.Descriptor();
  return site.IsMasterActionSite() || descriptor.IsOperatorSite() || descriptor.IsMailboxSite();
}

bool IsCustomKindSite(const Site& site) { return site.Descriptor().IsCustomSite(); }

ReportSiteFields SiteReportFields(Site& site) {
  ReportSiteFields fields;
  fields.name = site.Name();
  fields.version = site.currentVersion;
  fields.url = site.DecodedURL();
  return fields;
}

void MarkEveryContentFileForReport(bool marked) {
  for (Site* site = SiteList::Head(); site; site = site->Next())
    for (ContentItem* file = site->FirstItem(); file; file = file->next) file->firstFlag = marked;
}

void WriteDeletedFiles(ReportFile& report, Site* actionSite) {
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    ClientCpuBudget::Check();
    if (!IsActionKindSite(*site) && !IsCustomKindSite(*site)) AppendDeleted(report, *site, *site);
  }
  if (!actionSite) return;
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    ClientCpuBudget::Check();
    if (IsActionKindSite(*site) || IsCustomKindSite(*site)) AppendDeleted(report, *site, *actionSite);
  }
}

bool ItemPassesReportFilter(AdviceItem& item, bool marked, std::uint32_t rangeStart, bool version14) {
  const bool changed = (item.flags & kChangedSinceAcknowledged) != 0;
  if (!changed) {
    if (!marked) return false;
    // Without its stored state time an item that never held has nothing to tell.
    if (!(item.flags & NotationFlags::Relevant) && !(item.flags & NotationFlags::HasBeenRelevant)) return false;
    // A resend carries what the reports of its range told; the server has the rest. A full
    // report's range starts at 0 and carries everything, and so does an item no post has
    // marked yet (one an earlier agent told): the server may not have it.
    if (rangeStart != 0) {
      const NotationHandle handle(item);
      const std::uint32_t mark = handle.Get().reportMark;
      if (mark != 0 && mark < rangeStart) return false;
    }
  }
  Site* site = item.file ? item.file->site : nullptr;
  if (!site || !IsActionKindSite(*site)) return true;
  std::uint16_t kinds = 0;
  {
    NotationHandle handle(item);
    if (!(handle.Get().actionState & (kContentKinds | 0x20))) FillActionContent(item, handle);
    kinds = handle.Get().actionState;
  }
  if (NameStartsWithQuestion(item.file->fileName)) return false;
  // New-style analyses go to older servers, templates to newer ones; actions and old-style
  // analyses reach the report through their own result files.
  if (kinds & kNewStyleAnalysis) return !version14;
  if (kinds & kAnalysisTemplate) return version14;
  if (kinds & (kActionKind | kOldStyleAnalysis)) return false;
  return !(item.flags & kSuppressed);
}

void WriteItemRelevance(ReportFile& report, const AdviceItem& item) {
  const bool relevant = (item.flags & NotationFlags::Relevant) != 0;
  if (item.flags & kChangedSinceAcknowledged)
    report.WriteRelevanceChangeById(item.itemId, relevant);
  else
    report.WriteRelevanceStateById(item.itemId, relevant);
}

bool WriteContentItemLines(ReportFile& report, const ReportScanOptions& options) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t count = list.Count();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    ClientCpuBudget::Check();
    Site* target = TargetSite(site, options.actionSite);
    bool sectionWritten = false;
    bool wrote = false;
    for (std::uint32_t index = 0; index < count; ++index) {
      if (ReportManager::ShouldAbort()) return false;
      if ((index + 1) % 16 == 0) ClientCpuBudget::Check();
      AdviceItem& item = list.At(index);
      if (!item.file || item.file->site != site || !list.IsItemEnabled(item, index)) continue;
      if (!ItemPassesReportFilter(item, item.file->firstFlag, options.rangeStart, options.version14)) continue;
      if (!sectionWritten) report.WriteTarnelSiteHeader(SiteReportFields(*target));
      sectionWritten = true;
      WriteItemRelevance(report, item);
      wrote = true;
    }
    if (wrote || site->IsChanged()) site->SaveLogged();
  }
  return true;
}

bool CollectReportParts(const std::function<bool()>& step) {
  try {
    return step();
  } catch (const FileIOError&) {
    LogMessage(UText("Error collecting parts for report: " + DescribeCurrentException()));
    throw FileIOError();
  } catch (...) {
    EmitDebugMessage(UText("Error collecting other report data."));
    throw;
  }
}

std::vector<FileLocation> ReportSiteFiles(const FileLocation& folder, const char* extension) {
  std::vector<FileLocation> files;
  if (folder.IsEmpty() || !ShowsFolder(folder)) return files;
  const std::string suffix = extension;
  StoredDoor::Walk(StoredRow::SiteFolder, folder, [&](const FileEntry& entry, const std::string& name) {
    if (name.size() <= suffix.size() + 2 || name.compare(0, 2, "__") != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      return;
    struct stat status {};
    if (::lstat(entry.location.NativePath().c_str(), &status) == 0 && S_ISREG(status.st_mode))
      files.push_back(entry.location);
  });
  return files;
}

void AppendReportComponent(ReportFile& report, const FileLocation& component) {
  const StoredEntry* row = StoredInventory::RowOf(component);
  if (!row) {
    report.AppendComponentFile(component);
    return;
  }
  UnixPlatform::FileReadingPath path;
  // What stands there of another kind went aside by the rule, with its line: nothing to send.
  if (StoredDoor::OpenForReading(row->row, component, path) != StoredFound::Opened) return;
  AppendOpenedComponent(report, path, row->row, component);
}

void ClearReportedState(std::uint32_t sentSequence) {
  if (AdviceList* list = AdviceList::Existing()) {
    // The items' records are read from the site database one by one: in one transaction.
    const SiteDatabase::ReadBatch batch;
    for (std::uint32_t index = 0; index < list->Count(); ++index) {
      if ((index & 3) == 3) ClientCpuBudget::Check();
      AdviceItem& item = list->At(index);
      if (!(item.flags & kChangedSinceAcknowledged)) continue;
      NotationHandle handle(item);
      // An action of an action site keeps its change for its analysis: its state reaches
      // reports through its result file. A custom site's action has no result file; its line
      // was its report, and a mark kept would send it again in every report.
      const Site* site = item.file ? item.file->site : nullptr;
      if ((handle.Get().actionState & kActionKind) && site && IsActionKindSite(*site)) continue;
      // The mark goes with the flag in the same record: a stop between them loses neither.
      handle.GetForUpdate().reportMark = sentSequence;
      list->SetItemReportFlag(index, false);
    }
  }
  std::uint32_t files = 0;
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    RemoveReportedList(ClientDirectories::SiteDeletedLocation(UText(site->Name())));
    for (ContentItem* file = site->FirstItem(); file; file = file->next) {
      file->firstFlag = false;
      if (++files % 4 == 0) ClientCpuBudget::Check();
    }
  }
}
