/*
 * Finds a site's next matching content item and fetches its header block, in steps that share one
 * TarnelCursor. NextSiteTarnel puts the cursor on an item and zeroes size, TarnelMessageSize then
 * fills size, and ReadTarnelMessage copies that many bytes into a buffer the caller has set by
 * then.
 */
#include "xml/mime/tarnel_cursor.h"

bool NextSiteTarnel(ContentItemSource* items, const void* site, TarnelCursor* cursor, bool relevantOnly, bool offersOnly) {
  if (!items || !site || !cursor) return false;
  const std::int32_t count = items->Count();
  // The search includes cursor->index itself, so a caller that wants the item after the current
  // one must raise index first.
  for (std::int32_t i = cursor->index; i < count; ++i) {
    const ContentItemSource::Item item = items->ItemAt(i);
    if (!(item.flags & kItemListed) || item.site != site) continue;
    if (relevantOnly && !(item.flags & kItemRelevant)) continue;
    if (offersOnly && !(item.flags & kItemOffer)) continue;
    if (!items->IsItemEnabled(i)) continue;
    cursor->index = i;
    cursor->id = item.id;
    cursor->relevant = (item.flags & kItemRelevant) != 0;
    cursor->size = 0;
    cursor->done = false;
    cursor->siteReference[0] = item.siteReference[0];
    cursor->siteReference[1] = item.siteReference[1];
    return true;
  }
  return false;
}

bool TarnelMessageSize(ContentItemSource* items, TarnelCursor* cursor) {
  if (!items || !cursor || cursor->done) return false;
  try {
    if (cursor->index < 0 || cursor->index >= items->Count()) return false;
    const std::uint32_t length = items->HeaderBlockLength(cursor->index);
    // size is signed and ReadTarnelMessage refuses zero or less, so a length that would turn
    // negative is refused here.
    if (length > 0x7FFFFFFFu) return false;
    cursor->size = static_cast<std::int32_t>(length);
    return true;
  } catch (...) {
    return false;  // the inspectors read a failure as the absence of the item
  }
}

bool ReadTarnelMessage(ContentItemSource* items, TarnelCursor* cursor) {
  if (!items || !cursor || cursor->done || !cursor->buffer || cursor->size <= 0) return false;
  try {
    if (cursor->index < 0 || cursor->index >= items->Count()) return false;
    items->ReadItem(cursor->index, cursor->buffer, static_cast<std::uint32_t>(cursor->size));
    return true;
  } catch (...) {
    return false;
  }
}
