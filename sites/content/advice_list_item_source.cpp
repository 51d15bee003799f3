#include "sites/content/advice_list_item_source.h"

#include "sites/content/advice_list.h"
#include "sites/content/content_item_cache.h"
#include "sites/content/message_file.h"

std::int32_t AdviceListItemSource::Count() { return static_cast<std::int32_t>(AdviceList::Instance().Count()); }

ContentItemSource::Item AdviceListItemSource::ItemAt(std::int32_t index) {
  const AdviceItem& item = AdviceList::Instance().At(static_cast<std::uint32_t>(index));
  Item answer;
  answer.flags = item.flags;
  answer.site = item.file->site;
  answer.id = item.itemId;
  return answer;
}

bool AdviceListItemSource::IsItemEnabled(std::int32_t index) {
  AdviceList& list = AdviceList::Instance();
  const auto at = static_cast<std::uint32_t>(index);
  return list.IsItemEnabled(list.At(at), at);
}

std::uint32_t AdviceListItemSource::HeaderBlockLength(std::int32_t index) {
  AdviceItem& item = AdviceList::Instance().At(static_cast<std::uint32_t>(index));
  ContentItemHandle handle = ContentItemCache::Instance().GetHandle(item);
  return handle.Get().message.body - handle.Get().message.start;
}

void AdviceListItemSource::ReadItem(std::int32_t index, char* destination, std::uint32_t count) {
  AdviceItem& item = AdviceList::Instance().At(static_cast<std::uint32_t>(index));
  MessageFile& file = *item.file;
  file.Open();
  try {
    ReadFileRange(file.Path(), item.rangeStart, destination, count);
  } catch (...) {
    file.ReleaseUse();
    TurnIntoMessageFileError(file, "ReadItem");
  }
  file.ReleaseUse();
}
