/*
 * Turns changes of a content item and outcomes of a download into single status lines. Item
 * changes pick a prefix and go through LogItemStatus, which finds the subject in the content-item
 * cache and swallows whatever is thrown on the way. Downloads go through ReportDownload, which
 * adjusts the URL's scheme before filling the template. The site lines have no such catch, so an
 * exception raised while writing one reaches the caller.
 */
#include "sites/content/site_status_lines.h"

#include "agent/core/action_status_lines.h"
#include "agent/core/client_log.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "text/format/format_message.h"

namespace {

void LogItemStatus(AdviceItem& item, const char* prefix) {
  try {
    ContentItemLineIdentity identity;
    {
      const ContentItemHandle handle = ContentItemCache::Instance().GetHandle(item);
      // A header without a subject leaves the field at its default, and the line is still logged
      // with the id.
      if (const char* subject = handle.Get().message.subject.get()) identity.qvfSubject = subject;
    }
    identity.id = static_cast<std::int64_t>(item.itemId);
    LogContentItemStatus(item.file ? item.file->site : nullptr, identity, UText(prefix));
  } catch (...) {
    // A status line is never worth failing the change it reports.
  }
}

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
    // Relevance outranks `fixed`: when both are true the prefix is "Relevant - ". The other kinds
    // ignore `fixed`.
    case 0: return relevant ? "Relevant - " : fixed ? "Fixed - " : "Not Relevant - ";
    case 1: return relevant ? "Relevant - " : "Deleted - ";
    case 2: return relevant ? "Relevant - " : "Restricted - ";
    case 3: return relevant ? "Start monitoring action - " : "End monitoring action - ";
    default: return nullptr;
  }
}

void LogMonitoringChange(AdviceItem& item, bool relevant, bool fixed, std::uint32_t kind) {
  // A kind of 4 or more gives null and stops here, before the item is looked up in the cache.
  if (const char* prefix = MonitoringChangePrefix(relevant, fixed, kind)) LogItemStatus(item, prefix);
}

void LogReadStatus(AdviceItem& item, bool read) { LogItemStatus(item, read ? "Read - " : "UnRead - "); }

void LogDeletedStatus(AdviceItem& item, bool deleted) { LogItemStatus(item, deleted ? "Deleted - " : "Restored - "); }

}  // namespace SiteStatusLines
