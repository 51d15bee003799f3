// Rewriting the path of a URL: replacing or dropping segments, and the two normalisations
// that re-encode every segment one canonical way before a URL is sent or compared.
#pragma once

#include "data/url/url_path.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_encodings.h"

AutoUString<UTF8> URLReplacePathSegment(UText url, const URLPathSegment& find, const URLPathSegment& write);
AutoUString<UTF8> URLPathAfterReplacingSegment(UText url, const URLPathSegment& find, const URLPathSegment& write);
// Every segment but the last; a path of one segment keeps it.
AutoUString<UTF8> URLPathWithoutLastSegment(UText path);
AutoUString<UTF8> URLWithoutLastPathSegment(UText url);
// Each segment decoded once and encoded again with the unreserved set.
AutoUString<UTF8> URLNormalizePathEncoding(UText url);
// The same with the decoded segment converted into `encoding` before it is encoded.
// Segments are decoded once only: "%252e%252e" stays an escape and never becomes "..".
AutoUString<UTF8> URLNormalizePath(UText url, const IANANamedTextEncoding& encoding);
