// The table of stored things and the one rule applied to each. Lines said before the agent's
// log is open are held for it, so that a start-up that sets something aside tells it in the log.
#include "platform/files/stored_inventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "platform/files/file_error.h"
#include "platform/files/file_operations.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/retry.h"
#include "platform/files/safe_path.h"
#include "platform/files/storage_locations.h"
#include "platform/files/wildcard.h"
#include "platform/system_paths.h"

namespace {

using enum StoredKind;
using enum StoredPhase;
using enum StoredFailure;
using StoredBase::Common;
using StoredBase::Installed;
using StoredBase::Storage;
using StoredBase::Temporary;
using StoredLinks::FollowPrivate;
using StoredLinks::NeverFollow;

// A row of the table: the place, kind and phase first, the rest said by name after it.
struct Row : StoredEntry {
  constexpr Row(StoredRow row, const char* path, StoredKind kind, StoredPhase phase, StoredFailure failure,
                int stopReason, bool lasting = true)
      : StoredEntry{row, path, kind, phase, failure, stopReason, lasting} {
    write = kind == Folder                      ? StoredWrite::Made
            : kind == StoredKind::Database      ? StoredWrite::Database
            : kind == Log                       ? StoredWrite::Append
                                                : StoredWrite::Replace;
    // An administrator may place a folder elsewhere through a link of the agent's own.
    links = kind == Folder ? FollowPrivate : NeverFollow;
  }
  constexpr Row& In(StoredBase where) { return base = where, *this; }
  constexpr Row& Links(StoredLinks rule) { return links = rule, *this; }
  constexpr Row& Written(StoredWrite form) { return write = form, *this; }
  constexpr Row& Refused(StoredRefusal rule, int reason) { return refused = rule, stopReason = reason, *this; }
  constexpr Row& Below() { return ownsBelow = true, *this; }
  constexpr Row& NotMade() { return made = false, *this; }
  constexpr Row& MustBePrivate() { return mustBePrivate = true, *this; }
  constexpr Row& What(const char* text) { return what = text, *this; }
  // A site's folder that takes no write: the agent goes on without the site, but cannot go on
  // without the action site, and stops with `reason` when the folder is the action site's.
  constexpr Row& ActionSiteStops(int reason) { return stopReason = reason, *this; }
};

// Reasons: 26 the single-instance lock, 20 the storage the agent cannot make or may not read,
// 24 the action site's folders when they take no write.
// The settings file, the protected settings, the key storage, the data folder, the site
// database and the report-sequence files carry the agent's identity and state: refused, they
// stop it rather than being replaced by nothing. Everything else has a writer that makes it anew.
// Every row of a fixed path is looked at with each start, and each site's rows as the site loads;
// a row that is not `lasting` is there only while (or after) its feature is used.
constexpr StoredEntry kEntries[] = {
    Row(StoredRow::LockWrite, ".TVKClientRunning.write", LockFile, BeforeSettings, Stops, 26)
        .Written(StoredWrite::InPlace)
        .What("the single-instance lock"),
    Row(StoredRow::LockRead, ".TVKClientRunning.read", LockFile, BeforeSettings, Stops, 26)
        .Written(StoredWrite::InPlace)
        .What("the single-instance lock"),
    Row(StoredRow::SettingsFile, "tvkclient.config", RegularFile, BeforeSettings, Held, 0)
        .Links(FollowPrivate)
        .Refused(StoredRefusal::Stops, 20)
        .MustBePrivate()
        .What("the settings file"),
    Row(StoredRow::SettingsScratch, "tvkclient.config.<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a save of the settings file"),
    Row(StoredRow::SettingsKept, "tvkclient.config.replaced<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("the settings file's kept copy"),
    Row(StoredRow::SettingsTemplate, "tvkclient.config.default", RegularFile, AtStart, GoesOn, 0, false)
        .Written(StoredWrite::Never)
        .What("the settings file's template"),
    Row(StoredRow::ProtectedSettings, "tvkclient.obf", RegularFile, AtStart, Held, 0, false)
        .Links(FollowPrivate)
        .Refused(StoredRefusal::Stops, 20)
        .What("the protected settings"),
    Row(StoredRow::KeyStorage, "KeyStorage", Folder, AtStart, GoesOn, 0, false)
        .NotMade()
        .Refused(StoredRefusal::Stops, 20)
        .Below()
        .What("the key storage"),
    Row(StoredRow::DataFolder, "__TVKData", Folder, BeforeSettings, Stops, 20)
        .Refused(StoredRefusal::Stops, 20)
        .MustBePrivate()
        .What("the data folder"),
    Row(StoredRow::GlobalFolder, "__TVKData/__Global", Folder, BeforeSettings, Stops, 20),
    Row(StoredRow::LogsFolder, "__TVKData/__Global/Logs", Folder, BeforeSettings, Stops, 20),
    Row(StoredRow::DayLog, "__TVKData/__Global/Logs/<date>", Log, ByWriter, GoesOn, 0).What("the day's log"),
    Row(StoredRow::RelayChainFolder, "__TVKData/__Global/RelayChain", Folder, BeforeSettings, Stops, 20).Below(),
    Row(StoredRow::UploadFolder, "__TVKData/__Global/Upload", Folder, AtStart, GoesOn, 0).Below(),
    Row(StoredRow::UICacheFolder, "__TVKData/__UICache", Folder, AtStart, GoesOn, 0).Below(),
    Row(StoredRow::UISupportFolder, "__TVKData/__UISupport", Folder, AtStart, GoesOn, 0, false).NotMade().Below(),
    Row(StoredRow::UISessionFolder, "__TVKData/__UISession", Folder, AtStart, GoesOn, 0, false).NotMade().Below(),
    Row(StoredRow::SiteDatabase, "__TVKData/SiteData.db", StoredKind::Database, AtStart, GoesOn, 0)
        .Refused(StoredRefusal::Stops, 20)
        .What("the site database"),
    Row(StoredRow::ActionHistoryDatabase, "__TVKData/__Global/ActionHistory.db", StoredKind::Database, AtStart,
        GoesOn, 0)
        .What("the action history"),
    Row(StoredRow::PowerHistoryDatabase, "__TVKData/__Global/PowerHistory.db", StoredKind::Database, AtStart,
        GoesOn, 0, false)
        .What("the power history"),
    Row(StoredRow::UserSettingsDatabase, "__TVKData/__Global/UserSettings.db", StoredKind::Database, AtStart,
        GoesOn, 0, false)
        .What("the user settings"),
    Row(StoredRow::FullReportMarker, "__TVKData/__Global/__fullReportNeeded", RegularFile, AtStart, Held, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the full-report marker"),
    // Written as the agent stops.
    Row(StoredRow::EvaluationTimes, "__TVKData/__Global/__EMSerialization", RegularFile, AtStart, Held, 0, false)
        .What("the evaluation times"),
    Row(StoredRow::OlderEvaluationTime, "__TVKData/__Global/__LastUDPTime", RegularFile, AtStart, GoesOn, 0, false)
        .What("the evaluation time of an earlier version"),
    Row(StoredRow::PropertyList, "__TVKData/__Global/__PropertyList", RegularFile, AtStart, Held, 0, false)
        .What("the property schedule"),
    Row(StoredRow::ResultsFile, "__TVKData/__Global/__results", RegularFile, AtStart, Held, 0, false)
        .What("the property results"),
    Row(StoredRow::ResultsScratch, "__TVKData/__Global/__resultmp", RegularFile, AtStart, GoesOn, 0, false)
        .What("the property results of a report under way"),
    Row(StoredRow::Revocations, "__TVKData/__Global/__revocations", RegularFile, AtStart, GoesOn, 0, false)
        .What("the revocation list"),
    Row(StoredRow::PendingRestarts, "__TVKData/__Global/__PendingRestartList", RegularFile, AtStart, Held, 0, false)
        .What("the pending restarts"),
    Row(StoredRow::ConsoleAuthority, "__TVKData/__Global/ConsoleSession.Xauthority", RegularFile, AtStart, GoesOn, 0,
        false)
        .What("the console session's X authority"),
    Row(StoredRow::ArchiveFolder, "__TVKData/__Global/Archive", Folder, AtStart, GoesOn, 0, false).NotMade().Below(),
    Row(StoredRow::UsageData, "__TVKData/__Global/UsageData", Folder, AtStart, GoesOn, 0, false).NotMade().Below(),
    Row(StoredRow::ReportSequenceData, "ReportSequenceData", RegularFile, AtStart, Held, 0)
        .Links(FollowPrivate)
        .Refused(StoredRefusal::Stops, 20)
        .What("the report sequence"),
    Row(StoredRow::ReportSequenceNext, "ReportSequenceNext", RegularFile, AtStart, Held, 0)
        .Links(FollowPrivate)
        .Refused(StoredRefusal::Stops, 20)
        .What("the next report number"),
    Row(StoredRow::ReplaceScratch, ".new<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a file being replaced"),
    Row(StoredRow::ActionScript, "__tvk<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("an action's script"),
    Row(StoredRow::CloudAnswer, "__TVKData/__Global/request.cloud", RegularFile, AtStart, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a cloud provider's answer"),
    // Built in memory and posted from there while the file takes no write.
    Row(StoredRow::ReportFile, "__report", RegularFile, AtStart, Held, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the report being posted"),
    Row(StoredRow::FastQueryReportFile, "__fasteval_report", RegularFile, AtStart, Held, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the query results being posted"),
    Row(StoredRow::ReportResponse, "__report_response", RegularFile, AtStart, Held, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the relay's answer to a report"),
    Row(StoredRow::MeasureLog, "measure.<name>", RegularFile, ByWriter, GoesOn, 0, false).What("the measure log"),
    Row(StoredRow::RequestFolder, "RequestDir", Folder, AtStart, GoesOn, 0).NotMade().Below(),
    Row(StoredRow::ResponseFolder, "ResponseDir", Folder, AtStart, GoesOn, 0, false).NotMade().Below(),
    Row(StoredRow::TrustedDownloadCerts, "TrustedDownloadCerts", Folder, AtStart, GoesOn, 0).NotMade().Below(),
    Row(StoredRow::DownloadArea, "__Download", Folder, AtStart, GoesOn, 0).Below(),
    Row(StoredRow::PluginsFolder, "__Plugins", Folder, AtStart, GoesOn, 0, false).NotMade().Below(),
    Row(StoredRow::CacheFolder, "__Cache", Folder, AtStart, GoesOn, 0),
    Row(StoredRow::CacheDownloadsFolder, "__Cache/Downloads", Folder, AtStart, GoesOn, 0).Below(),
    Row(StoredRow::CacheUtilitiesFolder, "__Cache/Utilities", Folder, AtStart, GoesOn, 0).Below(),
    Row(StoredRow::PeerCacheFolder, "__PeerCache", Folder, AtStart, GoesOn, 0).Below(),
    Row(StoredRow::CommonFolder, "", Folder, ByWriter, GoesOn, 0).In(Common),
    Row(StoredRow::CommonFile, "<name>", RegularFile, ByWriter, GoesOn, 0).In(Common).What("a shared record"),
    Row(StoredRow::InstalledMasthead, "<name>", RegularFile, ByWriter, GoesOn, 0)
        .In(Installed)
        .Links(FollowPrivate)
        .Written(StoredWrite::Never)
        .What("the installed masthead"),
    // The action site can be neither loaded nor made anew in a folder that takes no write.
    Row(StoredRow::SiteFolder, "__TVKData/<site>", Folder, ByWriter, GoesOn, 0).ActionSiteStops(24),
    Row(StoredRow::SiteLocalFolder, "__TVKData/<site>/__Local", Folder, ByWriter, GoesOn, 0).ActionSiteStops(24),
    Row(StoredRow::SiteGetFolder, "__TVKData/<site>/__Local/Get", Folder, ByWriter, GoesOn, 0, false).Below(),
    Row(StoredRow::SiteScratchFolder, "__TVKData/<site>/__Local/Tmp", Folder, ByWriter, GoesOn, 0, false).Below(),
    Row(StoredRow::SiteMastheadFile, "__TVKData/<site>/__Local/Masthead", RegularFile, ByWriter, GoesOn, 0)
        .What("the site's masthead"),
    Row(StoredRow::SiteFileList, "__TVKData/<site>/__Local/FileList", RegularFile, ByWriter, GoesOn, 0)
        .What("the site's file list"),
    Row(StoredRow::SiteLocalFile, "__TVKData/<site>/__Local/<name>", ContentFile, ByWriter, GoesOn, 0, false),
    Row(StoredRow::SiteDownloadFolder, "__TVKData/<site>/__Download", Folder, ByWriter, GoesOn, 0, false).Below(),
    Row(StoredRow::SiteOmittedFileList, "__TVKData/<site>/__OmittedFileList", RegularFile, ByWriter, GoesOn, 0, false)
        .What("the site's omitted files"),
    Row(StoredRow::SiteContentFile, "__TVKData/<site>/<file>", ContentFile, ByWriter, GoesOn, 0),
    Row(StoredRow::TemporaryFolder, "", Folder, ByWriter, GoesOn, 0).In(Temporary).NotMade(),
    Row(StoredRow::TemporaryFile, "<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .In(Temporary)
        .Written(StoredWrite::InPlace)
        .What("a scratch file"),

    // ---- The rows of the actions and their downloads.
    // Copies of downloads that failed their check, kept while the option asks for them.
    Row(StoredRow::DebugDownloadArea, "__DebugDownload", Folder, ByWriter, GoesOn, 0, false)
        .Links(NeverFollow)
        .NotMade()
        .Below()
        .What("the kept copies of failed downloads"),
    Row(StoredRow::CachedDownload, "__Cache/Downloads/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a cached download"),
    Row(StoredRow::CachedUtility, "__Cache/Utilities/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a cached utility"),
    Row(StoredRow::PeerCacheFile, "__PeerCache/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a download shared with peers"),
    // Placed by an administrator, perhaps as a link to a file of the agent's own user.
    Row(StoredRow::PluginDescriptor, "__Plugins/plugin_<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Links(FollowPrivate)
        .Written(StoredWrite::Never)
        .What("a download plug-in's descriptor"),
    // What an action's script finds in its site's "__Download" when it runs.
    Row(StoredRow::SiteDownloadFile, "__TVKData/<site>/__Download/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("an action's download"),
    Row(StoredRow::ItemizedRequestScratch, "__ida<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("an itemized download request"),
    // Placed by an administrator, perhaps as a link to a certificate of the system's own.
    Row(StoredRow::TrustedDownloadCert, "TrustedDownloadCerts/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Links(FollowPrivate)
        .Written(StoredWrite::Never)
        .What("a trusted download certificate"),

    // ---- The rows of the sites, their content and gathering.
    // A content file's notations, rewritten where they stand; while the gather replaces the
    // file they wait under ".tmp" for the new file's items.
    Row(StoredRow::SiteNotationFile, "__TVKData/<site>/<file>.dat", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a content file's notations"),
    Row(StoredRow::SiteHeldNotationFile, "__TVKData/<site>/<file>.tmp", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a content file's notations carried over to its new copy"),
    Row(StoredRow::SiteDeletedList, "__TVKData/<site>/__Local/Deleted", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::Append)
        .What("the site's removed items"),
    Row(StoredRow::SiteInstalledMasthead, "__TVKData/<site>/__Local/masthead", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::Never)
        .What("the masthead the site was installed with"),
    Row(StoredRow::SiteNewFileList, "__TVKData/<site>/__Local/FileLNew", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the site's new file list"),
    Row(StoredRow::SiteLegacyScratch, "__TVKData/<site>/__Local/SiteTemp", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the site data of an earlier version being converted"),
    // What a gather fetches waits in the site's Get folder, under the name of the file it
    // becomes, until the gather puts it in place; the folder is there only while a gather is.
    Row(StoredRow::SiteStagedFile, "__TVKData/<site>/__Local/Get/<name>", ContentFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a fetched file"),
    Row(StoredRow::SiteStagedTransform, "__TVKData/<site>/__Local/Get/___<name>", RegularFile, ByWriter, GoesOn, 0,
        false)
        .Written(StoredWrite::InPlace)
        .What("a fetched file being decrypted"),
    Row(StoredRow::SiteStagedArchive, "__TVKData/<site>/__Local/Get/__TempUpdate<name>", RegularFile, ByWriter, GoesOn,
        0, false)
        .Written(StoredWrite::InPlace)
        .What("a fetched site archive"),
    // The evaluation profiler's report, where no setting names another place for it.
    Row(StoredRow::UsageProfilerReport, "__TVKData/usageprofiler.txt<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the evaluation profiler's report"),

    // ---- The rows of the agent's core, reports, registration, archives and peers.
    // An action's or analysis's answers, written when they change and acknowledged (renamed to
    // ".qid") once a report carrying them was taken.
    Row(StoredRow::ActionResultFile, "__TVKData/<site>/__<name>.qtp", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("an action's result"),
    // Held in memory while it takes no write, so the same answers are not reported again.
    Row(StoredRow::ActionResultAcknowledged, "__TVKData/<site>/__<name>.qid", RegularFile, ByWriter, Held, 0, false)
        .What("an action's reported result"),
    Row(StoredRow::RemovedSiteFragment, "__TVKData/<site>/__<name>.usd", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a removed site's report fragment"),
    Row(StoredRow::ComplianceRequestFile, "RequestDir/<name>.xml", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a compliance request"),
    // Held by whichever process serves the requests, so that one at a time does.
    Row(StoredRow::ComplianceLock, "RequestDir/lockfile", LockFile, AtStart, GoesOn, 0, false)
        .What("the compliance requests' lock"),
    Row(StoredRow::ComplianceResponseFile, "ResponseDir/<name>.xml", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a compliance response"),
    Row(StoredRow::ComplianceDocument, "__TVKData/<site>/__Compliance/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::Never)
        .What("a site's compliance document"),

    // Archives, registration, peers, the HTTPS server and queries.
    // One line per registration answer, in the file of the day; never reached through a link.
    Row(StoredRow::RelayChainLog, "__TVKData/__Global/RelayChain/<date>.txt", Log, ByWriter, GoesOn, 0, false)
        .What("the relay chain's day file"),
    // The key storage as it was before a key exchange, put back when the exchange fails.
    Row(StoredRow::KeyStorageSnapshot, "KeyStorage.previous", Folder, AtStart, GoesOn, 0, false)
        .Links(NeverFollow)
        .NotMade()
        .Below()
        .What("the key storage's copy during an exchange"),
    Row(StoredRow::RegistrationAnswer, "__irg<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a registration answer"),
    Row(StoredRow::RelayQueryAnswer, "__itc<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a relay's answer to a query"),
    // The files of the last archive sent, and of the one being built.
    Row(StoredRow::ArchiveLastFolder, "__TVKData/__Global/Archive/Last", Folder, AtStart, GoesOn, 0, false)
        .Links(NeverFollow)
        .NotMade(),
    Row(StoredRow::ArchiveNextFolder, "__TVKData/__Global/Archive/Next", Folder, AtStart, GoesOn, 0, false)
        .Links(NeverFollow)
        .NotMade(),
    Row(StoredRow::ArchiveLastFile, "__TVKData/__Global/Archive/Last/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a file of the last archive"),
    Row(StoredRow::ArchiveNextFile, "__TVKData/__Global/Archive/Next/<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .What("a file of the archive being built"),
    // A message to the relay about the files peers share, and its answer.
    Row(StoredRow::PeerRelayRequest, "__Download/om_message_request_<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a message to the relay about shared files"),
    Row(StoredRow::PeerRelayAnswer, "__Download/om_message_response_<name>", RegularFile, ByWriter, GoesOn, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the relay's answer about shared files"),
    // Held in memory while the file takes no write, so that the query is still answered.
    Row(StoredRow::FastQueryMessage, "__query.tmp", RegularFile, AtStart, Held, 0, false)
        .Written(StoredWrite::InPlace)
        .What("a query fetched from the relay"),
    Row(StoredRow::FastQueryAnswer, "__fasteval_response", RegularFile, AtStart, Held, 0, false)
        .Written(StoredWrite::InPlace)
        .What("the relay's answer to query results"),

    // ---- The rows of the settings, inspectors, cryptography, queries and the user interface.
    // The locks the products of one computer take before they change a shared record.
    Row(StoredRow::CommonLockWrite, ".<name>Access.write", LockFile, ByWriter, GoesOn, 0, false)
        .In(Common)
        .Written(StoredWrite::InPlace)
        .What("a shared record's lock"),
    Row(StoredRow::CommonLockRead, ".<name>Access.read", LockFile, ByWriter, GoesOn, 0, false)
        .In(Common)
        .Written(StoredWrite::InPlace)
        .What("a shared record's lock"),

};

struct Lines {
  std::mutex mutex;
  StoredInventory::LineWriter writer = nullptr;
  std::vector<std::string> held;
};

Lines& TheLines() {
  static Lines lines;
  return lines;
}

const StoredEntry* lastFailure = nullptr;

// A folder made in the rule's place: a parent that vanished meanwhile may come back, but the
// agent's loop waits no longer than a second for it.
void MakeFolderWithinASecond(const FileLocation& location, unsigned mode) {
  FileRetryLog silent;
  RunWithRetries(RetrySchedule::Bounded, UText("CreateDirectory"), location, nullptr, silent,
                 [&] { FileLayerAccess::CreateNewDirectory(location, mode); });
}

void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

void WriteToStandardError(const std::string& line) {
  const std::string text = "TVKClient: " + line + "\n";
  WriteAllRetryingEintr(STDERR_FILENO, text.data(), text.size());
}

// A component of a row's path as a wildcard: each placeholder stands for any run of bytes.
std::string PatternOf(const std::string& component) {
  std::string pattern;
  for (std::size_t i = 0; i < component.size(); ++i) {
    if (component[i] == '<') {
      const std::size_t close = component.find('>', i);
      if (close != std::string::npos) {
        pattern += '*';
        i = close;
        continue;
      }
    }
    pattern += component[i];
  }
  return pattern;
}

// Whether a name of the path stands where the row's component does. "<site>" is never one of the
// agent's own "__" names; a name the rule gave stands for the name it set aside.
bool ComponentMatches(const std::string& rowComponent, const std::string& name) {
  if (rowComponent.find("<site>") != std::string::npos && name.rfind("__", 0) == 0) return false;
  return Wildcard::Matches(UText(PatternOf(rowComponent)), UText(name));
}

// The name without the ".bak" ending the rule gives, or empty when it has none.
std::string BeforeSetAsideEnding(const std::string& name) {
  if (!StoredInventory::IsSetAsideName(name)) return std::string();
  return name.substr(0, name.rfind(".bak"));
}

std::size_t LiteralLength(const std::string& component) { return PatternOf(component).size(); }

// The sites' rows: a journal that went aside with its database keeps its suffix after the
// database's set-aside name ("SiteData.db.bak2-wal").
bool IsJournalOfSetAside(const std::string& database, const std::string& name) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::size_t length = std::char_traits<char>::length(suffix);
    if (name.size() <= length || name.compare(name.size() - length, length, suffix) != 0) continue;
    const std::string stem = name.substr(0, name.size() - length);
    return BeforeSetAsideEnding(stem) == database;
  }
  return false;
}

// How well the row names the path: 0 not at all; more for a row that names it whole, and for one
// whose names hold more of their own letters than placeholders.
int MatchScore(const StoredEntry& entry, const std::vector<std::string>& path) {
  const std::vector<std::string> row = SafePath::NamesOf(entry.path);
  if (path.size() < row.size()) return 0;
  int literal = 0;
  for (std::size_t i = 0; i < row.size(); ++i) {
    literal += static_cast<int>(LiteralLength(row[i]));
    // A database's journals stand beside it under its name.
    if (entry.kind == StoredKind::Database && i + 1 == row.size() && path.size() == row.size() &&
        (StoredInventory::IsJournalOf(row[i], path[i]) || IsJournalOfSetAside(row[i], path[i])))
      continue;
    // What the rule set aside, and everything below it, stays the row's.
    const std::string before = BeforeSetAsideEnding(path[i]);
    if (!before.empty()) {
      if (!ComponentMatches(row[i], before)) return 0;
      return (path.size() == row.size() || i + 1 < row.size() ? 1000 : 1) + literal;
    }
    if (!ComponentMatches(row[i], path[i])) return 0;
  }
  if (path.size() == row.size()) return 1000 + literal;
  // Below a row's own name: only a row that owns what lies below it.
  return entry.ownsBelow ? 1 + literal : 0;
}

// The path below `folder`, or false when it is not below it.
bool RelativeBytes(const std::string& folder, const std::string& path, std::string& relative) {
  if (path == folder) {
    relative.clear();
    return true;
  }
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
    return false;
  relative = path.substr(folder.size() + 1);
  return true;
}

bool RelativeTo(const FileLocation& base, const FileLocation& location, std::string& relative) {
  return RelativeBytes(base.Text(), location.Text(), relative);
}

// The permission bits of a mode as octal digits ("0600").
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The sites' rows: a database in write-ahead-log form (its header says so) is opened, even to be
// read, only with its log and the log's index beside it; when either is missing and the folder
// takes no new file (pinned, a read-only mount), no connection opens it. The folder's error
// then, 0 otherwise.
int LogFilesRefused(const FileLocation& database) {
  unsigned char header[20] = {};
  const int fd = ::open(database.NativePath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0) return 0;
  if (header[18] != 2 && header[19] != 2) return 0;
  bool missing = false;
  for (const char* suffix : {"-wal", "-shm"}) {
    struct stat64 status {};
    if (::lstat64((database.NativePath() + suffix).c_str(), &status) != 0) missing = true;
  }
  if (!missing) return 0;
  if (::faccessat(AT_FDCWD, database.Parent().NativePath().c_str(), W_OK, AT_EACCESS) == 0) return 0;
  return errno == EPERM || errno == EACCES || errno == EROFS ? errno : 0;
}

bool KindMatches(const struct stat64& status, StoredKind kind) {
  return kind == Folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

SafePath::Want WantOf(StoredKind kind) { return kind == Folder ? SafePath::Want::Folder : SafePath::Want::File; }

// Whether a link at the location is followed for a thing of `kind`: along a safe way only.
bool FollowsLink(const FileLocation& location, StoredKind kind) {
  return kind != LockFile && SafePath::Walk(location, WantOf(kind)).Followed();
}


enum class Prepared { Usable, Unusable, Refused };

Prepared PrepareRow(const StoredEntry& entry, const FileLocation& location, unsigned folderMode,
                    FileLocation* movedTo) {
  if (movedTo) *movedTo = FileLocation();
  try {
    // What carries identity or state is never taken from a place another user could change.
    if (entry.refused == StoredRefusal::Stops) {
      const std::string untrusted = StoredInventory::UntrustedStopText(entry, location);
      if (!untrusted.empty()) {
        StoredInventory::SayStop(untrusted);
        errno = EACCES;
        return Prepared::Refused;
      }
    }
    // A thing of the right kind that carries identity or state is never replaced by nothing.
    if (StoredInventory::Refuses(entry, location)) {
      StoredInventory::SayStop(StoredInventory::RefusedStopText(entry, location));
      errno = EACCES;
      return Prepared::Refused;
    }
    // Read but not written: used as it is, never set aside for an empty one.
    if (entry.refused == StoredRefusal::Stops && StoredInventory::IsOfKind(location, entry.kind, entry.links) &&
        RefusedAccess(location, W_OK)) {
      StoredInventory::Say(StoredInventory::ReadOnlyText(entry, location));
      return Prepared::Usable;
    }
    // A site's folders are made by its loader, which tells a missing folder from an empty one.
    const bool checkedAtStart = entry.phase != ByWriter;
    const FileLocation aside =
        StoredInventory::SetAsideUnusable(location, entry.kind, folderMode, checkedAtStart && entry.made, entry.links);
    // A folder its writer makes is made anew all the same once something stood in its place.
    if (!aside.IsEmpty() && checkedAtStart && !entry.made && entry.kind == Folder) {
      MakeFolderWithinASecond(location, folderMode);
    }
    if (!aside.IsEmpty()) StoredInventory::Say(StoredInventory::SetAsideText(location, entry.kind, aside, entry.links));
    if (movedTo) *movedTo = aside;
    return Prepared::Usable;
  } catch (const DebuggableException& failure) {
    const auto* fileFailure = dynamic_cast<const FileIOError*>(&failure);
    const int code = fileFailure ? fileFailure->Code() : 0;
    const std::string line = location.NativePath() + " cannot be used (" + failure.GetMessage().ToStdString() +
                             (entry.failure == Stops ? "): the agent stops." : "): it is left as it is.");
    if (entry.failure == Stops)
      StoredInventory::SayStop(line);
    else
      StoredInventory::Say(line);
    // The caller may ask what failed, as it would after a failing call.
    if (code != 0) errno = code;
    return Prepared::Unusable;
  }
}

}  // namespace

namespace StoredInventory {

std::span<const StoredEntry> Entries() { return kEntries; }

const StoredEntry& Entry(StoredRow row) {
  for (const StoredEntry& entry : Entries())
    if (entry.row == row) return entry;
  return kEntries[0];
}

FileLocation BaseOf(const StoredEntry& entry) {
  switch (entry.base) {
    case StoredBase::Common:
      return FileLocation(SystemPaths::Map("/var/opt/TVKCommon"));
    case StoredBase::Installed:
      return FileLocation(SystemPaths::Map("/etc/opt/TVKClient"));
    case StoredBase::Temporary:
      return FileLocation(SystemPaths::Map("/var/tmp"));
    case StoredBase::Storage:
      break;
  }
  // A location derived before the storage folder is set would keep the wrong folder: the
  // unset base is the caller's failure.
  return StorageLocations::RequireStorageLocation();
}

FileLocation LocationOf(const StoredEntry& entry, const std::string& site, const std::string& file) {
  std::string path = entry.path;
  Replace(path, "<site>", site);
  Replace(path, "<file>", file);
  Replace(path, "<date>", file);
  Replace(path, "<name>", file);
  const FileLocation base = BaseOf(entry);
  return path.empty() ? base : FileLocation(base.Text() + "/" + path);
}

FileLocation LocationOf(StoredRow row, const std::string& site, const std::string& file) {
  return LocationOf(Entry(row), site, file);
}

FileLocation ChildOf(const FileLocation& folder, StoredRow row, const std::string& name) {
  const std::string path = Entry(row).path;
  std::string last = path.substr(path.rfind('/') + 1);
  for (const char* placeholder : {"<name>", "<file>", "<date>"}) Replace(last, placeholder, name);
  return FileLocation(folder, UText(last));
}

const StoredEntry* RowOf(StoredBase base, const std::string& relative) {
  const StoredEntry* best = nullptr;
  int bestScore = 0;
  for (const StoredEntry& entry : Entries()) {
    if (entry.base != base) continue;
    const int score =
        relative.empty() ? (*entry.path == '\0' ? 2000 : 0) : MatchScore(entry, SafePath::NamesOf(relative));
    if (score > bestScore) {
      best = &entry;
      bestScore = score;
    }
  }
  return best;
}

bool Names(const StoredEntry& entry, const FileLocation& location, bool* whole) {
  if (whole) *whole = false;
  std::string relative;
  // A name that is no text stands in the path as its bytes.
  const bool named = location.IsBinary() ? RelativeBytes(BaseOf(entry).NativePath(), location.NativePath(), relative)
                                          : RelativeTo(BaseOf(entry), location, relative);
  if (!named) return false;
  if (relative.empty()) {
    if (whole) *whole = *entry.path == '\0';
    return *entry.path == '\0';
  }
  const int score = MatchScore(entry, SafePath::NamesOf(relative));
  // A row names its own place whole; what lies below a row that owns it scores less.
  if (whole) *whole = score >= 1000;
  return score > 0;
}

const StoredEntry* RowOf(const FileLocation& location) {
  for (const StoredBase base : {StoredBase::Storage, StoredBase::Common, StoredBase::Installed, StoredBase::Temporary}) {
    const StoredEntry* first = nullptr;
    for (const StoredEntry& entry : Entries())
      if (entry.base == base) {
        first = &entry;
        break;
      }
    if (!first) continue;
    FileLocation folder;
    try {
      folder = BaseOf(*first);
    } catch (const UnsetStorageLocation&) {
      // No storage folder yet: nothing lies below it, and the other bases still stand.
      continue;
    }
    std::string relative;
    if (RelativeTo(folder, location, relative)) return RowOf(base, relative);
  }
  return nullptr;
}

bool IsOfKind(const FileLocation& location, StoredKind kind, StoredLinks links) {
  if (kind == LockFile) links = StoredLinks::NeverFollow;
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Plain) return KindMatches(status.target, kind);
  if (status.kind != FileStatus::Link || links == StoredLinks::NeverFollow) return false;
  return KindMatches(status.target, kind) && FollowsLink(location, kind);
}

namespace {

// The paths whose thing went aside in this life, each told as it went. Bounded: a life that sets
// aside more is told again by the readers that find those names empty.
struct SetAsidePaths {
  std::mutex mutex;
  std::set<std::string> paths;
};
constexpr std::size_t kMostSetAsidePaths = 4096;

SetAsidePaths& TheSetAsidePaths() {
  static SetAsidePaths paths;
  return paths;
}

void NoteSetAside(const FileLocation& location) {
  SetAsidePaths& paths = TheSetAsidePaths();
  std::lock_guard<std::mutex> guard(paths.mutex);
  if (paths.paths.size() < kMostSetAsidePaths) paths.paths.insert(location.Text());
}

}  // namespace

FileLocation SetAsideUnusable(const FileLocation& location, StoredKind kind, unsigned folderMode, bool makeFolder,
                              StoredLinks links) {
  // One at a time, each looking again under the lock: two readers that met the same damage
  // would otherwise both move "it" aside, the second the good file a writer put there since.
  static std::recursive_mutex oneAtATime;
  std::lock_guard<std::recursive_mutex> guard(oneAtATime);
  FileStatus status;
  FileStatus::LStat(status, location);
  if (status.kind == FileStatus::Absent) {
    if (kind == Folder && makeFolder) {
      MakeFolderWithinASecond(location, folderMode);
    }
    return FileLocation();
  }
  const bool ofKind = IsOfKind(location, kind, links);
  const bool refused = ofKind && RefusedAccess(location, kind == Folder ? R_OK | W_OK | X_OK : R_OK | W_OK);
  if (ofKind && !refused) return FileLocation();
  const FileLocation aside = MoveAside(location);
  NoteSetAside(location);
  if (kind == Folder && makeFolder) {
    MakeFolderWithinASecond(location, folderMode);
  }
  return aside;
}

bool WasSetAside(const FileLocation& location) {
  SetAsidePaths& paths = TheSetAsidePaths();
  std::lock_guard<std::mutex> guard(paths.mutex);
  return paths.paths.count(location.Text()) != 0;
}

void ForgetSetAside(const FileLocation& location) {
  SetAsidePaths& paths = TheSetAsidePaths();
  std::lock_guard<std::mutex> guard(paths.mutex);
  if (!paths.paths.empty()) paths.paths.erase(location.Text());
}


bool IsSetAsideName(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  return end >= 4 && name.compare(end - 4, 4, ".bak") == 0 && (end == name.size() || name[end] != '0');
}

std::string SetAsideText(const FileLocation& location, StoredKind kind, const FileLocation& aside, StoredLinks links) {
  // Only a thing of the right kind that this process was refused goes aside as that kind; a
  // link went aside as a link.
  FileStatus status;
  FileStatus::LStat(status, aside);
  // A lock is never taken through a link.
  if (kind == LockFile) links = StoredLinks::NeverFollow;
  const bool followed = links == StoredLinks::FollowPrivate && status.kind == FileStatus::Link &&
                        KindMatches(status.target, kind) && FollowsLink(aside, kind);
  const bool refused = (status.kind == FileStatus::Plain || followed) && KindMatches(status.target, kind);
  if (kind == Folder)
    return location.NativePath() + (refused ? " could not be read, written or searched" : " was no folder") +
           ": moved aside to " + aside.NativePath() + " and the folder made.";
  return location.NativePath() + (refused ? " could not be read or written" : " was no regular file") +
         ": moved aside to " + aside.NativePath() + ", and the file is made anew.";
}

bool IsJournalOf(const std::string& database, const std::string& name) {
  for (const char* suffix : {"-journal", "-wal", "-shm"})
    if (name == database + suffix) return true;
  return false;
}

std::string RefusedStopText(const StoredEntry& entry, const FileLocation& location) {
  if (entry.kind == StoredKind::Database) {
    if (const int error = LogFilesRefused(location)) {
      const std::string what = *entry.what ? entry.what : "the database";
      return location.NativePath() + " cannot be opened: its write-ahead log files are not beside it and " +
             location.Parent().NativePath() + " takes no new file (" + std::strerror(error) + "): " + what +
             " is kept as it is and the agent stops.";
    }
  }
  struct stat64 status {};
  ::stat64(location.NativePath().c_str(), &status);
  const std::string what = *entry.what ? entry.what : "what it holds";
  return location.NativePath() + (entry.kind == Folder ? " may not be read, written or searched" : " may not be read or written") +
         " by the agent (mode " + ModeText(status.st_mode) + ", owner " + std::to_string(status.st_uid) + "): " + what +
         " is kept as it is and the agent stops.";
}

bool Refuses(const StoredEntry& entry, const FileLocation& location) {
  if (entry.refused != StoredRefusal::Stops || !IsOfKind(location, entry.kind, entry.links)) return false;
  return RefusedAccess(location, entry.kind == Folder ? R_OK | W_OK | X_OK : R_OK) ||
         (entry.kind == StoredKind::Database && LogFilesRefused(location) != 0);
}

std::string UntrustedText(const StoredEntry& entry, const FileLocation& location, const std::string& end) {
  if (entry.refused != StoredRefusal::Stops) return std::string();
  struct stat64 status {};
  if (::lstat64(location.NativePath().c_str(), &status) != 0) return std::string();
  const std::string path = location.NativePath();
  if (S_ISLNK(status.st_mode)) {
    SafePath::Step step{SafePath::Fault::None, path, status.st_mode, status.st_uid};
    if (entry.links == StoredLinks::FollowPrivate && entry.kind != LockFile) {
      const SafePath::Way way = SafePath::Walk(location, WantOf(entry.kind));
      if (way.Followed()) return std::string();
      if (way.unsafe.fault != SafePath::Fault::None) step = way.unsafe;
    }
    if (step.fault == SafePath::Fault::None)
      return path + " is a symbolic link the agent does not follow (mode " + ModeText(status.st_mode) + ", owner " +
             std::to_string(status.st_uid) + "): " + end;
    return path + " is a symbolic link the agent does not follow, as " + SafePath::Describe(step) + ": " + end;
  }
  if (!entry.mustBePrivate || !KindMatches(status, entry.kind)) return std::string();
  const SafePath::Step step = SafePath::CheckThing(path, status, WantOf(entry.kind));
  if (step.fault == SafePath::Fault::None) return std::string();
  return path + " " + SafePath::Phrase(step) + ": " + end;
}

std::string UntrustedStopText(const StoredEntry& entry, const FileLocation& location) {
  const std::string what = *entry.what ? entry.what : "what it holds";
  return UntrustedText(entry, location, what + " is kept as it is and the agent stops.");
}

std::string ReadOnlyText(const StoredEntry& entry, const FileLocation& location) {
  struct stat64 status {};
  ::stat64(location.NativePath().c_str(), &status);
  const std::string what = *entry.what ? entry.what : "what it holds";
  return location.NativePath() + " may be read but not written by the agent (mode " + ModeText(status.st_mode) +
         ", owner " + std::to_string(status.st_uid) + "): " + what + " is used as it is, and changes are held in memory.";
}

bool Prepare(StoredRow row, const FileLocation& location, unsigned folderMode, FileLocation* movedTo) {
  return PrepareRow(Entry(row), location, folderMode, movedTo) == Prepared::Usable;
}

bool PrepareAll(StoredPhase phase) {
  lastFailure = nullptr;
  for (const StoredEntry& entry : Entries()) {
    // A row its writer makes is still looked at with the start when it may stop the agent.
    const bool refusalOnly = phase == AtStart && entry.phase == ByWriter && entry.refused == StoredRefusal::Stops;
    if (entry.phase != phase && !refusalOnly) continue;
    const FileLocation location = LocationOf(entry);
    if (refusalOnly) {
      std::string line = UntrustedStopText(entry, location);
      if (line.empty() && Refuses(entry, location)) line = RefusedStopText(entry, location);
      if (line.empty()) continue;
      SayStop(line);
      lastFailure = &entry;
      return false;
    }
    const Prepared prepared = PrepareRow(entry, location, 0777, nullptr);
    if (prepared == Prepared::Refused || (prepared == Prepared::Unusable && entry.failure == Stops)) {
      lastFailure = &entry;
      return false;
    }
  }
  return true;
}

const StoredEntry* LastFailure() { return lastFailure; }

void InstallLineWriter(LineWriter writer) {
  std::vector<std::string> held;
  {
    Lines& lines = TheLines();
    std::lock_guard<std::mutex> guard(lines.mutex);
    lines.writer = writer;
    if (writer) held.swap(lines.held);
  }
  for (const std::string& line : held) writer(UText(line));
}

namespace {
std::atomic<std::uint64_t> saidCount{0};
}  // namespace

std::uint64_t SaidCount() { return saidCount.load(); }

void Say(const std::string& line) {
  saidCount.fetch_add(1);
  Lines& lines = TheLines();
  LineWriter writer = nullptr;
  {
    std::lock_guard<std::mutex> guard(lines.mutex);
    writer = lines.writer;
    if (!writer) lines.held.push_back(line);
  }
  if (writer) writer(UText(line));
}

void SayStop(const std::string& line) {
  Lines& lines = TheLines();
  LineWriter writer = nullptr;
  {
    std::lock_guard<std::mutex> guard(lines.mutex);
    writer = lines.writer;
  }
  if (writer)
    writer(UText(line));
  else
    WriteToStandardError(line);
}

}  // namespace StoredInventory
