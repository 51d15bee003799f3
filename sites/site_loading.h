// Loading one stored site at start-up: the legacy data file is imported first, an older row
// is upgraded, the row and the file rows are read back into a new Site, and its check value
// is compared; then the site's masthead decides its organization. A site whose stored state
// fails any check is wiped (object, rows, folder, record) and the failure passes on, so that
// the caller gathers the site afresh; a busy or locked database fails the load and keeps it.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "sites/site.h"
#include "sites/site_database.h"

struct Masthead;
class InspectorContext;

// Notation rows stored for a site without file rows.
struct SiteDataDBMismatch : DebuggableException {};
// The masthead's relevance says the site does not apply to this computer.
struct MastheadNotRelevant {};

namespace SiteLoader {

// Reads a site's masthead file into a record, evaluating its relevance; failures propagate.
using MastheadReader = void (*)(const FileLocation& location, Masthead& masthead);
// The built-in reader, and the one loading uses unless another is installed: the signed
// masthead parsed and verified, its "x-relevant-when" evaluated in the guard context.
void ParseSiteMasthead(const FileLocation& location, Masthead& masthead);
// Null leaves the masthead step out (sites then keep an empty organization): for tools and
// tests that load sites without their mastheads.
void InstallMastheadReader(MastheadReader reader);
// The evaluation context of the masthead relevance guards; may be null.
void SetGuardContext(InspectorContext* context);
InspectorContext* GuardContext();

// The loaded site, or null when its masthead names another gather URL (the site is then
// removed). `governing` is the action site, needed for operator, custom and mailbox sites;
// `omittedFilesText` is handed to the omitted-file list.
Site* LoadSite(UText name, Site* governing, UText omittedFilesText);

}  // namespace SiteLoader

namespace SiteDatabase {
// Rewrites a site's row (and its file rows) in the current format.
void UpgradeSiteRow(sqlite3* connection, UText name);
// Reads a site's row; a missing row reads as empty texts and zeros. out_of_range for an
// integer that does not fit.
void ReadSiteRow(sqlite3* connection, UText name, SiteRow& row, ManyVersion& manyVersion);
}  // namespace SiteDatabase
