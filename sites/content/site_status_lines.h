// The short status lines the agent writes about sites and their content items: the prefixes
// and templates, the rule that picks a content item's relevance prefix, and the URL scheme
// matched to whether the agent talks HTTPS. The writers of the client log put the site's
// name and URL, or the item's subject and id, around them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

class Site;
class AdviceItem;

// The URL with "https:" in front when `secure`, "http:" when not; a URL with another scheme,
// or the wanted one already (ASCII case ignored), is copied unchanged.
std::string SetURLSchemeSecure(UText url, bool secure);

namespace SiteStatusLines {

// "Unsubscribed from TarnelSite and delete tarnels."
void LogUnsubscribed(Site& site);
// "Downloaded '{url}' as '{name}'" / "Failed downloading '{url}' as '{name}'".
void ReportDownloadSuccess(Site& site, UText url, bool secure, const FileLocation& file);
void ReportDownloadFailure(Site& site, UText url, bool secure, const FileLocation& file);

// The prefix of a content item whose relevance was set, by its kind (0 to 3); null for any
// other kind, which writes nothing.
const char* MonitoringChangePrefix(bool relevant, bool fixed, std::uint32_t kind);
// The item's lines name it by the subject of its header (through the content-item cache) and
// its id, under the heading of its file's site; an item whose file cannot be read writes none.
void LogMonitoringChange(AdviceItem& item, bool relevant, bool fixed, std::uint32_t kind);
// "Read - " / "UnRead - ".
void LogReadStatus(AdviceItem& item, bool read);
// "Deleted - " / "Restored - ".
void LogDeletedStatus(AdviceItem& item, bool deleted);

}  // namespace SiteStatusLines
