#include "xml/mime/action_setting_table.h"

namespace {

std::size_t Position(const std::vector<AutoUString<UTF8>>& texts, UText text) {
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (UTextEquals(texts[i].AsUText(), text)) return i;
  return texts.size();
}

}  // namespace

void ActionSettingTable::Add(std::uint64_t identifier, std::int32_t value, UText relevance, UText site) {
  std::size_t siteIndex = Position(sites_, site);
  if (siteIndex == sites_.size()) {
    if (sites_.size() == kMaxSites) {
      overflow_ = true;
      return;
    }
    sites_.emplace_back(site);
  }
  std::size_t relevanceIndex = Position(relevances_, relevance);
  if (relevanceIndex == relevances_.size()) relevances_.emplace_back(relevance);
  entries_.push_back({identifier, value, static_cast<std::uint32_t>(relevanceIndex), static_cast<std::uint32_t>(siteIndex)});
}
