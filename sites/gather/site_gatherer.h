// The automatic gather pass: which sites are due by their schedules, gathering them in order
// (the master action site and the mailbox site first), the outcome in the log and the
// "SiteSynchronization:" message, and each site's schedule moved on after success or failure
// (with back-off after failures). Also the entry points that force a pass, the relay's
// gather-hash identification of a site by the checksum of its URL, the start-up check of the
// stored file lists and the check of a new action-site file list. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/core/child_ui_acceleration.h"
#include "crypto/transfer_status.h"
#include "sites/content/notation_file.h"

class HttpConnectionSettings;
class MessageFile;
class Site;
class STDFileList;

// The process-wide gather request: set for every site after a network change, cleared by
// every full pass.
struct GatherState {
  static GatherState& Instance();
  bool gatherRequested = false;
};

enum class GatherMode { Scheduled, Forced };

// What the service loop's gather phase is asked to gather.
struct GatherRequests {
  bool allSites = false;
  bool actionSite = false;
  bool mailboxSite = false;
  bool forcedPass = false;
};

// A pass deletes a site only when the relay says its data is corrupted.
enum class GatherPassResult { Completed, SiteDeleted };

class SiteGatherer {
 public:
  // Local date and time in microseconds (the clock of the site schedules).
  using Clock = std::int64_t (*)();

  static SiteGatherer& Instance();
  explicit SiteGatherer(Clock clock = nullptr);
  ~SiteGatherer();
  SiteGatherer(const SiteGatherer&) = delete;
  SiteGatherer& operator=(const SiteGatherer&) = delete;

  // The pass. `gathering` is the caller's: set while a site is gathered, and as it was before
  // the pass on every way out (so is the settings' client authentication material).
  GatherPassResult SynchronizeSite(GatherState& state, GatherMode mode, HttpConnectionSettings& settings,
                                   bool& gathering);
  // Every site stamped, then a forced pass.
  GatherPassResult SynchronizeAllSites(GatherState& state, HttpConnectionSettings& settings, bool& gathering);
  // The master action site stamped, then a forced pass.
  GatherPassResult SynchronizeDueSites(GatherState& state, HttpConnectionSettings& settings, bool& gathering);
  // Every operator site stamped, then a forced pass.
  void ForceSynchronize(GatherState& state, HttpConnectionSettings& settings, bool& gathering);

  struct ChecksumOutcome {
    bool actionSite = false;  // an action-type site differed
    bool otherSite = false;   // another site differed
    bool same = false;        // some site already has the version
  };
  // The relay's gather-hash command: every site of that URL checksum whose version differs from
  // `version` is stamped (with the version as its gather word) and a forced pass runs; true
  // when it ran.
  bool SynchronizeSitesByChecksum(GatherState& state, ChecksumOutcome& outcome, std::uint32_t version,
                                  bool multiVersion, std::uint32_t urlChecksum, HttpConnectionSettings& settings,
                                  bool& gathering);

  // The service loop's gather phase: all sites; else the mailbox site stamped when asked, then
  // the action site's gather, or a pass that is forced when anything was asked and scheduled
  // when nothing was.
  void RunRequested(const GatherRequests& requests, GatherState& state, HttpConnectionSettings& settings,
                    bool& gathering);

  // Reloads every site's stored masthead and file list; true when one of them must be
  // gathered again (it is stamped), and the caller then asks for a forced gather.
  bool CheckStoredSites();

  // Called by site gathering with a new file list before the site's files change. An
  // action-type site's new list may reset the client (epoch changed, 22), be held back by the
  // action running from it (21) or fail to be read (23); `evaluateNow` asks for the new
  // version to be evaluated at once.
  static TransferStatus OnNewSiteFileList(const STDFileList& list, Site& site, bool& evaluateNow);

  std::int64_t LastPassTime() const { return lastPassTime_; }
  // Microseconds until the service loop's scheduled gather next looks at the sites (0 when a
  // gather is asked for); a large value when only manual gathers run.
  std::int64_t MicrosecondsToScheduledPass(const GatherState& state) const;

 private:
  struct Pass;
  std::int64_t Now() const;

  Clock clock_;
  std::int64_t lastPassTime_ = 0;
  std::unique_ptr<ChildUIAcceleration> acceleration_;
};

// At a site's load, for a content file that changed since its rows were stored: damaged when
// its size or digest is not what the stored file list says (or the list no longer names it),
// and then its site is stamped and a forced gather asked for; raises when the stored list
// cannot be read, so that the site is loaded afresh.
ChangedContent CheckChangedContent(MessageFile& file);

// The mailbox site stamped; null when there is none.
Site* StampMarkedSiteSchedule();
// Sets the gather request of the state and of every site.
void FlagAllSites(GatherState& state);

// The checksum of a site URL that the relay's gather-hash command names it by.
std::uint32_t SiteURLChecksum(const Site& site);

namespace GatherHash {

struct Answer {
  bool same = false;
  std::string name;
  std::string url;
  std::string version;
};
// The first site of that URL checksum: its name, URL and version text into the answer; true when
// its version differs from `version`. False, and nothing filled, when no site matches.
bool Compute(Answer& answer, std::uint32_t version, bool multiVersion, std::uint32_t urlChecksum);

}  // namespace GatherHash
