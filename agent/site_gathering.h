// The agent's gathers over the gather pass: the service loop's gather phase, which the control
// manager's gather requests steer, the control commands' gathers, the check of the stored
// lists after a command poll, and the operator-site update over the action site. Also the
// hooks through which the gather reaches the site installation of this program. Main thread
// only; every pass borrows the relay query settings.
#pragma once

#include <cstdint>

class FileLocation;
class Site;
struct Masthead;

// Fills the gather's site-installation hooks and the control manager's gather-hash answer.
void InstallGatherHooks();

// The action site's folder gone while the agent runs (removed, or of the wrong kind and set
// aside): it is made anew with the site's own masthead, told once, and the site's content is
// gathered again from the start with the next gather phase; its actions' states are the site
// database's and stay. Nothing while the folder stands. The data folder itself gone, or another
// in its place, took the action history with it: one line, and the agent stops with the data
// folder's reason.
void KeepActionSiteFolder(Site& site);
// Notes the data folder the agent starts with, which KeepActionSiteFolder holds it to.
void NoteDataFolder();

// The service loop's gather phase: the requested gathers, or the scheduled pass when none is
// requested; every request is cleared afterwards.
// True when a gather pass looked at the sites.
bool RunGatherPhase();
// A registration that holds, at start-up or after being required: the next gather phase looks
// at the action site and the mailbox site at once rather than at their next scheduled time.
void RequestGathersAfterRegistration();
// Microseconds until the scheduled gather next looks at the sites.
std::int64_t MicrosecondsToScheduledGather();
// The action site's gather of a GatherAction or ForceRefresh command.
void GatherActionSite();
// ForceRefresh's gather of the mailbox site and the operator sites.
void GatherOperatorAndMailboxSites();
// GatherHash: every site of that URL checksum whose version differs is gathered.
void GatherSitesByHash(std::uint32_t version, std::uint32_t urlChecksum, bool multiVersion);
// After a command poll: a stored list that must be gathered again asks for a forced pass.
void CheckStoredSitesAfterPoll();

// The operator set from the action-site masthead, then the operator sites brought in line.
void UpdateOperatorSitesFromMasthead(const Masthead& masthead, const FileLocation& mastheadFile);
// The operator sites brought in line with the operator set already loaded, over the site
// that owns the evaluation context; nothing without one.
void UpdateOperatorSitesForCurrentSite();
