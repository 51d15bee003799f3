#include "xml/content/file_list_records.h"

#include "data/url/url_text.h"

namespace {

std::string Whole(const std::string& value) {
  return value.size() >= FileListHeader::kUrlRoom ? std::string() : value;
}

}  // namespace

std::string FileListHeader::FullSiteUrlText() const { return Whole(fullSiteUrl); }

std::string FileListHeader::DiffBaseUrlText() const { return Whole(diffBaseUrl); }

AutoUString<UTF8> FileListHeader::FullSiteUrl() const { return MakeURLText(UText(FullSiteUrlText())); }

AutoUString<UTF8> FileListHeader::DiffUrlFrom(std::uint32_t from) const {
  const std::string base = DiffBaseUrlText();
  if (base.empty() || from == 0 || from >= version) return {};
  const std::uint32_t distance = version - from;
  if (diffList.size() < distance || diffList[distance - 1] != '1') return {};
  return MakeURLText(UText(base + std::to_string(from)));
}
