// The start-up step that brings the sites and a few process-wide settings into a usable
// state before the first registration: the client version record, the access check, the
// settings upgrade, the optional start-up sleep, the revocation list, the site database, the
// action site from its masthead, every other subscribed site, the checks that mark a client
// reset, the download folders, and the allowed-sites list.
#pragma once

#include <string>

#include "sites/site_database.h"

// False when start-up must stop (the reason is recorded). Main thread, once.
bool InitializeSitesAndSettings();

// "AllowedSites.json" beside the executable: absent gives an empty set, an empty or missing
// "AllowedSites" array the set {"NONE"}. A malformed file raises the JSON failure.
AllowedSiteSet ReadAllowedSitesFile();
