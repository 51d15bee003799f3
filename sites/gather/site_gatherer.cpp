/*
 * Decides which sites are due for a gather, runs Gather::SyncSite on each and books the outcome.
 * The entry points that gather all end in SynchronizeSite, most of them after stamping the
 * schedules of the sites they want taken; the pass then filters by mode, retry wait and interval.
 * Results are kept in each site's statistics and request fields, which the next pass reads, and in
 * `lastPassTime_` and the GatherState. The other functions compare versions by URL checksum or
 * check stored files against a site's list, and can mark a site for a new gather.
 */
#include "sites/gather/site_gatherer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "crypto/client/client_authentication.h"
#include "crypto/signing_digest_settings.h"
#include "data/url/url_errors.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/disk_full_notices.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_inventory.h"
#include "relevance/datetime/date_time.h"
#include "relevance/engine/deferred_action.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "sites/content/site_status_lines.h"
#include "sites/gather/gather_hooks.h"
#include "sites/gather/site_sync.h"
#include "sites/gather/site_staging.h"
#include "sites/gather/site_sync_state.h"
#include "sites/std_file_list.h"
#include "platform/exceptions/describe_exception.h"
#include "sites/site.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr char kProductText[] = "Vantor TVKClient";

// The pass's borrowed material: the client's own for the whole pass, the caller's back on
// every way out.
class ClientMaterialScope {
 public:
  explicit ClientMaterialScope(HttpConnectionSettings& settings) : settings_(settings), kept_(settings.certificates) {
    settings_.certificates = GetClientAuthenticationMaterial();
  }
  ~ClientMaterialScope() { settings_.certificates = kept_; }
  ClientMaterialScope(const ClientMaterialScope&) = delete;
  ClientMaterialScope& operator=(const ClientMaterialScope&) = delete;

  // The client reaches its relay over HTTPS.
  bool Secure() const { return settings_.certificates.options.forceTLS != 0; }

 private:
  HttpConnectionSettings& settings_;
  CertificateBundle kept_;
};

// The caller's in-progress flag set while one site is gathered, as it was afterwards.
class GatheringScope {
 public:
  // The flag is restored rather than cleared: when it was already set on entry, leaving this scope
  // keeps it set.
  explicit GatheringScope(bool& gathering) : gathering_(gathering), before_(gathering) { gathering_ = true; }
  ~GatheringScope() {
    if (!before_) gathering_ = false;
  }
  GatheringScope(const GatheringScope&) = delete;
  GatheringScope& operator=(const GatheringScope&) = delete;

 private:
  bool& gathering_;
  bool before_;
};

bool IsMailbox(const Site& site) { return site.Descriptor().IsMailboxSite(); }
bool IsActionType(const Site& site) { return site.Descriptor().IsActionSite(); }

// The master action site and the mailbox site first (in reverse of their list order), then
// every other site in list order.
std::vector<Site*> PassOrder() {
  // With M the master action site and X the mailbox site, the list A, M, B, X gives X, M, A, B.
  // The pointers are copied now, so the result does not notice a site deleted later; the pass
  // therefore stops after a deletion.
  std::vector<Site*> front, rest;
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (site->IsMasterActionSite() || IsMailbox(*site))
      front.insert(front.begin(), site);
    else
      rest.push_back(site);
  }
  front.insert(front.end(), rest.begin(), rest.end());
  return front;
}

// Operator, custom and mailbox sites are governed by the action site's masthead; false when
// there is no action site to take it from.
bool MastheadLocation(const Site& site, FileLocation& location) {
  const SiteDescriptor& kind = site.Descriptor();
  if (kind.IsOperatorSite() || kind.IsCustomSite() || kind.IsMailboxSite()) {
    Site* owner = ActionSiteOwner::Get();
    if (!owner) return false;
    location = ClientDirectories::LocalMastheadFile(owner->LocalFolder());
    return true;
  }
  location = ClientDirectories::LocalMastheadFile(site.LocalFolder());
  return true;
}

std::string VersionText(const Site& site, bool many) {
  if (many) return ManyVersion::Format(site.manyVersion.Trimmed()).Text().ToStdString();
  return std::to_string(site.currentVersion);
}

bool HasManyVersion(const Site& site) { return site.manyVersion.Trimmed().Length() != 0; }

std::uint32_t VersionValue(const Site& site, bool multiVersion) {
  return multiVersion ? ManyVersionChecksum(site.manyVersion) : site.currentVersion;
}

void RequireAsciiURL(const std::string& url) {
  for (unsigned char c : url)
    if (c > 127) throw URLPathNonAscii();
}

void LogSuccess(Site& site, const TransferStatus& status, const std::string& gatherUrl, bool secure) {
  RequireAsciiURL(site.DecodedURL());
  const std::string text = "Successful Synchronization with site '" + site.Name() + "' (version " +
                           VersionText(site, HasManyVersion(site)) + ") - '";
  LogMessage(UText(text + SetURLSchemeSecure(UText(site.DecodedURL()), secure) + "'"));
  const UText statusUrl = status.detail.AsUText();
  EmitSiteSynchronizationMessage(UText(site.Name()),
                                 UText(text + (statusUrl.IsEmpty() ? gatherUrl : statusUrl.ToStdString()) + "'"));
}

void LogFailure(Site& site, const TransferStatus& status) {
  std::string text = "FAILED to Synchronize - " + status.GetText().AsUText().ToStdString();
  if (!status.message.AsUText().IsEmpty()) text += " - " + status.message.AsUText().ToStdString();
  if (!status.detail.AsUText().IsEmpty()) text += " - gather url - " + status.detail.AsUText().ToStdString();
  LogMessage(UText(text));
  EmitSiteSynchronizationMessage(UText(site.Name()), UText(text));
}

// Room below which a failed gather is put down to its own disk.
constexpr std::uint64_t kRoomForGather = 64 * 1024;

// After the failure line, once per gather: the cause on this side, when a write of the gather
// was refused for want of room or the site's disk has next to none left.
// As many as a site has rows of its own that a gather writes.
constexpr std::uint8_t kLocalRetries = 10;

void LogLocalCause(Site& site, std::uint64_t diskFullBefore) {
  std::string where;
  // The count was taken before the gather, so a difference means a disk-full notice came up since,
  // and its path is named. Otherwise the free room decides: 65536 bytes or more, or a failure to
  // read it, ends the function with no line.
  if (DiskFullNotices::Count() != diskFullBefore) {
    where = DiskFullNotices::LastPath();
  } else {
    try {
      if (FreeDiskBytes(site.SiteFolder()) >= kRoomForGather) return;
    } catch (...) {
      return;
    }
    where = site.SiteFolder().NativePath();
  }
  LogMessage(UText("Synchronization of site '" + site.Name() + "' failed on this computer: no space left on the disk (" +
                   where + ")"));
}

// Seconds between gathers, with `skip` set when the site is not to be taken at all. Option 2 is
// taken in a forced pass only, and its interval of 1 makes the site due a second after its last
// scheduled time. An option above 2 is honoured for action-type sites only.
std::int64_t IntervalSeconds(std::uint32_t option, const Site& site, GatherMode mode, bool& skip) {
  skip = false;
  switch (option) {
    case 0:
      return site.publisherRepeat;
    case 1:
      return site.userRepeat;
    case 2:
      skip = mode == GatherMode::Scheduled;
      return 1;
    default:
      skip = !IsActionType(site);
      return site.publisherRepeat;
  }
}

void SetUpFullReport() { ClientSettings::SetFullReportNeeded(true); }

}  // namespace

GatherState& GatherState::Instance() {
  static GatherState state;
  return state;
}

SiteGatherer& SiteGatherer::Instance() {
  static SiteGatherer gatherer;
  return gatherer;
}

SiteGatherer::SiteGatherer(Clock clock) : clock_(clock) {}
SiteGatherer::~SiteGatherer() = default;

std::int64_t SiteGatherer::Now() const { return clock_ ? clock_() : CurrentTimeValue(); }

// One pass over the sites. A forced pass ignores the manual-only, user-period and once-a-minute
// tests, but not the per-site tests in the loop, which is why callers stamp a site before they
// force a pass. SiteDeleted is returned when a gather led to a site's deletion; the early returns
// and an ordinary end answer Completed.
GatherPassResult SiteGatherer::SynchronizeSite(GatherState& state, GatherMode mode, HttpConnectionSettings& settings,
                                               bool& gathering) {
  GatherPassResult result = GatherPassResult::Completed;
  if (!acceleration_) acceleration_ = std::make_unique<ChildUIAcceleration>("gather", 5, 5, clock_);
  const std::int64_t now = Now();

  if (mode == GatherMode::Scheduled) {
    if (ClientSettings::GetGatherManualOnly()) return result;
    if (ClientSettings::GetGatherOnlyDuringUserPeriod()) {
      // The schedule clock holds local time, so the day's seconds are its remainder.
      const std::int64_t secondOfDay = ((now / kSecond) % 86400 + 86400) % 86400;
      // Both ends belong to the period: from 32400 to 61200 (9:00 to 17:00), second 61200 still
      // gathers and 61201 does not.
      if (secondOfDay < ClientSettings::GetGatherUserPeriodStart() ||
          secondOfDay > ClientSettings::GetGatherUserPeriodEnd())
        return result;
    }
    // A pass less than a minute ago holds this one off unless a gather was requested. A last pass
    // in the future, as after the clock was set back, does not hold it off, or gathers could stall
    // until that time came.
    if (!state.gatherRequested && lastPassTime_ <= now && now - lastPassTime_ < 60 * kSecond) return result;
  }
  // Comes before `gatherRequested` is cleared, so a request made during a reset is still there
  // afterwards.
  if (IsClientResetPending() || IsStartupResetPending()) {
    LogMessage(UText("Skipping gather while client is resetting."));
    return result;
  }

  ClientMaterialScope material(settings);
  state.gatherRequested = false;
  lastPassTime_ = now;
  const DigestAlgorithmList digests = TheSigningDigestSettings().DownloadDigests();
  ControlManager& control = ControlManager::Instance();
  GatherHooks& hooks = TheGatherHooks();

  for (Site* site : PassOrder()) {
    if (control.IsStopping()) break;
    ClientCpuBudget::Check();
    if (IsMailbox(*site) && !ServerAndRelayAtLeastVersion8_5_862()) continue;
    Site* owner = ActionSiteOwner::Get();
    if (IsActionType(*site)) {
      if (!owner) continue;
      site->scheduleOption = owner->scheduleOption;
      site->userRepeat = owner->userRepeat;
      site->publisherRepeat = owner->publisherRepeat;
    }
    RunningAction running;
    if (hooks.runningAction && hooks.runningAction(running) && running.site == site && !IsActionType(*site)) continue;

    SiteStatistics& statistics = site->statistics;
    if (statistics.lastScheduled > now) site->SaveAfterGather();
    // A wait set after a failure below is at most 1800 seconds, so a time farther ahead, as after
    // the clock was set back, is cut to one second from now. A pending `gatherRequest` ignores the
    // wait.
    if (site->scheduleRequestTime > now && !site->gatherRequest) {
      if (site->scheduleRequestTime > now + 1800 * kSecond) site->scheduleRequestTime = now + kSecond;
      continue;
    }
    bool skip = false;
    const std::int64_t interval = IntervalSeconds(site->scheduleOption, *site, mode, skip);
    if (skip) continue;
    // Each skipped gathering moves the due time on by one interval: last scheduled at 10:00 with
    // 3600 seconds and a count of 2, the site is due at 13:00.
    if (statistics.lastScheduled + (statistics.skipGatheringCount + 1) * interval * kSecond > now) continue;

    // Reached by due sites only, so a site that is not due never asks for a skip. A skip ends the
    // loop for all remaining sites, not just this one.
    if (control.IsChildUIAccelerated()) {
      if (acceleration_->ShouldSkip()) break;
    } else if (acceleration_->SkipCount() != 0) {
      acceleration_->Reset();
      EmitDebugMessage(UText("Resuming normal gather processing (child UI acceleration ended)."));
    }

    GatheringScope inProgress(gathering);
    RelaySelectionTriggers::SaveChangedSites();
    // Keeps the site to its rhythm instead of drifting by each gather's delay. Last scheduled at 0
    // with an interval of 3600 seconds, a gather at 9000 gives 2 steps and is booked at 7200; at
    // 25000 it would be 6 steps, more than 5, and the time itself is booked. An interval of 0
    // gives no steps, which avoids the division.
    const std::int64_t steps = interval > 0 ? (now - statistics.lastScheduled) / kSecond / interval : 0;
    const std::int64_t aligned = steps <= 5 ? statistics.lastScheduled + steps * interval * kSecond : now;

    SiteSyncState syncState(*site, AdviceList::Existing(), digests);
    const std::string gatherUrl = ClientSettings::BuildRelayGatherUrl(UText(site->URL())).Text();
    LogGatheringFromSite(UText(site->Name()));
    FileLocation masthead;
    if (!MastheadLocation(*site, masthead)) continue;
    ClientCpuBudget::Check();

    Gather::SyncSiteArguments arguments;
    arguments.commitHook = &SiteGatherer::OnNewSiteFileList;
    if (IsActionType(*site)) arguments.notationCallback = hooks.actionFileNotification;
    arguments.appName = kProductText;
    arguments.mastheadFile = masthead;
    arguments.requestUrl = gatherUrl;
    arguments.oldServer = ServerOlderThanVersion6_0_0();
    arguments.settings = &settings;
    arguments.clientKey = settings.certificates.clientKey;
    const std::uint64_t diskFullBefore = DiskFullNotices::Count();
    const std::uint64_t saidBefore = StoredInventory::SaidCount();
    const TransferStatus status = Gather::SyncSite(syncState, arguments);
    site->SetLastStatus(status.IsSuccess());
    ClientCpuBudget::Check();
    EmitDebugMessage(UText("AutomaticGather: " + settings.authenticationSchemeText.AsUText().ToStdString() +
                           " authentication used"));

    if (status.IsSuccess()) {
      LogSuccess(*site, status, gatherUrl, material.Secure());
    } else {
      LogFailure(*site, status);
      LogLocalCause(*site, diskFullBefore);
    }
    if (status.code == 26) {
      // The owner is cleared before the site is deleted, or ActionSiteOwner would go on pointing
      // at it. After the deletion `site` and `statistics` must not be used, so the loop is left
      // before the booking and saving below.
      if (site->IsMasterActionSite()) ActionSiteOwner::Set(nullptr);
      EmitDebugMessage(UText("Fatal error gathering from site, site deleted."));
      DeleteSiteSuspendingEvaluation(site);
      SetUpFullReport();
      result = GatherPassResult::SiteDeleted;
      break;
    }
    if (status.code == 22) break;

    if (statistics.lastStatus) {
      statistics.lastScheduled = aligned;
      statistics.skipGatheringCount = 0;
      site->gatherRequest = 0;
      site->MarkChanged();
    } else if (site->gatherRequest) {
      site->gatherRequest = 0;
    } else {
      // The wait grows with the failure count: 60 seconds up to 1, 300 at 2, 1800 from 3 on. It
      // runs from a fresh Now(), since the gather itself may have taken long. At a count of
      // exactly 4, the version that SynchronizeSitesByChecksum noted in the site is dropped.
      const std::uint32_t failures = statistics.failuresCount;
      const std::int64_t wait = failures <= 1 ? 60 : failures == 2 ? 300 : 1800;
      site->scheduleRequestTime = Now() + wait * kSecond;
      if (failures == 4) {
        site->gatherWord = 0;
        site->gatherFlag = false;
      }
    }
    // A failure on something of the site's own that the rule set aside meanwhile (its line told
    // it) is not the server's: the next gather makes the thing anew, so it is tried at once, a
    // few times in a row at most, rather than after the failure's wait.
    if (statistics.lastStatus) {
      site->localRetries = 0;
    } else if (StoredInventory::SaidCount() != saidBefore && site->localRetries < kLocalRetries) {
      // With the limit of 10, the eleventh such failure without a success in between is left to
      // the ordinary wait.
      ++site->localRetries;
      site->StampSchedule();
      control.gatherRequests[GatherRequest::kForcedPass].store(true);
    }

    ClientCpuBudget::Check();
    // A site that cannot be saved does not stop the others: a full report is asked for instead.
    // Only a DeferredAction passes through to the caller.
    try {
      site->SaveLogged();
    } catch (const DeferredAction&) {
      throw;
    } catch (...) {
      EmitDebugMessage(UText("Failed saving site after gather, setup for full report."));
      SetUpFullReport();
    }
  }

  std::uint32_t flags = 0;
  // Walks the live list and not the pass order, whose pointers may include a site just deleted.
  // Flags are collected from sites whose last gather succeeded; the others keep theirs for a later
  // pass.
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (hooks.notifyUISiteTags) hooks.notifyUISiteTags(*site);
    if (site->statistics.lastStatus && site->requestFlags != 0) {
      flags |= site->requestFlags;
      site->AddRequestFlags(0);
    }
  }
  if (flags & 1) EvaluationManager::Instance().RestartFastActionOnly();
  // Taken again at the end, so the minute between scheduled passes counts from when the work
  // finished.
  lastPassTime_ = Now();
  return result;
}

std::int64_t SiteGatherer::MicrosecondsToScheduledPass(const GatherState& state) const {
  constexpr std::int64_t kDay = 86400 * kSecond;
  if (ClientSettings::GetGatherManualOnly()) return kDay;
  if (state.gatherRequested) return 0;
  const std::int64_t now = Now();
  // As SynchronizeSite decides: the pass runs once a minute, and only within the user period
  // when one is set.
  std::int64_t wait = lastPassTime_ > now ? 0 : std::max<std::int64_t>(lastPassTime_ + 60 * kSecond - now, 0);
  if (ClientSettings::GetGatherOnlyDuringUserPeriod()) {
    const std::int64_t secondOfDay = ((now / kSecond) % 86400 + 86400) % 86400;
    const std::int64_t start = ClientSettings::GetGatherUserPeriodStart();
    // Outside the period the wait runs to its next start: at 72000 (20:00) with a start of 32400
    // (9:00), -39600 wraps to 46800 seconds, 13 hours. The longer of this and the once-a-minute
    // wait is used.
    if (secondOfDay < start || secondOfDay > ClientSettings::GetGatherUserPeriodEnd())
      wait = std::max(wait, ((start - secondOfDay) % 86400 + 86400) % 86400 * kSecond);
  }
  return wait;
}

GatherPassResult SiteGatherer::SynchronizeAllSites(GatherState& state, HttpConnectionSettings& settings,
                                                   bool& gathering) {
  for (Site* site = SiteList::Head(); site; site = site->Next()) site->StampSchedule();
  return SynchronizeSite(state, GatherMode::Forced, settings, gathering);
}

GatherPassResult SiteGatherer::SynchronizeDueSites(GatherState& state, HttpConnectionSettings& settings,
                                                   bool& gathering) {
  for (Site* site = SiteList::Head(); site; site = site->Next())
    if (site->IsMasterActionSite()) site->StampSchedule();
  return SynchronizeSite(state, GatherMode::Forced, settings, gathering);
}

void SiteGatherer::ForceSynchronize(GatherState& state, HttpConnectionSettings& settings, bool& gathering) {
  for (Site* site = SiteList::Head(); site; site = site->Next())
    if (site->Descriptor().IsOperatorSite()) site->StampSchedule();
  SynchronizeSite(state, GatherMode::Forced, settings, gathering);
}

void SiteGatherer::RunRequested(const GatherRequests& requests, GatherState& state, HttpConnectionSettings& settings,
                                bool& gathering) {
  // The order matters: a request for all sites covers the others, and the mailbox site is stamped
  // before the action branch so that the same pass can take both. With none of the requests set,
  // the pass runs as Scheduled and keeps its time limits.
  if (requests.allSites) {
    SynchronizeAllSites(state, settings, gathering);
    return;
  }
  if (requests.mailboxSite) StampMarkedSiteSchedule();
  if (requests.actionSite) {
    SynchronizeDueSites(state, settings, gathering);
    return;
  }
  SynchronizeSite(state, requests.mailboxSite || requests.forcedPass ? GatherMode::Forced : GatherMode::Scheduled,
                  settings, gathering);
}

bool SiteGatherer::SynchronizeSitesByChecksum(GatherState& state, ChecksumOutcome& outcome, std::uint32_t version,
                                              bool multiVersion, std::uint32_t urlChecksum,
                                              HttpConnectionSettings& settings, bool& gathering) {
  outcome = ChecksumOutcome();
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    // Sites are told apart by the checksum of their URL, and several may match, so the search goes
    // on after a match. True is returned when a pass was run, whatever came of it; when every
    // match already has the version, `outcome.same` is set and nothing is gathered.
    if (SiteURLChecksum(*site) != urlChecksum) continue;
    if (VersionValue(*site, multiVersion) == version) {
      outcome.same = true;
      continue;
    }
    site->gatherWord = version;
    site->gatherFlag = multiVersion;
    site->StampSchedule();
    (IsActionType(*site) ? outcome.actionSite : outcome.otherSite) = true;
  }
  if (!outcome.actionSite && !outcome.otherSite) return false;
  SynchronizeSite(state, GatherMode::Forced, settings, gathering);
  return true;
}

bool SiteGatherer::CheckStoredSites() {
  const DigestAlgorithmList digests = TheSigningDigestSettings().DownloadDigests();
  bool regather = false;
  for (Site* site : PassOrder()) {
    FileLocation masthead;
    if (!MastheadLocation(*site, masthead)) continue;
    SiteSyncState state(*site, AdviceList::Existing(), digests);
    // Only marks the site and answers true; starting the gather is left to the caller.
    if (SiteRelevance::RecheckStoredSite(state, masthead)) {
      site->StampSchedule();
      regather = true;
    }
  }
  return regather;
}

// Tells a changed file that fits the site's stored list (New) from one that does not (Damaged),
// for which the site is stamped and a forced pass asked for. Where there is no masthead location
// or no usable digest to judge by, the answer is New. A file missing from the list counts as
// Damaged.
ChangedContent CheckChangedContent(MessageFile& file) {
  Site& site = *file.site;
  FileLocation masthead;
  // A mailbox site's sizes and digests are encrypted for the client: read as new content.
  if (site.Descriptor().IsMailboxSite() || !MastheadLocation(site, masthead)) return ChangedContent::New;
  SiteSyncState state(site, AdviceList::Existing(), TheSigningDigestSettings().DownloadDigests());
  STDFileList stored;
  try {
    Gather::ReadStoredList(state, masthead, stored);
  } catch (...) {
    // A masthead the rule just set aside (its line told it) leaves nothing to check against:
    // the file counts as damaged until the gather has brought both again.
    if (FileEntry(masthead).status.kind == FileStatus::Absent) {
      site.StampSchedule();
      ControlManager::Instance().gatherRequests[GatherRequest::kForcedPass].store(true);
      return ChangedContent::Damaged;
    }
    LogMessage(UText("Changed file " + file.location.DisplayText() + " cannot be checked against the file list of site '" +
                     site.Name() + "': " + DescribeCurrentException()));
    throw;
  }
  const FileListEntry* listed = stored.Find(file.location.Name().text);
  if (listed) {
    const OpenSSLHashValue* digest = FindPreferredHashValue(state.hashSettings, SiteFileEntry::EffectiveHashes(*listed));
    if (!digest) return ChangedContent::New;
    const FileEntry onDisk(file.location);
    if (onDisk.status.kind != FileStatus::Absent &&
        static_cast<std::uint64_t>(onDisk.status.target.st_size) == SiteFileEntry::EffectiveSize(*listed) &&
        SiteFileEntry::HashMatches(*listed, onDisk, state.hashSettings))
      return ChangedContent::New;
  }
  site.StampSchedule();
  ControlManager::Instance().gatherRequests[GatherRequest::kForcedPass].store(true);
  return ChangedContent::Damaged;
}

Site* StampMarkedSiteSchedule() {
  Site* mailbox = SiteList::FindMailboxSite();
  if (mailbox) mailbox->StampSchedule();
  return mailbox;
}

void FlagAllSites(GatherState& state) {
  // The shared flag lifts the once-a-minute limit and the one on each site lifts its failure wait;
  // the interval test in the pass still applies.
  state.gatherRequested = true;
  for (Site* site = SiteList::Head(); site; site = site->Next()) site->gatherRequest = 1;
}

std::uint32_t SiteURLChecksum(const Site& site) { return ComplementedChecksum(UText(site.URL())); }

namespace GatherHash {

// Looks only at the first site with this URL checksum. True means it holds another version; false
// means either the same version, with `same` set, or no such site, in which case the name, URL and
// version in `answer` are left as they were.
bool Compute(Answer& answer, std::uint32_t version, bool multiVersion, std::uint32_t urlChecksum) {
  answer.same = false;
  for (Site* site = SiteList::Head(); site; site = site->Next()) {
    if (SiteURLChecksum(*site) != urlChecksum) continue;
    answer.same = VersionValue(*site, multiVersion) == version;
    answer.name = site->Name();
    answer.url = site->URL();
    answer.version = VersionText(*site, multiVersion);
    return !answer.same;
  }
  return false;
}

}  // namespace GatherHash
