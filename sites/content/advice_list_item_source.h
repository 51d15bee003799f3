// The content-item list as the tarnel inspectors enumerate it: items with their flags, site
// (the `Site` object) and id, and the header block of an item read from its content file.
#pragma once

#include "xml/mime/tarnel_cursor.h"

class AdviceListItemSource : public ContentItemSource {
 public:
  std::int32_t Count() override;
  Item ItemAt(std::int32_t index) override;
  bool IsItemEnabled(std::int32_t index) override;
  // From the item's parsed headers in the content-item cache.
  std::uint32_t HeaderBlockLength(std::int32_t index) override;
  void ReadItem(std::int32_t index, char* destination, std::uint32_t count) override;
};
