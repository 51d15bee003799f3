// The URL of a sibling site: a known site's URL with the last component of its path replaced
// by the sibling's name (query and fragment dropped), as operator and mailbox sites are found
// beside the action site.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

// The URL errors (a text that is no URL, a URL without a path) propagate.
std::string SiblingSiteURL(UText siteURL, UText siteName);
std::string OperatorSiteURL(UText siteURL, std::uint32_t operatorNumber);
std::string MailboxSiteURL(UText siteURL, std::uint64_t computerId);
