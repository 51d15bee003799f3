// The download step of an action: distribution, the check, the job-state decision and the
// submission.
#include "actions/action_download_step.h"

#include <utility>

#include "actions/action_entry_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_parsing.h"
#include "actions/action_constraint_codes.h"
#include "actions/ssa_offer_manager.h"
#include "actions/downloads/download_item.h"
#include "actions/script/action_parameter_table.h"
#include "data/binary/binary_primitives.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "xml/mime/content_messages.h"
#include "actions/script/present_downloads.h"
#include "agent/core/client_options.h"
#include "agent/core/event_message_log.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_option_table.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

namespace AN = ActionNotation;
namespace Status = DownloadStepStatus;
using State = DownloadJobState;

constexpr std::uint32_t kNoSizeLimit = 4294967295u;
constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::int64_t kHour = 3600000000;
constexpr std::int64_t kMinute = 60000000;
constexpr std::uint32_t kRetryHashMismatchOption = 46;
constexpr std::uint32_t kSizeLimitOption = 56;

bool RetryHashMismatch() { return GetBoolClientOption(kRetryHashMismatchOption); }
std::uint32_t SizeLimitMB() { return GetUIntClientOption(kSizeLimitOption); }

void Log(const ActionKey& key, const char* text) { ActionLogMessage(key, UText(text)); }

std::uint64_t TotalSize(const DownloadList& items) {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    std::uint64_t size = 0;
    if (items.At(i).ParseSize(size)) total += size;
  }
  return total;
}

void ResetStep(ActionEntry* entry, std::uint8_t status, std::uint64_t id, const std::string& firstText = {}) {
  if (!entry) return;
  entry->stepRecord.Reset();
  entry->stepRecord.statusCode = status;
  entry->stepRecord.actionId = id;
  entry->stepRecord.command = firstText;
}

void WaitForDownloads(ActionWorkingRecord& record, ActionEntry* entry) {
  record.SetStatus(Status::WaitingForDownloads);
  ResetStep(entry, Status::WaitingForDownloads, record.actionId, record.siteName);
}

// A peer download that goes wrong is taken over from the relay.
void FallBackOnRelay(ActionWorkingRecord& record, ActionEntry* entry, ActionManager::DownloadCheck& check,
                     ActionDownloadServices& services) {
  check.available = false;
  check.submit = false;
  ActionEntryList::Instance().RemoveById(record.actionId);
  WaitForDownloads(record, entry);
  services.DeleteActionDownloadFolder(record);
}

void PeerPassiveRule(const ActionKey& key, std::uint64_t id, const char* text, ActionDownloadServices& services) {
  if (services.PeerDownloadInProgress(id) && !services.PeerIsPassive()) {
    Log(key, text);
    services.PeerResetActionDownloads(id);
  }
}

// The action waits with `status` and is due again in ten minutes.
void RetryInTenMinutes(const ActionKey& key, ActionWorkingRecord& record, ActionEntry* entry, std::uint8_t status,
                       const char* text, ActionDownloadServices& services) {
  Log(key, text);
  record.SetStatus(status);
  if (entry) ActionManager::SetRetryInTenMinutes(entry->stepRecord, key, record, services);
}

void ReportHashMismatch(const ActionKey& key, const DownloadHashMismatchErrorInfo& error) {
  ActionLogMessage(key, UText("Download attempt failed due to hash mismatch. Calculated Hash for file " +
                              error.Positions() + ":" + error.ComputedHashes()));
}

// Every file is there: the action proceeds, and whatever it waited with on the pending list goes,
// so that taking it moves its files into place.
bool ReadyToStart(const ActionKey& key, ActionWorkingRecord& record, const ActionManager::DownloadCheck& check) {
  Log(key, "JobReady - ok to start");
  ActionEntryList::Instance().RemoveById(record.actionId);
  return check.submit;
}

void AddToPendingList(ActionWorkingRecord& record, ActionEntry* entry, std::int64_t interval, std::uint32_t status) {
  static const DownloadList none;
  const DownloadList& items = entry && entry->downloadItems ? *entry->downloadItems : none;
  ActionEntryList::Instance().AddAction(record.actionId, interval, items, status, CurrentTimeValue());
}

bool Submit(const ActionKey& key, ActionWorkingRecord& record, ActionEntry* entry, ActionManager::DownloadCheck& check,
            std::int32_t hashMode, bool preCacheOnly, ActionDownloadServices& services) {
  services.HandDownloadSettings();
  std::int32_t reason = static_cast<std::int32_t>(check.state);
  switch (check.state) {
    case State::Busy:
      Log(key, "Busy - retry in an hour");
      AddToPendingList(record, entry, kHour, 0);
      break;
    case State::ConfigurationError:
      Log(key, "ConfigurationError - failing action");
      throw DownloadConfigurationError();
    case State::JobReady:
      return ReadyToStart(key, record, check);
    case State::JobInProgress:
      EmitActionDebugMessage(static_cast<std::int64_t>(record.actionId), UText("JobInProgress - add to pending list"));
      AddToPendingList(record, entry, kHour, 4);
      break;
    case State::JobWaitingForRetry:
      EmitActionDebugMessage(static_cast<std::int64_t>(record.actionId),
                             UText("JobWaitingForRetry - add to pending list eta + 10"));
      AddToPendingList(record, entry, static_cast<std::int64_t>(check.retryMinutes) * kMinute + 10000000, 6);
      break;
    case State::Submit: {
      try {
        const std::uint64_t limitMB = preCacheOnly ? GetUIntClientOption(54)
                                                   : std::uint64_t{GetUIntClientOption(54)} + GetUIntClientOption(53);
        const std::uint64_t own = services.ActionFolderSize(record);
        const std::uint64_t whole = services.SiteDownloadFolderSize(record);
        const std::uint64_t others = whole > own ? whole - own : 0;
        const std::uint64_t limit = limitMB * kMegabyte;
        const std::uint64_t available = limit > others ? limit - others : 0;
        const std::uint64_t minimumFree = std::uint64_t{GetUIntClientOption(52)} * kMegabyte;
        static const DownloadList none;
        const DownloadList& items = entry && entry->downloadItems ? *entry->downloadItems : none;
        std::vector<std::string> urls;
        const State result =
            services.SubmitJob(key, record, items, available, minimumFree, hashMode, preCacheOnly, urls);
        reason = static_cast<std::int32_t>(result);
        if (result == State::JobInProgress) {
          UIDataHolder notice = std::make_unique<UIStartingDownload>(record.actionId);
          PostUIMessage(notice);
          Log(key, "Submitting download request");
          for (const std::string& url : urls) {
            const std::string line = "Download url: '" + url + "'";
            if (services.IsRelevantUrl(url))
              ActionLogMessage(key, UText(line));
            else
              EmitActionDebugMessage(static_cast<std::int64_t>(record.actionId), UText(line + " (skip non relevant)"));
          }
        } else if (result == State::JobReady) {
          return ReadyToStart(key, record, check);
        } else if (result == State::Busy) {
          Log(key, "Busy after ProcessJobRequest -  add to pending list for 1 hour");
          AddToPendingList(record, entry, kHour, 0);
        } else {
          Log(key, "Error after ProcessJobRequest -  add to pending list for 1 minute");
          AddToPendingList(record, entry, kMinute, static_cast<std::uint32_t>(reason));
        }
      } catch (const std::exception&) {
        // Whatever escapes the submission fails the action's job.
        throw DownloadJobFailed();
      }
      break;
    }
    default:
      break;
  }
  record.SetStatus(Status::WaitingForDownloads);
  if (entry && (reason == 0 || reason == 4 || reason == 6)) {
    ResetStep(entry, Status::WaitingForDownloads, record.actionId, record.siteName);
    entry->stepRecord.reasonCode = reason;
    entry->stepRecord.pending = true;
  }
  return false;
}

bool JobStateDecision(const ActionKey& key, ActionWorkingRecord& record, NotationRecord& notation, ActionEntry* entry,
                      ActionManager::DownloadCheck& check, std::int32_t hashMode, const DownloadStepOptions& options,
                      ActionDownloadServices& services) {
  if (record.totalDownloadSize > AN::LargestDownloadSize(notation))
    AN::SetLargestDownloadSize(notation, record.totalDownloadSize);
  const std::uint64_t id = record.actionId;
  switch (check.state) {
    case State::JobSizeLimited:
      Log(key, "JobSizeLimited - try again when Download Limit changes");
      record.SetStatus(Status::SizeLimited);
      ResetStep(entry, Status::SizeLimited, id, std::to_string(SizeLimitMB()));
      PeerPassiveRule(key, id, "JobSizeLimited in peer action - set this client as passive", services);
      return false;
    case State::JobFailed:
      if (services.PeerMarkDownloadFailed(id)) {
        FallBackOnRelay(record, entry, check, services);
        services.PeerFallBackToRelay(id);
        return false;
      }
      Log(key, "JobFailed - cancel and fail action");
      services.CancelJob(record);
      throw DownloadJobFailed();
    case State::JobDiskLimited:
      if (options.preCacheBypass) {
        Log(key, "Bypassing JobDiskLimited due to pre-cache setting");
        services.DeleteActionDownloadFolder(record);
        return true;
      }
      RetryInTenMinutes(key, record, entry, Status::DiskLimited, "JobDiskLimited - try again in 10 minutes", services);
      PeerPassiveRule(key, id, "JobDiskLimited in peer action - set this client as passive", services);
      return false;
    case State::JobDiskFreeLimited:
      RetryInTenMinutes(key, record, entry, Status::DiskFreeLimited, "JobDiskFreeLimited - try again in 10 minutes",
                        services);
      PeerPassiveRule(key, id, "JobDiskFreeLimited in peer action - set this client as passive", services);
      return false;
    case State::JobHashMismatch:
      if (services.PeerDownloadInProgress(id) && (!RetryHashMismatch() || !services.PeerTryIncrementDownloadCount(id))) {
        Log(key, "JobHashMismatch in peer action - fallback on relay");
        FallBackOnRelay(record, entry, check, services);
        services.PeerSetDownloadState(id, 5);
        services.PeerFallBackToRelay(id);
        return false;
      }
      if (!RetryHashMismatch()) {
        Log(key, "JobHashMismatch - cancel and fail action");
        services.CancelJob(record);
        throw DownloadJobHashMismatch();
      }
      RetryInTenMinutes(key, record, entry, Status::HashMismatchRetrying, "JobHashMismatch - try again in 10 minutes",
                        services);
      return false;
    case State::ActiveDownloadsNoSpace:
      Log(key, "ActiveDownloadsNoSpace - try again in 10 minutes");
      record.SetStatus(Status::ActiveDownloadsNoSpace);
      ResetStep(entry, Status::ActiveDownloadsNoSpace, id, record.siteName);
      return false;
    default:
      break;
  }
  if (!check.submit) return check.available;
  return Submit(key, record, entry, check, hashMode, options.preCacheOnly, services);
}

void WaitForDistribution(ActionWorkingRecord& record, ActionEntry* entry, std::int64_t time) {
  record.SetStatus(Status::WaitingForDistribution);
  if (!entry) return;
  const bool hasDownloads = entry->HasDownloadCommands();
  ResetStep(entry, Status::WaitingForDistribution, record.actionId);
  entry->stepRecord.hasDownloads = hasDownloads;
  entry->stepRecord.time = time;
}

}  // namespace

std::string ActionDownloadServices::LocalDateTimeText() {
  const DateTime now = NowWithLocalZone();
  return FormatIntoShortText(now).ToStdString();
}

namespace ActionManager {

std::string TenMinuteRetryRelevance(const std::string& localDateTimeText) {
  return "absolute value of (now - local time \"" + localDateTimeText + "\") > 10 * minute";
}

void SetRetryInTenMinutes(ActionStepRecord& step, const ActionKey&, ActionWorkingRecord& record,
                          ActionDownloadServices& services) {
  const std::string relevance = TenMinuteRetryRelevance(services.LocalDateTimeText());
  step.Reset();
  step.actionId = record.actionId;
  step.statusCode = record.Status();
  step.retry = true;
  step.command = record.siteName;
  step.detail = relevance;
  services.DeleteActionDownloadFolder(record);
}

bool CheckActionDownloadJob(const ActionKey& key, ActionWorkingRecord& record, ActionEntry* entry,
                            NotationRecord& notation, DownloadCheck& check, std::int32_t hashMode, bool preCacheOnly,
                            ActionDownloadServices& services) {
  check = DownloadCheck();
  if (!entry || !record.site || record.scriptType != kActionScriptType) {
    check.available = true;
    return true;
  }
  if (!entry->rebuildDownloads && !entry->HasDownloadCommands()) {
    check.available = true;
    return true;
  }
  // Until its window ends, or the relay's ping or a network change asks for it, an action on the
  // pending-download list is not looked at again.
  if (entry->HasDownloadCommands() && !entry->rebuildDownloads &&
      ActionEntryList::Instance().HoldsBack(record.actionId, CurrentTimeValue()) &&
      !services.PeerSettlingDownloads(record.actionId))
    return true;
  if (entry->rebuildDownloads) {
    entry->rebuildDownloads = false;
    services.ParseDownloadCommands(record, *entry);
    // A script that fetches nothing is ready in the pass that found so.
    if (!entry->HasDownloadCommands()) {
      check.available = true;
      return true;
    }
  }
  if (entry->HasDownloadCommands() && !entry->signatureVerifiedForDownloads) {
    if (!services.VerifySignatureForDownloads(record)) {
      MarkActionStateDirty();
      ResetCompanionGuards(entry->itemIndex, record.actionId);
      Log(key, "action failed signature verification for Downloads");
      AN::ConstraintCode(notation) = Status::SignatureFailed;
      AN::Flags(notation) = static_cast<std::uint16_t>(AN::Flags(notation) | AN::StateBits::Constrained);
      AN::CurrentLine(notation) = 0;
      return false;
    }
    Log(key, "Action signature verified for Downloads");
    entry->signatureVerifiedForDownloads = true;
  }
  if (!entry->downloadItems) entry->downloadItems = std::make_unique<DownloadList>();
  DownloadList& items = *entry->downloadItems;
  bool built = false;
  try {
    built = services.BuildDownloadList(record, *entry, items, hashMode);
  } catch (const DownloadHashMismatchErrorInfo& error) {
    check.state = State::JobHashMismatch;
    ReportHashMismatch(key, error);
    return RetryHashMismatch();
  }
  if (entry->HasDownloadCommands() && built && SizeLimitMB() != kNoSizeLimit && !services.RelayMatchesSeekList()) {
    const std::uint64_t total = TotalSize(items);
    if (total > std::uint64_t{SizeLimitMB()} * kMegabyte) {
      record.totalDownloadSize = total;
      check.state = State::JobSizeLimited;
      return true;
    }
  }
  check.state = services.QueryJobState(key, record, items, hashMode, preCacheOnly, check.retryMinutes);
  switch (check.state) {
    case State::JobWaitingForRetry:
    case State::JobInProgress:
      services.PeerReannounceDownloads(record.actionId);
      return true;
    case State::JobFailed:
      return false;
    case State::JobHashMismatch:
      Log(key, "Download attempt failed due to hash mismatch.");
      return RetryHashMismatch();
    default:
      break;
  }
  if (!built) {
    check.available = true;
    return true;
  }
  try {
    services.PrepareActionFolder(record, items);
  } catch (const FileIOError& failure) {
    // A staging folder that takes no write was told once by the door: the action waits and
    // looks again in a minute, without a line of its own each time.
    if (!StoredDoor::IsUnwritable(failure.Code())) throw;
    AddToPendingList(record, entry, kMinute, static_cast<std::uint32_t>(State::JobWaitingForRetry));
    WaitForDownloads(record, entry);
    check.state = State::JobWaitingForRetry;
    return true;
  }
  const std::uint64_t total = TotalSize(items);
  if (items.Count() != 0) {
    if (services.PendingOnOldServers(record)) {
      entry->downloadsPendingOnOldServers = true;
      record.SetStatus(Status::WaitingForDownloads);
    } else if (services.DownloadsMayBeFetched(record.actionId, items)) {
      record.totalDownloadSize = total;
      check.submit = true;
    } else if (ActionEntryList::Instance().StatusOf(record.actionId) == 11) {
      check.state = State::ActiveDownloadsNoSpace;
    }
  } else if (services.CacheHasEntries(record) || !entry->hasDownloads) {
    // Only substitutions named the files, and the walk yielded none: nothing to wait for.
    check.available = true;
  }
  return true;
}

bool ProcessActionDownloads(const DownloadStepOptions& options, ActionWorkingRecord& record, NotationRecord& notation,
                            const ActionKey& key, ActionEntry* entry, ActionDownloadServices& services) {
  std::int32_t hashMode = 0;
  if (entry && entry->offerTaken) {
    hashMode = options.acceptedOffer ? 1 : 0;
  } else if (!options.preCacheOnly && !options.preCacheBypass && ClientSettings::GetDownloadFastHashVerify()) {
    hashMode = 2;
    Log(key, "The CPU usage will be increased because _TVKClient_Download_FastHashVerify is enabled");
  }
  if (entry && entry->stepRecord.flagByte == 0 && entry->stepRecord.reasonCode == 11 &&
      entry->stepRecord.statusCode != Status::ActiveDownloadsNoSpace) {
    entry->rebuildDownloads = true;
    MarkActionStateDirty();
  }

  DownloadCheck check;
  if (options.distributionMinutes == 0) {
    const bool ok = CheckActionDownloadJob(key, record, entry, notation, check, hashMode, options.preCacheOnly, services);
    // Any pass that does not wait here ends the run of unchanged waiting passes.
    const std::int32_t lastLogged = entry ? std::exchange(entry->loggedDownloadState, -1) : -1;
    if (!ok || !entry || !entry->HasDownloadCommands())
      return JobStateDecision(key, record, notation, entry, check, hashMode, options, services);
    switch (check.state) {
      case State::JobReady:
        if (record.totalDownloadSize > AN::LargestDownloadSize(notation))
          AN::SetLargestDownloadSize(notation, record.totalDownloadSize);
        if (check.submit) return Submit(key, record, entry, check, hashMode, options.preCacheOnly, services);
        return check.available;
      case State::Busy:
      case State::JobFailed:
      case State::Submit:
        break;
      case State::JobHashMismatch:
        if (RetryHashMismatch()) return JobStateDecision(key, record, notation, entry, check, hashMode, options, services);
        break;
      default:
        return JobStateDecision(key, record, notation, entry, check, hashMode, options, services);
    }
    // The pending list brings a waiting action back every pass; its line tells of a change.
    const std::int32_t logged = static_cast<std::int32_t>(check.state) * 2 + (check.available || check.submit ? 1 : 0);
    if (lastLogged != logged) Log(key, "Non-Distributed - DownloadsAvailable");
    entry->loggedDownloadState = logged;
    if (check.available || check.submit)
      return JobStateDecision(key, record, notation, entry, check, hashMode, options, services);
    WaitForDownloads(record, entry);
    return false;
  }

  std::int64_t& drawn = AN::ScheduledStartTime(notation);
  const std::int64_t now = services.ApparentServerTime();
  if (drawn == 0) {
    const bool ok = CheckActionDownloadJob(key, record, entry, notation, check, hashMode, options.preCacheOnly, services);
    if (ok && (check.available || check.submit || !entry || !entry->HasDownloadCommands())) {
      const std::uint64_t r = services.Random32();
      const std::uint64_t delay = std::uint64_t{options.distributionMinutes} * 60 * r / 4294967295u;
      drawn = now + static_cast<std::int64_t>(delay) * 1000000;
      Log(key, ("Action temporal distribution - delay for " + std::to_string(delay) + " seconds.").c_str());
      return false;
    }
  } else if (drawn > now) {
    WaitForDistribution(record, entry, drawn);
    return false;
  }
  const bool ok = CheckActionDownloadJob(key, record, entry, notation, check, hashMode, options.preCacheOnly, services);
  if (!ok) return JobStateDecision(key, record, notation, entry, check, hashMode, options, services);
  if (entry && entry->HasDownloadCommands() && !check.available) {
    if (check.submit) {
      Log(key, "Distributed - DownloadsAvailable");
    } else {
      drawn = 0;
      WaitForDistribution(record, entry, 0);
      return false;
    }
  } else if (!(options.acceptedOffer && options.offerManagerEnabled)) {
    Log(key, "Distributed - time has arrived");
  }
  return JobStateDecision(key, record, notation, entry, check, hashMode, options, services);
}

bool ProcessDownloadPrefetch(std::uint32_t itemIndex, AdviceItem& item, ActionWorkingRecord& record,
                             ActionEntry* entry, const ActionLocation& location, const DownloadStepOptions& options,
                             ActionDownloadServices& services) {
  if (record.scriptType != kActionScriptType) return true;
  if (!record.site || !item.file) {
    ActionEntryList::Instance().RemoveById(record.actionId);
    record.SetStatus(202);
    return false;
  }
  const std::string& idText = record.actionIdText;
  const bool decimal = !idText.empty() && idText.size() <= 20 &&
                       idText.find_first_not_of("0123456789") == std::string::npos &&
                       (idText.size() < 20 || idText <= "18446744073709551615");
  if (!decimal) {
    ActionEntryList::Instance().RemoveById(record.actionId);
    record.SetStatus(201);
    return false;
  }
  if (entry && record.parameters && record.parameters->HasSecure() &&
      record.parameters->DecryptionState() != ActionParameterDecryption::Decrypted)
    record.parameters->DecryptSecureActionParameters(SecureParameterKey(*entry, item));
  if (location.end > location.begin) {
    std::string bytes = ReadActionBytes(item, location, "ProcessDownloadPrefetch");
    const TextTranscoder toUTF8 = ActionContentToUTF8Transcoder();
    std::string text;
    if (toUTF8) {
      if (!toUTF8(UText(bytes), text, UText("ProcessDownloadPrefetch"))) {
        DropUndecodableAction(entry ? &entry->stepRecord : nullptr, record.actionId, itemIndex, record.statusWord);
        return false;
      }
    } else {
      text = std::move(bytes);
    }
    record.script = std::move(text);
  }
  const CurrentEvaluationItem current(itemIndex);
  NotationHandle handle(item);
  // An offer the user accepted verifies its files at the pace the user waits for.
  DownloadStepOptions step = options;
  step.acceptedOffer =
      (item.flags & NotationFlags::Offer) != 0 && (AN::Flags(handle.Get()) & ActionNotationFlag::kOfferAccepted) != 0;
  step.offerManagerEnabled = TheSSAOfferManager().IsEnabled();
  // Most passes find the action still waiting and change nothing the relay should hear of.
  return ProcessActionDownloads(step, record, handle.GetForChangeIfAny(), ActionIdAndGroupLeader(itemIndex), entry,
                                services);
}

}  // namespace ActionManager
