// The fixed records of the legacy site data file: its header, the versions the readers know,
// the closing record and the optional tag records, and the headers of the site variables and
// options files. Each is a constant text range without terminator, compared by length and
// bytes, case-sensitively.
#pragma once

#include <string_view>

#include "platform/text_range.h"

namespace SiteDataTexts {

// The first record of every site data file.
inline constexpr UText Header{std::string_view(">MastrelClient Site Data File")};
// The version the writers emit; then the older versions, newest first.
inline constexpr UText Version118{std::string_view(">Version 1.1.8")};
inline constexpr UText Version117{std::string_view(">Version 1.1.7")};
inline constexpr UText Version116{std::string_view(">Version 1.1.6")};
inline constexpr UText Version115{std::string_view(">Version 1.1.5")};
inline constexpr UText Version114{std::string_view(">Version 1.1.4")};
inline constexpr UText Version113{std::string_view(">Version 1.1.3")};
inline constexpr UText Version112{std::string_view(">Version 1.1.2")};
inline constexpr UText Version111{std::string_view(">Version 1.1.1")};
inline constexpr UText Version110{std::string_view(">Version 1.1.0")};
inline constexpr UText Version109{std::string_view(">Version 1.0.9")};
inline constexpr UText Version108{std::string_view(">Version 1.0.8")};
inline constexpr UText Version107{std::string_view(">Version 1.0.7")};
inline constexpr UText Version106{std::string_view(">Version 1.0.6")};
inline constexpr UText Version105{std::string_view(">Version 1.0.5")};
// The closing record of a rewritten older file.
inline constexpr UText End{std::string_view(">End")};
inline constexpr UText VersionTag{std::string_view(">Vertag")};
// Optional tags: the next item is the last-counted value, then the site flags.
inline constexpr UText LastCountedTag{std::string_view(">LastCountedtag")};
inline constexpr UText SiteFlagsTag{std::string_view(">SiteFlagsTag")};
// The site variables file: header and version.
inline constexpr UText SiteVarsHeader{std::string_view(">TarnelSite Vars File")};
inline constexpr UText SiteVarsVersion{std::string_view(">Version 1.0.1")};
// The options file: header and version (the same text as Version110, a constant of its own).
inline constexpr UText OptionsHeader{std::string_view(">Vantor Options File")};
inline constexpr UText OptionsVersion{std::string_view(">Version 1.1.0")};

// The versions the rewrite of an older file recognises, oldest first, in the order it tries
// them.
inline constexpr UText OlderVersionsOldestFirst[] = {Version105, Version106, Version107, Version108, Version109,
                                                     Version110, Version111, Version112, Version113, Version114,
                                                     Version115};

}  // namespace SiteDataTexts
