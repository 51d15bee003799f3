// RedirectionIndex: which items of one action's download list share content. Items with the
// same redirection file name are one download (the later ones duplicates); items with another
// name but the same digest need the content once (the later ones synonyms). The first active
// item of each group leads it: its record names every file of the group.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/downloads/download_item.h"
#include "actions/downloads/redirection_record.h"

class RedirectionIndex {
 public:
  // One record per item, in item order; the list must outlive the index.
  explicit RedirectionIndex(DownloadList& list);

  // Marks placed every item the record names and every item of the same content.
  void MarkPlaced(std::size_t record) const;

  std::vector<RedirectionRecord> records;

 private:
  DownloadList& list_;
};
