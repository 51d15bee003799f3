// Turning a masthead file into a loaded site: the action site (and the replacement of a
// site's masthead), operator sites, custom sites and the client's mailbox site. Each parses
// and checks the masthead, finds a site of its URL that is loaded already, or creates one
// through a site slot, and reports every file or format failure as a client event with a
// null result.
#pragma once

#include <cstdint>

#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "platform/text_range.h"

class Site;
struct Masthead;

// The site, or null. `asActionSite` marks the start-up's and the reset's install of the
// action site; without it a loaded master action site is a run-time replacement.
Site* ReplaceSiteMasthead(const FileLocation& masthead, bool asActionSite);

namespace OperatorSites {
Site* InstallMasthead(const FileLocation& masthead, UText operatorName, std::uint32_t operatorNumber);
}  // namespace OperatorSites
namespace CustomSites {
// The custom site `tag` ("CustomSite_" and its name) of the action site that `masthead`
// describes.
Site* AddSite(const FileLocation& masthead, UText tag);
// Brings the loaded custom sites in line with the "CustomSites" subscriptions: a removed site
// is deleted with the background evaluation stopped around it, a missing one installed from
// the action-site masthead, and either change has the content evaluated afresh.
void CheckSubscriptions();
}  // namespace CustomSites
namespace MailboxSite {
Site* InstallMasthead(const FileLocation& masthead, std::uint64_t computerId);
}  // namespace MailboxSite

// Whether the masthead file `incoming`, the site's new masthead, still authorises the file list
// the site holds: its content stays valid only then. A missing or refused list is not.
bool MastheadKeysCompatible(const Site& site, const FileLocation& incoming);

// Replaces the site's two masthead files by copies of `masthead`.
void CopyMastheadIntoSite(Site& site, const FileLocation& masthead);
// Copies a masthead (the installed one, or one an action names) to `to`, a file of `row` in a
// site's folder: read as it is found, written through the row (beside it and renamed over).
void CopyMastheadInto(const FileLocation& masthead, StoredRow row, const FileLocation& to);
