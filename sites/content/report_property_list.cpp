/*
 * Keeps the properties a report covers, with their periods, last times, file stamps and marks, and
 * tells where the report's files lie. The mode decides whether AddProperty may append entries,
 * which site is the context, and whether locations come from the stored inventory or from numbered
 * names in a site's folder. Entries refer to sites by index into siteKeys_, so the two are cleared
 * together. Lookups go through the entries in order and give the first match.
 */
#include "sites/content/report_property_list.h"

#include <algorithm>

#include "platform/files/storage_locations.h"
#include "relevance/types/int64_arithmetic.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"

namespace {

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// Holds one function for the whole process, shared by all lists; it is null until
// InstallContextSite is called.
ReportPropertyList::ContextSiteFunction& InstalledContextSite() {
  static ReportPropertyList::ContextSiteFunction function = nullptr;
  return function;
}

// The slot of `time` counted in periods from `base` (floored, so times before the base fall in
// earlier slots).
std::int64_t SlotOf(std::int64_t time, std::int64_t base, std::int64_t period) {
  // With base 100 and period 60, time 165 falls in slot 1 and time 90 in slot -1. Division towards
  // zero would put 90 in slot 0 together with 100 to 159. The period must not be 0, which both
  // callers check first.
  return Int64DivideFloored(time - base, period);
}

}  // namespace

bool ReportPropertyList::PropertyEntry::IsDue(std::int64_t now, std::int64_t base) const {
  if (period == 0) return true;
  // Due means that a slot boundary was crossed, not that a full period has passed: with base 100
  // and period 60, a last time of 150 is due again at 160. A clock set back into an earlier slot
  // also makes the entry due.
  return SlotOf(now, base, period) != SlotOf(lastTime, base, period);
}

void ReportPropertyList::PropertyEntry::AlignToPeriod(std::int64_t time, std::int64_t base) {
  // Stores the start of the slot instead of the time itself: with base 100 and period 60, time 250
  // becomes 220. IsDue gives the same answer for either, as both lie in slot 2.
  lastTime = period == 0 ? time : base + period * SlotOf(time, base, period);
}

bool ReportPropertyList::PropertyEntry::Less(const PropertyEntry& a, const PropertyEntry& b) {
  if (a.resultId != 0 && b.resultId != 0) return a.resultId < b.resultId;
  if (a.analysisId != b.analysisId) return a.analysisId < b.analysisId;
  return a.propertyId < b.propertyId;
}

void ReportPropertyList::InstallContextSite(ContextSiteFunction function) { InstalledContextSite() = function; }

void ReportPropertyList::Clear() {
  siteKeys_.clear();
  entries_.clear();
  mode = 1;
  number = 0;
  siteName.clear();
}

// Gives equal site names one index. Keys are only appended until Clear, so an index stays valid as
// long as the entries that hold it. With add false an unknown name gives kNoIndex and the list is
// unchanged.
std::uint32_t ReportPropertyList::InternSiteKey(UText text, bool add) {
  for (std::size_t i = 0; i < siteKeys_.size(); ++i)
    if (siteKeys_[i] == text.View()) return static_cast<std::uint32_t>(i);
  if (!add) return kNoIndex;
  siteKeys_.emplace_back(text.begin, text.end);
  return static_cast<std::uint32_t>(siteKeys_.size() - 1);
}

void ReportPropertyList::AddEntry(std::uint64_t resultId, UText siteKey, std::uint64_t analysisId,
                                  std::uint64_t propertyId, bool keepStatistics, std::uint8_t referenceFlag) {
  PropertyEntry entry;
  entry.resultId = resultId;
  entry.siteIndex = InternSiteKey(siteKey, true);
  entry.analysisId = analysisId;
  entry.propertyId = propertyId;
  entry.keepStatistics = keepStatistics;
  entry.referenceFlag = referenceFlag;
  entries_.push_back(entry);
}

void ReportPropertyList::AddProperty(bool add, UText siteKey, std::uint64_t analysisId, std::uint64_t propertyId,
                                     bool keepStatistics, std::int64_t period, PropertyRange range,
                                     std::uint64_t fileStamp, UText siteAlias) noexcept {
  try {
    const std::uint32_t siteIndex = InternSiteKey(siteKey, add);
    // The alias is only looked up, never added: it helps to find entries stored under the site's
    // other name.
    const std::uint32_t aliasIndex = siteAlias.IsEmpty() ? kNoIndex : InternSiteKey(siteAlias, false);
    const auto sameSite = [&](std::uint32_t index) {
      return index == siteIndex || (aliasIndex != kNoIndex && index == aliasIndex);
    };
    bool addNew = false;
    if (!add) {
      bool analysisKnown = false;
      for (PropertyEntry& entry : entries_) {
        // An entry of the same analysis is noted even when its property differs, because that
        // alone lets mode 0 append a property not yet listed.
        if (entry.analysisId != analysisId || !sameSite(entry.siteIndex)) continue;
        analysisKnown = true;
        if (entry.propertyId != propertyId) continue;
        entry.period = period;
        entry.rangeStart = range.start;
        entry.rangeEnd = range.end;
        entry.keepStatistics = keepStatistics;
        // A changed file stamp discards the last time, as it belonged to the earlier content. An
        // entry whose stamp is still 0 keeps its last time and just takes the new stamp.
        if (entry.fileStamp != 0 && entry.fileStamp != fileStamp) entry.lastTime = 0;
        entry.fileStamp = fileStamp;
        entry.seen = true;
        // In mode 0 an entry without a result id is marked wanted as soon as its property turns
        // up.
        if (mode == 0 && entry.resultId == 0) entry.wanted = true;
        return;
      }
      addNew = analysisKnown && mode == 0;
    } else {
      // In mode 1 an add appends no entry, though the site key has been interned by then.
      addNew = mode != 1;
    }
    if (!addNew) return;
    PropertyEntry entry;
    entry.siteIndex = siteIndex;
    entry.analysisId = analysisId;
    entry.propertyId = propertyId;
    entry.keepStatistics = keepStatistics;
    entry.period = period;
    entry.rangeStart = range.start;
    entry.rangeEnd = range.end;
    entry.fileStamp = fileStamp;
    entry.seen = true;
    entries_.push_back(entry);
  } catch (...) {
    // A property that cannot be registered is simply absent from the report.
  }
}

// The return value says whether the id exists; with set false this is a plain query that changes
// nothing.
bool ReportPropertyList::MarkEntry(std::uint64_t resultId, bool set) {
  for (PropertyEntry& entry : entries_) {
    if (entry.resultId != resultId) continue;
    if (set) entry.wanted = true;
    return true;
  }
  return false;
}

const ReportPropertyList::PropertyEntry* ReportPropertyList::FindById(std::uint64_t id) const {
  // An entry answers to its property id only while it has no result id: property 7 with result 0
  // is found by 7, but with result 12 only by 12.
  for (const PropertyEntry& entry : entries_)
    if (entry.resultId == id || (entry.resultId == 0 && entry.propertyId == id)) return &entry;
  return nullptr;
}

bool ReportPropertyList::KeepStatistics(std::uint64_t id) const {
  const PropertyEntry* entry = FindById(id);
  return entry && entry->keepStatistics;
}

bool ReportPropertyList::IsDone(std::uint64_t id) const {
  const PropertyEntry* entry = FindById(id);
  return entry && entry->done;
}

ReportPropertyList::PropertyEntry* ReportPropertyList::FindByKey(std::uint64_t key) {
  for (PropertyEntry& entry : entries_)
    if (KeyOf(entry) == key) return &entry;
  return nullptr;
}

const ReportPropertyList::PropertyEntry* ReportPropertyList::FindByKey(std::uint64_t key) const {
  // Borrows the search of the other overload, which changes nothing, and returns the entry as
  // const again.
  return const_cast<ReportPropertyList*>(this)->FindByKey(key);
}

std::uint32_t ReportPropertyList::Data(std::uint64_t key) const {
  const PropertyEntry* entry = FindByKey(key);
  return entry ? entry->data : 0;
}

void ReportPropertyList::SetData(std::uint64_t key, std::uint32_t value) {
  if (PropertyEntry* entry = FindByKey(key)) entry->data = value;
}

void ReportPropertyList::SetDone(std::uint64_t key) {
  if (PropertyEntry* entry = FindByKey(key)) entry->done = true;
}

void ReportPropertyList::SetAllData(std::uint32_t value) {
  for (PropertyEntry& entry : entries_) entry.data = value;
}

void ReportPropertyList::UpdateEntry(std::uint64_t key, std::int64_t time, std::uint64_t fileStamp,
                                     std::uint32_t value) {
  PropertyEntry* entry = FindByKey(key);
  if (!entry) return;
  // A time measured against another file stamp is not kept: 0 is stored instead, while the new
  // stamp and value are taken over.
  entry->lastTime = entry->fileStamp == fileStamp ? time : 0;
  entry->fileStamp = fileStamp;
  entry->data = value;
}

void ReportPropertyList::ClearMarks() {
  for (PropertyEntry& entry : entries_) entry.wanted = false;
}

bool ReportPropertyList::AnyEntryDue(std::int64_t now, std::int64_t base) const {
  std::size_t visited = 0;
  for (const PropertyEntry& entry : entries_) {
    // Entries that AddProperty has not seen, or whose key is 0, can never make the report due.
    if (entry.seen && KeyOf(entry) != 0) {
      if (entry.HasNoLastTime()) return true;
      if (entry.HasPeriod() && entry.IsDue(now, base)) return true;
    }
    // The CPU budget is checked after every eighth entry, counting skipped ones, so a long list
    // cannot run on unchecked.
    if (++visited % 8 == 0) ClientCpuBudget::Check();
  }
  return false;
}

Site& ReportPropertyList::ContextSite() const {
  Site* site = nullptr;
  if (mode == 1) {
    // With no function installed the site stays null and ends in NoSuchSite, just as an unknown
    // site name does in the other modes.
    if (ContextSiteFunction function = InstalledContextSite()) site = function();
  } else {
    site = SiteList::FindByName(UText(siteName));
  }
  if (!site) throw NoSuchSite();
  return *site;
}

FileLocation ReportPropertyList::SiteFolderLocation(const char* folderName) const {
  if (mode == 1) return FileLocation(StorageLocations::NamedFolder(), UText(folderName));
  Site* site = SiteList::FindByName(UText(siteName));
  if (!site) throw NoSuchSite();
  // The number keeps reports of one site apart: number 3 turns "__results" into "__results_3".
  return FileLocation(site->SiteFolder(), UText(std::string(folderName) + "_" + std::to_string(number)));
}

FileLocation ReportPropertyList::SiteResultsFolderLocation() const {
  return mode == 1 ? StoredInventory::LocationOf(StoredRow::ResultsFile) : SiteFolderLocation("__results");
}
FileLocation ReportPropertyList::SiteResultsTempFolderLocation() const {
  return mode == 1 ? StoredInventory::LocationOf(StoredRow::ResultsScratch) : SiteFolderLocation("__resultmp");
}
FileLocation ReportPropertyList::SitePropertyListFolderLocation() const {
  return mode == 1 ? StoredInventory::LocationOf(StoredRow::PropertyList) : SiteFolderLocation("__PropertyList");
}
// Must choose by mode just as the folder locations do, so that row and location describe the same
// storage.
StoredRow ReportPropertyList::ResultsRow() const { return mode == 1 ? StoredRow::ResultsFile : StoredRow::SiteContentFile; }
StoredRow ReportPropertyList::PropertyListRow() const {
  return mode == 1 ? StoredRow::PropertyList : StoredRow::SiteContentFile;
}
