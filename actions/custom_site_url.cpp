#include "actions/custom_site_url.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {
constexpr std::string_view kActionSiteElement = "/vuzazuvede";
}  // namespace

std::string ParseVuzazuvedeURL(UText actionSiteURL, UText siteTag) {
  const std::string_view url = actionSiteURL.View();
  if (url.size() <= 10 || !url.ends_with(kActionSiteElement)) throw BadVuzazuvedeURL();
  if (!siteTag.View().starts_with(kCustomSiteTagPrefix.View())) throw BadSiteTag();
  std::string custom(url.substr(0, url.size() - kActionSiteElement.size() + 1));
  custom += siteTag.View();
  return custom;
}

bool IsValidSiteTag(UText tag) {
  if (tag.IsEmpty() || tag.Length() > 64) return false;
  return std::all_of(tag.begin, tag.end, [](char c) { return c == '-' || IdentifierCharacterSet().Contains(c); });
}

bool IsSubscribableSiteTag(UText tag) {
  return IsValidSiteTag(tag) && tag.View().starts_with(kCustomSiteTagPrefix.View());
}
