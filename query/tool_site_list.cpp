// The stored headers know no evaluation state: every site counts as evaluated. The query tools
// change the site-data list only before they evaluate, so no site value outlives its copy.
#include "query/tool_site_list.h"

#include "sites/site_data_list.h"

namespace {

SiteRecord RecordOf(const SiteData& data) {
  SiteRecord record;
  record.storedName = data.name.AsUText().ToStdString();
  record.url = data.url.AsUText().ToStdString();
  record.actionSite = data.descriptor.IsActionSite();
  record.operatorSite = data.descriptor.IsOperatorSite();
  record.customSite = data.descriptor.IsCustomSite();
  record.mailboxSite = data.descriptor.IsMailboxSite();
  record.subscribeTime = data.startDate;
  record.lastGatherTime = data.lastDate;
  record.gatherScheduleAuthority = static_cast<std::int32_t>(data.scheduleOption);
  record.publisherGatherInterval = static_cast<std::int32_t>(data.publisherRepeat);
  record.customGatherInterval = static_cast<std::int32_t>(data.userRepeat);
  record.version = data.currentVersion;
  record.versionList = ManyVersionFromBytes(data.manyVersion);
  return record;
}

}  // namespace

std::uint32_t ToolSiteList::Version() { return SiteDataList::ChangeCount(); }

void ToolSiteList::Refresh() {
  if (built_ && builtFrom_ == Version()) return;
  records_.clear();
  SiteRecord* previous = nullptr;
  for (const SiteData* data = SiteDataList::Head(); data; data = data->next) {
    SiteRecord& record = records_.emplace_back(RecordOf(*data));
    if (previous) previous->next = &record;
    previous = &record;
  }
  built_ = true;
  builtFrom_ = Version();
}

const SiteRecord* ToolSiteList::First() {
  Refresh();
  return records_.empty() ? nullptr : &records_.front();
}

const SiteRecord* ToolSiteList::Current() {
  Refresh();
  const SiteData* current = SiteDataList::Current();
  std::size_t index = 0;
  for (const SiteData* data = SiteDataList::Head(); data; data = data->next, ++index)
    if (data == current) return &records_[index];
  return nullptr;
}
