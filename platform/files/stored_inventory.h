// What the agent keeps under its storage, data, settings and common folders, listed once: each
// stored thing's path, its kind, whether a link in its place is followed, how it is written,
// and what the agent does when what stands there cannot be used. One rule serves every row:
// what is of the wrong kind, or refused to the agent for lack of permission, is moved to the
// first free ".bak" name with one line naming both paths, and made anew; a row that carries the
// agent's identity or state is never replaced by nothing: refused, it stops the agent instead.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// Log: a file only ever appended to. Database: an SQLite file with its journals beside it.
// LockFile: a regular file at the path itself, never reached through a link: a lock held on
// anything else (a FIFO, a device, a link's target) would not be the lock others look for.
enum class StoredKind { Folder, RegularFile, Database, ContentFile, Log, LockFile };

// What the agent does when the row's thing cannot be used or written even after the rule.
enum class StoredFailure {
  GoesOn,  // the writer does without it (or tries again at its own pace)
  Stops,   // the agent cannot go on: it stops with the row's reason
  Held,    // the value is held in memory and written once the place takes it again
};

// When the row is checked: before the settings and the log, with the log's first lines, or by
// its writer alone (a row inside each site folder, whose sites are known only later).
enum class StoredPhase { BeforeSettings, AtStart, ByWriter };

// The configured folder a row's path lies in.
enum class StoredBase {
  Storage,    // the agent's storage folder ("/var/opt/TVKClient")
  Common,     // the folder the products of one computer share ("/var/opt/TVKCommon")
  Installed,  // the installed masthead's folder ("/etc/opt/TVKClient"), never written
  Temporary,  // the computer's temporary folder ("/var/tmp"), shared with every user
};

// Whether a symbolic link in the row's place is followed: never (it is of the wrong kind), or
// when its way is safe (where an administrator placed the thing): the link, every link after it
// and every folder it passes belong to root or the agent's user and no one else may write them,
// and it ends at a thing of the row's kind of root or the agent's user that no one else may write.
enum class StoredLinks { NeverFollow, FollowPrivate };

// How the row is written.
enum class StoredWrite {
  Made,      // a folder, made when missing; its content has rows of its own or is its writer's
  Replace,   // written whole beside the file and renamed over it
  InPlace,   // rewritten or extended where it stands
  Append,    // only ever appended to
  Database,  // through the SQLite layer, with its journals
  Never,     // read only
};

// What a thing of the right kind that the agent may not read meets.
enum class StoredRefusal {
  SetAside,  // the rule: moved aside and made anew
  Stops,     // it carries identity or state: the agent stops with the row's reason and a line
             // naming the path and its permission, and nothing is replaced
};

enum class StoredRow {
  LockWrite,
  LockRead,
  SettingsFile,
  SettingsScratch,
  SettingsKept,
  SettingsTemplate,
  ProtectedSettings,
  KeyStorage,
  DataFolder,
  GlobalFolder,
  LogsFolder,
  DayLog,
  RelayChainFolder,
  UploadFolder,
  UICacheFolder,
  UISupportFolder,
  UISessionFolder,
  SiteDatabase,
  ActionHistoryDatabase,
  PowerHistoryDatabase,
  UserSettingsDatabase,
  FullReportMarker,
  EvaluationTimes,
  OlderEvaluationTime,
  PropertyList,
  ResultsFile,
  ResultsScratch,
  Revocations,
  PendingRestarts,
  ConsoleAuthority,
  ArchiveFolder,
  UsageData,
  ReportSequenceData,
  ReportSequenceNext,
  ReplaceScratch,
  ActionScript,
  CloudAnswer,
  ReportFile,
  FastQueryReportFile,
  ReportResponse,
  MeasureLog,
  RequestFolder,
  ResponseFolder,
  TrustedDownloadCerts,
  DownloadArea,
  PluginsFolder,
  CacheFolder,
  CacheDownloadsFolder,
  CacheUtilitiesFolder,
  PeerCacheFolder,
  CommonFolder,
  CommonFile,
  InstalledMasthead,
  SiteFolder,
  SiteLocalFolder,
  SiteGetFolder,
  SiteScratchFolder,
  SiteMastheadFile,
  SiteFileList,
  SiteLocalFile,
  SiteDownloadFolder,
  SiteOmittedFileList,
  SiteContentFile,
  TemporaryFolder,
  TemporaryFile,

  // ---- The rows of the actions and their downloads.
  DebugDownloadArea,
  CachedDownload,
  CachedUtility,
  PeerCacheFile,
  PluginDescriptor,
  SiteDownloadFile,
  ItemizedRequestScratch,
  TrustedDownloadCert,

  // ---- The rows of the sites, their content and gathering.
  SiteNotationFile,
  SiteHeldNotationFile,
  SiteDeletedList,
  SiteInstalledMasthead,
  SiteNewFileList,
  SiteLegacyScratch,
  SiteStagedFile,
  SiteStagedTransform,
  SiteStagedArchive,
  UsageProfilerReport,

  // ---- The rows of the agent's core, reports, registration, archives and peers.
  ActionResultFile,
  ActionResultAcknowledged,
  RemovedSiteFragment,
  ComplianceRequestFile,
  ComplianceLock,
  ComplianceResponseFile,
  ComplianceDocument,

  // Archives, registration, peers, the HTTPS server and queries.
  RelayChainLog,
  KeyStorageSnapshot,
  RegistrationAnswer,
  RelayQueryAnswer,
  ArchiveLastFolder,
  ArchiveNextFolder,
  ArchiveLastFile,
  ArchiveNextFile,
  PeerRelayRequest,
  PeerRelayAnswer,
  FastQueryMessage,
  FastQueryAnswer,

  // ---- The rows of the settings, inspectors, cryptography, queries and the user interface.
  CommonLockWrite,
  CommonLockRead,

};

struct StoredEntry {
  StoredRow row;
  // Below the row's base; "<site>" stands for a site folder's name, "<file>" for a content
  // file's, "<date>" for a day's ("20240131"), "<name>" for any one name its writer gives.
  const char* path;
  StoredKind kind;
  StoredPhase phase;
  StoredFailure failure;
  // For StoredFailure::Stops and StoredRefusal::Stops; for a site's folder, the action site's
  // (the agent goes on without any other site).
  int stopReason;
  // false: there only while or after its feature is used (a gather's scratch folder, the
  // protected settings of an agent given none); a life that registers, gathers and runs an
  // action leaves every lasting row in place.
  bool lasting = true;
  StoredBase base = StoredBase::Storage;
  StoredLinks links = StoredLinks::NeverFollow;
  StoredWrite write = StoredWrite::Replace;
  StoredRefusal refused = StoredRefusal::SetAside;
  // A folder whose content is its writers' own, below any name they give (a download area).
  bool ownsBelow = false;
  // For a folder checked with the start: made there when missing, or left to its writer.
  bool made = true;
  // Another user's, or one others may write, it stops the agent as a refused one does (the
  // settings file, the data folder: what another user could change would be the agent's).
  bool mustBePrivate = false;
  // What the row holds, as lines name it ("the settings file").
  const char* what = "";
};

namespace StoredInventory {

std::span<const StoredEntry> Entries();
const StoredEntry& Entry(StoredRow row);
// The row's base folder in use; UnsetStorageLocation for a storage row before the storage folder
// is set.
FileLocation BaseOf(const StoredEntry& entry);
// Whether the row's pattern names the location: its own path, a name the rule set it aside as,
// or, for a row that owns what lies below it, a path below it. `whole`, when given, is set when
// the location is the row's own place (or what the rule set it aside as), not a path below it.
bool Names(const StoredEntry& entry, const FileLocation& location, bool* whole = nullptr);
// The row's location; `site` and `file` fill the placeholders ("<date>" and "<name>" take
// `file` as well).
FileLocation LocationOf(const StoredEntry& entry, const std::string& site = "Site", const std::string& file = "File");
FileLocation LocationOf(StoredRow row, const std::string& site = "Site", const std::string& file = "File");
// The row's last name in `folder` (a site's own folder for a site's row), `name` filling its
// placeholder.
FileLocation ChildOf(const FileLocation& folder, StoredRow row, const std::string& name = std::string());
// The row a path below one of the bases belongs to: its own path, a name the rule set it aside
// as, or anything below a row that owns what lies below it; null for a path no row names.
const StoredEntry* RowOf(const FileLocation& location);
// The same for a path given relative to one of the bases ("" for the base itself).
const StoredEntry* RowOf(StoredBase base, const std::string& relative);

// The one rule at `location`: what stands there and cannot be used as `kind` (a file, a
// dangling link, a FIFO, socket or device for a folder; a folder, a dangling link, a FIFO,
// socket or device for a file; with `links` NeverFollow, any link; with FollowPrivate, a link
// to anything but a thing of the kind owned by this process's user that no one else may write;
// for a lock file, anything but a regular file at the path itself, whatever `links` says;
// a folder this process may not read, write and search, a regular file it may not read and
// write) is moved to the first free ".bak" name, and a folder is made anew (`folderMode`)
// unless `makeFolder` is false (a file is made by its writer). Gives where it went, empty when
// nothing was in the way; raises the file error when it cannot be moved or made.
FileLocation SetAsideUnusable(const FileLocation& location, StoredKind kind, unsigned folderMode = 0777,
                              bool makeFolder = true, StoredLinks links = StoredLinks::FollowPrivate);
// Whether something at the location went aside in this life: a reader that finds its name empty
// need not tell it again.
bool WasSetAside(const FileLocation& location);
// Once a writer has put the location's thing back.
void ForgetSetAside(const FileLocation& location);
// Whether what stands at the location is of the kind under `links`, without the permission
// test: the kind check every reader of a stored thing makes.
bool IsOfKind(const FileLocation& location, StoredKind kind, StoredLinks links);
// Whether the row stops the agent on what stands at the location: a thing of its kind that carries
// identity or state, which this process may not read (a folder: read, write and search).
bool Refuses(const StoredEntry& entry, const FileLocation& location);
// Whether `name` is one of the journals SQLite keeps beside the database `database`.
bool IsJournalOf(const std::string& database, const std::string& name);
// Whether a name is one the rule gives: ending in ".bak" or ".bak" and a number.
bool IsSetAsideName(const std::string& name);
// The line for it: "<path> was no folder: moved aside to <aside> and the folder made." or
// "<path> was no regular file: moved aside to <aside>, and the file is made anew."; when what
// went aside is of the right kind (so it was refused), "<path> could not be read, written or
// searched: ..." for a folder and "<path> could not be read or written: ..." for a file.
std::string SetAsideText(const FileLocation& location, StoredKind kind, const FileLocation& aside,
                         StoredLinks links = StoredLinks::FollowPrivate);
// The line for a row that is refused and stops the agent: "<path> may not be read and written
// by the agent (mode 0000, owner 0): <what> is kept as it is and the agent stops."
std::string RefusedStopText(const StoredEntry& entry, const FileLocation& location);

// The line for a row that carries identity or state (refused == Stops) and stops the agent on
// what stands in its place that cannot be trusted, naming the step, its mode and owner:
// "<path> is a symbolic link the agent does not follow, as <step> is a folder others may write
// (mode 1777, owner 0): <what> is kept as it is and the agent stops." for a link the row does
// not follow along a safe way, and for a row that must be private, "<path> belongs to another
// user (mode 0600, owner 65534): ..." or "<path> may be written by others (mode 0666, owner 0):
// ...". Empty when the thing may be used.
std::string UntrustedStopText(const StoredEntry& entry, const FileLocation& location);
// The same words ending in `end` (what the agent does instead) in place of the stop.
std::string UntrustedText(const StoredEntry& entry, const FileLocation& location, const std::string& end);

// The line for one that may be read but not written: "<path> may be read but not written by the
// agent (mode 0400, owner 0): <what> is used as it is, and changes are held in memory."
std::string ReadOnlyText(const StoredEntry& entry, const FileLocation& location);

// The rule for the row at `location`, with its line said; a row
// checked by its writer alone only sets aside, its writer makes the folder. False
// when what stands there could not be moved or made, or is refused to a row that stops; then the
// line says so, with the path. `aside`, when given, is where it went (empty when nothing was in
// the way).
bool Prepare(StoredRow row, const FileLocation& location, unsigned folderMode = 0777, FileLocation* aside = nullptr);
// Every row of the phase in table order; false at the first row that stops the agent (its line
// said, and on standard error while no log writer is installed).
bool PrepareAll(StoredPhase phase);
// The first row of `phase` that failed in the last PrepareAll, for its stop reason.
const StoredEntry* LastFailure();

// Where the lines go: held until a writer is installed, then handed to it as they come.
using LineWriter = void (*)(UText line);
void InstallLineWriter(LineWriter writer);
void Say(const std::string& line);
// How many lines Say has said in this process: a writer that failed can tell whether the rule
// set something aside meanwhile.
std::uint64_t SaidCount();
// A line the agent stops on: to the writer, or to standard error while there is none.
void SayStop(const std::string& line);

}  // namespace StoredInventory
