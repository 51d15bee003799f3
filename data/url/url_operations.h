// Small operations on URL texts that the transfer code calls: moving a relay URL from its
// plain HTTP port to the secure port, the last component of a URL's path as a file name, and a
// UTF-8 URL's path spelled in another character set.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "text/charset/text_encoding.h"
#include "text/strings/auto_ustring.h"

// An "http" URL (any case) with the explicit port `plainPort` rebuilt as "https" on
// `securePort`, its other components unchanged; any other text comes back as it is.
AutoUString<UTF8> RewriteToHttpsPort(UText url, std::uint32_t plainPort, std::uint32_t securePort);

class URLInfo;

// The URL has no path, or an empty one.
struct URLHasNoLastComponent : DebuggableException {};

// The text after the path's last "/" (empty when the path ends with one), percent-decoded.
AutoUString<UTF8> URLLastPathComponent(const URLInfo& url);
AutoUString<UTF8> URLTextLastPathComponent(UText url);

// The UTF-8 URL with each segment of its path decoded and encoded again, with the URL
// character classes, as bytes of `encoding`; a character that encoding lacks is substituted.
// Everything around the path stays as it is.
AutoUString<UTF8> URLPathInEncoding(UText url, const IANANamedTextEncoding& encoding);
