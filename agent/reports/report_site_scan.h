// The report's walks over the loaded sites: the deleted-item lists, the relevance lines of the
// content items that the report range asks for, the report marks of the content files, and
// the action site's fragment and result files.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "agent/formats/report_file.h"
#include "platform/files/file_location.h"

class Site;
class AdviceItem;

struct ReportScanOptions {
  // The registration server is at least 6.0.0.165.
  bool version14 = false;
  Site* actionSite = nullptr;
  // The first sequence number the report covers: 0 for a full report.
  std::uint32_t rangeStart = 0;
};

// Master action, operator action and mailbox sites.
bool IsActionKindSite(const Site& site);
bool IsCustomKindSite(const Site& site);
ReportSiteFields SiteReportFields(Site& site);

// The must-report mark of every content file of every loaded site.
void MarkEveryContentFileForReport(bool marked);
// External content sites first, under their own sections; then action and custom sites under
// the action site's section.
void WriteDeletedFiles(ReportFile& report, Site* actionSite);
// False when a stop request or a pending restart command ended the walk.
bool WriteContentItemLines(ReportFile& report, const ReportScanOptions& options);
// Whether the item's relevance line goes into the report: a changed one always, an unchanged
// one of a marked file when a report of the range from `rangeStart` on told it.
bool ItemPassesReportFilter(AdviceItem& item, bool marked, std::uint32_t rangeStart, bool version14);
// The relevance line of one item: a change when its changed flag is set, else its state.
void WriteItemRelevance(ReportFile& report, const AdviceItem& item);

// Runs a collecting step: a file error is logged and becomes a general file error, any other
// failure is named in a debug message and passed on.
bool CollectReportParts(const std::function<bool()>& step);
// The regular files "__*" with the extension (".usd", ".qtp", ".qid") in the folder.
std::vector<FileLocation> ReportSiteFiles(const FileLocation& folder, const char* extension);
// A component that starts with NUL is removed and left out.
void AppendReportComponent(ReportFile& report, const FileLocation& component);

// After a successful post of report `sentSequence`: the changed flags of the items sent go,
// each item noting that report, and so do the sites' report marks and "Deleted" files.
void ClearReportedState(std::uint32_t sentSequence);
