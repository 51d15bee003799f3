#include "sites/content/site_status_lines.h"

#include "agent/core/action_status_lines.h"
#include "agent/core/client_log.h"
#include "text/format/format_message.h"

namespace {

void ReportDownload(Site& site, UText format, UText url, bool secure, const FileLocation& file) {
  const std::string shown = SetURLSchemeSecure(url, secure);
  const std::string name = file.NativePath();
  LogSiteStatus(site, FormatText(format, UText(shown), UText(name)).AsUText());
}

}  // namespace

std::string SetURLSchemeSecure(UText url, bool secure) {
  if (secure && StartsWithIgnoringCase(url, UText("http:")))
    return "https:" + std::string(url.begin + 5, url.end);
  if (!secure && StartsWithIgnoringCase(url, UText("https:")))
    return "http:" + std::string(url.begin + 6, url.end);
  return url.ToStdString();
}

namespace SiteStatusLines {

void LogUnsubscribed(Site& site) { LogSiteStatus(site, UText("Unsubscribed from TarnelSite and delete tarnels.")); }

void ReportDownloadSuccess(Site& site, UText url, bool secure, const FileLocation& file) {
  ReportDownload(site, UText("Downloaded '{url}' as '{name}'"), url, secure, file);
}

void ReportDownloadFailure(Site& site, UText url, bool secure, const FileLocation& file) {
  ReportDownload(site, UText("Failed downloading '{url}' as '{name}'"), url, secure, file);
}

const char* MonitoringChangePrefix(bool relevant, bool fixed, std::uint32_t kind) {
  switch (kind) {
    case 0: return relevant ? "Relevant - " : fixed ? "Fixed - " : "Not Relevant - ";
    case 1: return relevant ? "Relevant - " : "Deleted - ";
    case 2: return relevant ? "Relevant - " : "Restricted - ";
    case 3: return relevant ? "Start monitoring action - " : "End monitoring action - ";
    default: return nullptr;
  }
}

void LogMonitoringChange(const ContentItem& item, bool relevant, bool fixed, std::uint32_t kind) {
  if (const char* prefix = MonitoringChangePrefix(relevant, fixed, kind)) LogContentItemStatus(item, UText(prefix));
}

void LogReadStatus(const ContentItem& item, bool read) {
  LogContentItemStatus(item, UText(read ? "Read - " : "UnRead - "));
}

void LogDeletedStatus(const ContentItem& item, bool deleted) {
  LogContentItemStatus(item, UText(deleted ? "Deleted - " : "Restored - "));
}

}  // namespace SiteStatusLines
