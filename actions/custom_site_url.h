// The URL of a custom site: every custom site lives on the action site's server, beside it,
// so its URL is the action site's URL with the last path element "vuzazuvede" replaced by the
// site's tag ("CustomSite_" and its name).
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// The action site's URL does not end in "/vuzazuvede".
struct BadVuzazuvedeURL : DebuggableException {};
// A custom site's tag does not begin with "CustomSite_".
struct BadSiteTag : DebuggableException {};

inline constexpr UText kCustomSiteTagPrefix{std::string_view("CustomSite_")};

// Both checks compare bytes exactly, letter case included.
std::string ParseVuzazuvedeURL(UText actionSiteURL, UText siteTag);

// A tag a "custom site" command may name: 1 to 64 bytes, each a digit, an ASCII letter, "_"
// or "-".
bool IsValidSiteTag(UText tag);
// A valid tag that also begins with "CustomSite_", so that a URL can be made from it: the only
// kind a subscription may store.
bool IsSubscribableSiteTag(UText tag);
