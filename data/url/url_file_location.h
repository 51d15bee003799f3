// File URLs and file locations: the "file://" URL of a location (URLInfo::FromFileLocation,
// declared with URLInfo) and the location a URL's path names.
#pragma once

#include "data/url/url_info.h"
#include "platform/files/file_location.h"

// The URL's path, each segment percent-decoded once, from "/". NoPathError without a path;
// IllegalFileName for a decoded segment that is "." or ".." or holds "/" or NUL, which would
// name a place other than the one the URL spells.
FileLocation URLPathToFileLocation(const URLInfo& url);
