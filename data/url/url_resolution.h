// Reference resolution (the strict form of RFC 3986 section 5.2): the absolute URL that a
// reference names relative to a base, and the URLs of a child file or folder under a base.
#pragma once

#include "data/url/url_info.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

AutoUString<UTF8> URLResolve(const URLInfo& reference, const URLInfo& base);
AutoUString<UTF8> URLResolveTexts(UText reference, UText base);
// Replaces the reference it holds by the target URL.
void URLResolveToText(AutoUString<UTF8>& reference, UText base);
// The reference's path merged onto the base's folder.
AutoUString<UTF8> URLMergePaths(const URLInfo& base, const URLInfo& reference);

// The relative URL of one path segment (a colon in it cannot be taken for a scheme), and the
// same with a trailing '/'.
AutoUString<UTF8> URLFromPathSegment(UText name);
AutoUString<UTF8> URLFromFolderSegment(UText name);
AutoUString<UTF8> URLResolveSegment(const URLInfo& base, UText name);
AutoUString<UTF8> URLResolveFolderSegment(const URLInfo& base, UText name);
AutoUString<UTF8> URLChildOf(UText base, UText name);
AutoUString<UTF8> URLFolderChildOf(UText base, UText name);
