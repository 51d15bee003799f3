// ActionSettingTable: the entries of a group's sub-actions (an identifier, a value, a
// relevance text and a site text), with both texts pooled. A table holds at most ten
// distinct site texts; an entry that would bring an eleventh is refused through a flag.
#pragma once

#include <cstdint>
#include <vector>

#include "text/strings/auto_ustring.h"

class ActionSettingTable {
 public:
  static constexpr std::size_t kMaxSites = 10;

  void Add(std::uint64_t identifier, std::int32_t value, UText relevance, UText site);

  std::size_t Count() const { return entries_.size(); }
  // The accessors do not check the index.
  std::uint64_t IdAt(std::size_t index) const { return entries_[index].identifier; }
  std::int32_t ValueAt(std::size_t index) const { return entries_[index].value; }
  UText ValueTextAt(std::size_t index) const { return relevances_[entries_[index].relevance].AsUText(); }
  UText NameTextAt(std::size_t index) const { return sites_[entries_[index].site].AsUText(); }
  // An entry was refused for an eleventh distinct site text.
  bool Overflowed() const { return overflow_; }

 private:
  struct Entry {
    std::uint64_t identifier;
    std::int32_t value;
    std::uint32_t relevance;
    std::uint32_t site;
  };

  std::vector<AutoUString<UTF8>> sites_;
  std::vector<AutoUString<UTF8>> relevances_;
  std::vector<Entry> entries_;
  bool overflow_ = false;
};
