// The action manager's download step: whether an action's downloads are there, so that it may
// go on. On the way it spreads actions over their distribution period, checks the signature
// for the download stage, builds the download list, applies the size, disk and hash limits,
// submits the job to the download manager, works with peer sharing, puts waiting actions on
// the pending-download list and records in the step record why an action waits. What it asks
// of the download manager, of peer sharing and of the action's content goes through
// ActionDownloadServices. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actions/action_list.h"
#include "actions/action_working_record.h"
#include "platform/exceptions/debuggable_exception.h"

class AdviceItem;
class DownloadList;
struct ActionLocation;
struct NotationRecord;

struct DownloadConfigurationError : DebuggableException {};
struct DownloadJobFailed : DebuggableException {};
struct DownloadJobHashMismatch : DebuggableException {};

enum class DownloadJobState : std::int32_t {
  Busy = 0,
  ConfigurationError = 1,
  JobReady = 2,
  JobFailed = 3,
  JobInProgress = 4,
  Submit = 5,
  JobWaitingForRetry = 6,
  JobDiskLimited = 7,
  JobDiskFreeLimited = 8,
  JobHashMismatch = 9,
  JobSizeLimited = 10,
  ActiveDownloadsNoSpace = 11,
};

// Status codes of the step (status word = code * 256 + 1).
namespace DownloadStepStatus {
inline constexpr std::uint8_t WaitingForDistribution = 208;
inline constexpr std::uint8_t WaitingForDownloads = 209;
inline constexpr std::uint8_t SignatureFailed = 222;
inline constexpr std::uint8_t DiskLimited = 231;
inline constexpr std::uint8_t DiskFreeLimited = 232;
inline constexpr std::uint8_t HashMismatchRetrying = 236;
inline constexpr std::uint8_t SizeLimited = 241;
inline constexpr std::uint8_t ActiveDownloadsNoSpace = 247;
}  // namespace DownloadStepStatus

class ActionDownloadServices {
 public:
  virtual ~ActionDownloadServices() = default;

  // The action's content.
  // Parses the script's download commands: sets the entry's has-downloads and prefetch flags.
  virtual void ParseDownloadCommands(ActionWorkingRecord& record, ActionEntry& entry) = 0;
  virtual bool VerifySignatureForDownloads(ActionWorkingRecord& record) = 0;
  // The real download list into `items`; false when it was not built. A hash mismatch of a
  // present file raises DownloadHashMismatchErrorInfo. `hashMode` is the step's, which the
  // verification of present files speeds up by.
  virtual bool BuildDownloadList(ActionWorkingRecord& record, ActionEntry& entry, DownloadList& items,
                                 std::int32_t hashMode) = 0;
  // The relay is the one the seek list names (the size limit does not apply then).
  virtual bool RelayMatchesSeekList() = 0;

  // The download manager.
  virtual DownloadJobState QueryJobState(const ActionKey& key, ActionWorkingRecord& record, const DownloadList& items,
                                         std::int32_t hashMode, bool preCacheOnly, std::uint32_t& retryMinutes) = 0;
  // Creates the action's folder with its "named" sub-folder and registers the list.
  virtual void PrepareActionFolder(ActionWorkingRecord& record, const DownloadList& items) = 0;
  // The cache still has pending items while the server and relay are older than 7.2.
  virtual bool PendingOnOldServers(ActionWorkingRecord& record) = 0;
  // The cache index has entries for the action.
  virtual bool CacheHasEntries(ActionWorkingRecord& record) = 0;
  // The availability check of the pending-download list.
  virtual bool DownloadsMayBeFetched(std::uint64_t actionId, const DownloadList& items) = 0;
  virtual void HandDownloadSettings() = 0;
  // The bytes of the action's own folder and of the site's whole download folder.
  virtual std::uint64_t ActionFolderSize(ActionWorkingRecord& record) = 0;
  virtual std::uint64_t SiteDownloadFolderSize(ActionWorkingRecord& record) = 0;
  virtual DownloadJobState SubmitJob(const ActionKey& key, ActionWorkingRecord& record, const DownloadList& items,
                                     std::uint64_t availableBytes, std::uint64_t minimumFreeBytes, std::int32_t hashMode,
                                     bool preCacheOnly, std::vector<std::string>& urls) = 0;
  virtual void DeleteActionDownloadFolder(ActionWorkingRecord& record) = 0;
  virtual void CancelJob(ActionWorkingRecord& record) = 0;
  // Whether the download of this URL is relevant (logged as an action line, else a debug line).
  virtual bool IsRelevantUrl(const std::string&) { return true; }

  // Peer sharing.
  virtual bool PeerHasDownloadEntry(std::uint64_t actionId) = 0;
  virtual bool PeerDownloadInProgress(std::uint64_t actionId) = 0;
  virtual bool PeerIsPassive() = 0;
  virtual bool PeerTryIncrementDownloadCount(std::uint64_t actionId) = 0;
  virtual void PeerResetActionDownloads(std::uint64_t actionId) = 0;
  virtual void PeerSetDownloadState(std::uint64_t actionId, std::uint32_t state) = 0;
  // A job of the action failed: the action's peer download is marked failed; true when a peer
  // held one of its files, so the relay takes the download over.
  virtual bool PeerMarkDownloadFailed(std::uint64_t actionId) = 0;
  // LogFallbackToRelay, then ResetAction.
  virtual void PeerFallBackToRelay(std::uint64_t actionId) = 0;
  // The action's job runs or waits for its retry: the files this agent fetches for its peers
  // are announced again once their interval has passed, so that the peers keep waiting.
  virtual void PeerReannounceDownloads(std::uint64_t actionId) = 0;
  // Peer sharing is still electing the action's downloader, or has found every file on peers:
  // its pending entry does not hold the check back, or nothing would step the election on.
  virtual bool PeerSettlingDownloads(std::uint64_t) { return false; }

  // A uniformly random 32-bit value from the cryptographic generator, and the apparent server
  // time in microseconds.
  virtual std::uint32_t Random32() = 0;
  virtual std::int64_t ApparentServerTime() = 0;
  // The current local date-time with its zone, as the retry relevance names it.
  virtual std::string LocalDateTimeText();
};

struct DownloadStepOptions {
  std::uint32_t distributionMinutes = 0;
  bool preCacheOnly = false;
  bool preCacheBypass = false;
  // The item is an offer whose notation has the offer accepted (hash mode 1 when taken).
  bool acceptedOffer = false;
  // The self-service offer manager handles offers: an accepted one's arrival is not logged.
  bool offerManagerEnabled = false;
};

namespace ActionManager {

// True when the action's downloads are there and it may go on; false when it waits or its
// state was set here. DownloadConfigurationError, DownloadJobFailed and DownloadJobHashMismatch
// fail the action.
bool ProcessActionDownloads(const DownloadStepOptions& options, ActionWorkingRecord& record, NotationRecord& notation,
                            const ActionKey& key, ActionEntry* entry, ActionDownloadServices& services);

struct DownloadCheck {
  bool available = false;
  bool submit = false;
  DownloadJobState state = DownloadJobState::Submit;
  std::uint32_t retryMinutes = 0;
};
// False only when the signature fails for downloads.
bool CheckActionDownloadJob(const ActionKey& key, ActionWorkingRecord& record, ActionEntry* entry,
                            NotationRecord& notation, DownloadCheck& check, std::int32_t hashMode, bool preCacheOnly,
                            ActionDownloadServices& services);

// Reads the action's script from its site file (in the content character set) into the
// record and runs the step on its notation. Status 202 without a site, 201 for an id that is
// not a decimal number; bytes that do not transcode set the action aside.
bool ProcessDownloadPrefetch(std::uint32_t itemIndex, AdviceItem& item, ActionWorkingRecord& record,
                             ActionEntry* entry, const ActionLocation& location, const DownloadStepOptions& options,
                             ActionDownloadServices& services);

// The step record becomes due again ten minutes after now; the action's download folder goes.
void SetRetryInTenMinutes(ActionStepRecord& step, const ActionKey& key, ActionWorkingRecord& record,
                          ActionDownloadServices& services);
// "absolute value of (now - local time \"T\") > 10 * minute".
std::string TenMinuteRetryRelevance(const std::string& localDateTimeText);

}  // namespace ActionManager
