#include "agent/context/content_item_facets.h"

#include <algorithm>

#include "relevance/engine/inspector_context.h"
#include "sites/content/advice_list.h"
#include "sites/content/advice_list_item_source.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_record.h"
#include "sites/site.h"
#include "xml/mime/content_messages.h"
#include "xml/mime/tarnel_cursor.h"

namespace {

AdviceListItemSource& Items() {
  static AdviceListItemSource items;
  return items;
}

// The record's item is still the one at its position.
bool StillListed(const TarnelRecord& item) {
  const AdviceList& list = AdviceList::Instance();
  return item.position < list.Count() && list.At(item.position).itemId == item.id;
}

bool NextSiteItem(InspectorTarnelContext&, const SiteRecord* site, TarnelRecord& item, bool relevantOnly,
                  bool offersOnly) {
  if (!site) return false;
  const Site* target = SiteList::FindByName(UText(site->storedName));
  if (!target) return false;
  TarnelCursor cursor;
  cursor.index = static_cast<std::int32_t>(item.position);
  if (!NextSiteTarnel(&Items(), target, &cursor, relevantOnly, offersOnly)) return false;
  item.siteName = site->storedName;
  item.relevant = cursor.relevant ? 1 : 0;
  item.id = cursor.id;
  item.position = static_cast<std::uint32_t>(cursor.index);
  item.headerSize = 0;
  item.headersUnavailable = 0;
  return true;
}

bool MeasureHeaders(InspectorTarnelContext&, TarnelRecord& item) {
  if (item.headersUnavailable || !StillListed(item)) return false;
  TarnelCursor cursor;
  cursor.index = static_cast<std::int32_t>(item.position);
  if (!TarnelMessageSize(&Items(), &cursor)) return false;
  item.headerSize = static_cast<std::uint32_t>(cursor.size);
  return true;
}

bool ReadHeaders(InspectorTarnelContext&, const TarnelRecord& item) {
  if (item.headersUnavailable || !item.headerBuffer || item.headerSize == 0 || !StillListed(item)) return false;
  TarnelCursor cursor;
  cursor.index = static_cast<std::int32_t>(item.position);
  cursor.size = static_cast<std::int32_t>(item.headerSize);
  cursor.buffer = item.headerBuffer;
  return ReadTarnelMessage(&Items(), &cursor);
}

bool NextHeader(InspectorTarnelContext&, UText text, UText& name, UText& value, UText& rest) {
  return FindTarnelHeader(text, name, value, rest);
}

struct GroupLookupMemory {
  std::uint32_t index = 0;
  std::int64_t id = 0;
  bool valid = false;
  std::uint32_t sinceYield = 0;
};

GroupLookupMemory& Memory() {
  static GroupLookupMemory memory;
  return memory;
}

constexpr std::uint32_t kEvaluatedLeaf = NotationFlags::Leaf | NotationFlags::StateLoaded;
constexpr std::uint8_t kTakenMarks = AdviceItem::kListedMark | AdviceItem::kOfferTaken;

bool IsCandidate(const AdviceItem& item) {
  return (item.flags & kEvaluatedLeaf) == kEvaluatedLeaf && (item.flagsByte & kTakenMarks) != 0;
}

bool Matches(const AdviceItem& item, std::int64_t group, UText url) {
  return item.itemId == static_cast<std::uint64_t>(group) && item.file && item.file->site &&
         item.file->site->URL() == url.View();
}

}  // namespace

void FillContentItemFacet(InspectorTarnelContext& facet) {
  facet.NextSiteItem = NextSiteItem;
  facet.MeasureHeaders = MeasureHeaders;
  facet.ReadHeaders = ReadHeaders;
  facet.NextHeader = NextHeader;
  facet.SitesFlag = [](InspectorTarnelContext&) { return AnySiteHasPendingItems(); };
  // The list answers with the relevance it last found; it never withholds it.
  facet.RelevanceUnavailable = [](InspectorTarnelContext&) { return false; };
  facet.ItemCount = [](InspectorTarnelContext&) { return AdviceList::Instance().Count(); };
}

bool FindSiteGroupItem(std::int64_t group, UText url, bool (*mayContinue)(), SiteGroup& result) {
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t count = list.Count();
  GroupLookupMemory& memory = Memory();
  const auto found = [&](std::uint32_t index) {
    const AdviceItem& item = list.At(index);
    result.member = (item.flags & NotationFlags::Relevant) != 0;
    result.id = static_cast<std::int64_t>(item.itemId);
    memory.index = index;
    memory.id = group;
    memory.valid = true;
    return true;
  };
  const auto look = [&](std::uint32_t index) {
    const AdviceItem& item = list.At(index);
    if (!IsCandidate(item)) return false;
    if (++memory.sinceYield == 12) {
      memory.sinceYield = 0;
      if (mayContinue && !mayContinue()) InspectorInterrupter::Current().RestartTiming();
    }
    return Matches(item, group, url);
  };
  if (memory.valid && memory.id == group && memory.index < count) {
    const AdviceItem& item = list.At(memory.index);
    if (IsCandidate(item) && Matches(item, group, url)) return found(memory.index);
  }
  const std::uint32_t start = std::min(list.Position().index, count);
  for (std::uint32_t index = start; index-- > 0;)
    if (look(index)) return found(index);
  for (std::uint32_t index = start; index < count; ++index)
    if (look(index)) return found(index);
  return false;
}
