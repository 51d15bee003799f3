#include "sites/gather/site_sync.h"

#include <openssl/rand.h>

#include <cstdio>
#include <memory>

#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "crypto/certificate_revocation_set.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/signature_policy.h"
#include "data/files/format_error.h"
#include "http/client/fetch_with_stop.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/calendar_names.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/engine/deferred_action.h"
#include "settings/guard_receiver.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/file_list_reading.h"
#include "sites/file_list_signature_policy.h"
#include "sites/gather/custom_site_signature_policy.h"
#include "sites/gather/directory_header_handler.h"
#include "sites/gather/revocation_store_update.h"
#include "sites/gather/site_downloads.h"
#include "sites/gather/site_staging.h"
#include "sites/gather/site_sync_state.h"
#include "sites/masthead_reading.h"
#include "sites/masthead_signature_policy.h"
#include "sites/site.h"
#include "sites/std_file_list.h"
#include "xml/content/multipart_file_list_maker.h"

namespace {

constexpr std::int32_t kFatalCommunicationError = 31;
constexpr std::int32_t kFileOperationFailed = 15;
constexpr std::int32_t kNotAuthentic = 19;
constexpr std::int32_t kSignerRevoked = 20;

std::uint8_t StopCheck(int) { return StopRequestedCallback() ? 1 : 0; }

// The stored masthead's trust, which the file-list policies of one gather are made from; the
// signatures must outlive those policies.
struct StoredTrust {
  MastheadHeaderSet headers;
  PKCS7MessageSet signatures;

  void Load(const FileLocation& masthead) { ParseAcceptedMastheadFile(masthead, headers, signatures); }
};

std::unique_ptr<PKCS7SignaturePolicy> ListPolicy(Site& site, const StoredTrust& trust, bool forRevocations = false) {
  const SiteDescriptor& descriptor = site.Descriptor();
  if (descriptor.IsCustomSite())
    return std::make_unique<CustomSiteSignaturePolicy>(trust.signatures,
                                                       descriptor.GetCustomSiteName().ToStdString());
  const bool action = forRevocations || descriptor.IsActionSite();
  const std::string intended = !forRevocations && descriptor.IsMailboxSite() ? site.SplitURL() : std::string();
  auto policy = std::make_unique<FileListSignaturePolicy>(action, static_cast<std::int32_t>(descriptor.GetOwner()),
                                                          descriptor.IsOperatorSite(), false, intended);
  SignaturePolicy::AddCertificates(*policy, trust.signatures);
  SetLenientVerifyCallback(*policy);
  return policy;
}

// Step 1 of a gather and the start-up re-check: the stored masthead and list.
void LoadStoredList(SiteSyncState& state, const FileLocation& masthead, StoredTrust& trust, STDFileList& stored) {
  trust.Load(masthead);
  std::unique_ptr<PKCS7SignaturePolicy> policy = ListPolicy(state.site, trust);
  ReadFileListFile(state.storedListFile, stored, *policy);
}

bool SameManyVersion(const ManyVersion& a, const ManyVersion& b) { return ManyVersion::Equals(a.All(), b.All()); }
bool IsEmpty(const ManyVersion& v) { return v.Trimmed().Length() == 0; }

// The site's new file list, "__Local/FileLNew".
void Remove(const FileLocation& location) { StoredDoor::Delete(StoredRow::SiteNewFileList, location); }

// The local address URL with the last path component of `url` (the local address ends in "/"
// or names a folder).
std::string OnLocalAddress(const std::string& local, const std::string& url) {
  std::string base = local;
  if (!base.empty() && base.back() != '/') base += '/';
  return base + SiteDownloads::LastPathComponent(url);
}

// The message set reports a revoked signer as the cause of its refusal.
bool RevokedCause(const NoAuthorizedSignature& refusal) {
  if (!refusal.Cause()) return false;
  try {
    refusal.Cause()->Rethrow();
  } catch (const CertificateRevoked&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace

namespace SiteRelevance {

bool UpdateSiteLevelRelevance(Site& site, STDFileList& list) {
  try {
    const std::string text = list.Header().relevance;
    const bool wasTrue = site.siteRelevanceKnown && site.siteRelevanceTrue;
    const auto line = [&](bool value) {
      LogSiteStatus(site, UText(std::string("Site level relevance is now: ") + (value ? "True" : "False") +
                                " for relevance '" + text + "'"));
    };
    if (site.IsMasterActionSite() || text.empty()) {
      bool changed = !wasTrue;
      if (changed && !text.empty()) line(true);
      site.siteRelevanceKnown = site.siteRelevanceTrue = true;
      return changed;
    }
    // The text asks about the site itself, with no content item being evaluated.
    const EvaluationPositionScope position(AdviceList::Instance(), site.Record());
    GuardReceiver guard(AdviceListHooks::Instance().EvaluationContext());
    guard.Begin();
    guard.Receive(UText(text));
    guard.End();
    guard.Finish();
    const bool value = guard.IsRelevant();
    const bool changed = !site.siteRelevanceKnown || site.siteRelevanceTrue != value;
    if (changed) line(value);
    if (!value) list.ClearEntries();
    site.siteRelevanceKnown = true;
    site.siteRelevanceTrue = value;
    return changed;
  } catch (const DeferredAction&) {
    throw;
  } catch (...) {
    return true;
  }
}

bool RecheckStoredSite(SiteSyncState& state, const FileLocation& mastheadFile) {
  try {
    StoredTrust trust;
    STDFileList stored;
    LoadStoredList(state, mastheadFile, trust, stored);
    return UpdateSiteLevelRelevance(state.site, stored);
  } catch (const DeferredAction&) {
    throw;
  } catch (...) {
    return true;
  }
}

}  // namespace SiteRelevance

namespace Gather {

void ReadStoredList(SiteSyncState& state, const FileLocation& mastheadFile, STDFileList& stored) {
  StoredTrust trust;
  LoadStoredList(state, mastheadFile, trust, stored);
}

std::string DirectoryRequestUrl(const std::string& requestUrl, bool oldServer, const std::string& timeText,
                                std::uint32_t random, const std::string& manyVersionSha1) {
  std::string url = requestUrl;
  if (!oldServer) url += url.find('?') == std::string::npos ? '?' : '&';
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", random);
  url += oldServer ? "?Time=" : "Time=";
  url += timeText;
  url += oldServer ? "?rand=" : "&rand=";
  url += hex;
  url += oldServer ? "?ManyVersionSha1=" : "&ManyVersionSha1=";
  url += manyVersionSha1;
  return url;
}

std::string DirectoryRequestTime() {
  const DateTime now = NowWithLocalZone();
  char text[64];
  std::snprintf(text, sizeof text, "%02u%.*s%02u:%02u:%02u", unsigned{now.date.day},
                static_cast<int>(MonthName(now.date.month).Length()), MonthName(now.date.month).View().data(),
                unsigned{now.time.hour}, unsigned{now.time.minute}, unsigned{now.time.second});
  return text;
}

std::string ComposeRelayURL(const std::string& requestUrl, const std::string& headerUrl) {
  if (headerUrl.empty()) return headerUrl;
  const auto origin = [](const std::string& url) -> std::size_t {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return std::string::npos;
    const std::size_t path = url.find_first_of("/?#", scheme + 3);
    return path == std::string::npos ? url.size() : path;
  };
  const std::size_t headerPath = origin(headerUrl);
  const std::size_t requestPath = origin(requestUrl);
  if (headerPath == std::string::npos || requestPath == std::string::npos) return headerUrl;
  return requestUrl.substr(0, requestPath) + headerUrl.substr(headerPath);
}

void TransferStatusFromException(TransferStatus& status) {
  try {
    throw;
  } catch (const DeferredAction&) {
    throw;
  } catch (const FileIOError&) {
    status = TransferStatus(kFileOperationFailed, UText());
  } catch (const FormatError&) {
    status = TransferStatus(kFileOperationFailed, UText());
  } catch (...) {
    status = TransferStatus(TransferStatus::UndefinedError, UText());
  }
}

namespace {

class SiteGather {
 public:
  SiteGather(SiteSyncState& state, const SyncSiteArguments& arguments)
      : state_(state), site_(state.site), arguments_(arguments), appName_(arguments.appName) {}

  TransferStatus Run() {
    status_.Clear();
    try {
      Gather();
      // Ending.
      far_ = 40;
      ClientCpuBudget::Check();
      SetGatherState(status_.IsSuccess());
      if (status_.IsSuccess()) {
        try {
          StoredDoor::Delete(StoredRow::SiteGetFolder, state_.stagingFolder);
        } catch (const FileIOError&) {
          // A staging folder left behind is cleaned by the next gather.
        }
      }
    } catch (const DeferredAction& e) {
      // The work slice ended: the service loop resumes the gather later.
      LogMessage(UText("Gather::SyncSite caught DebuggableException (" + std::to_string(far_) + ") " + e.what()));
      throw;
    } catch (const FileIOError& e) {
      LogMessage(UText("Gather::SyncSite caught FileIOError (" + std::to_string(far_) + ") " + DescribeFileError(e)));
      Translate();
    } catch (const DebuggableException& e) {
      LogMessage(UText("Gather::SyncSite caught DebuggableException (" + std::to_string(far_) + ") " + e.what()));
      SetGatherState(false);
      Translate();
    } catch (...) {
      LogMessage(UText("Gather::SyncSite: Unhandled exception (" + std::to_string(far_) + ")"));
      SetGatherState(false);
      Translate();
    }
    // A list that did not become the site's is fetched again next time, never read from here.
    try {
      Remove(state_.newListFile);
    } catch (const FileIOError&) {
      // The next gather removes it before it asks again.
    }
    status_.detail = AutoUString<UTF8>(UText(detail_));
    return status_;
  }

 private:
  void Translate() {
    try {
      TransferStatusFromException(status_);
    } catch (const DeferredAction&) {
      throw;
    } catch (...) {
      // The status is set; the exception ends here.
    }
  }

  void SetGatherState(bool success) {
    site_.gatherState = success ? 1 : 0;
    if (success) site_.gatherStateTime = WallClockMicroseconds();
    site_.MarkChanged();
  }

  void Fail(std::int32_t code, const std::string& text) { status_ = TransferStatus(code, UText(text)); }

  // The new list's place takes the relay's answer before the relay is asked: a folder that
  // refuses it is told once with its path (the door's line), and the gather fails as this
  // computer's, naming the file, rather than as the transport's.
  bool NewListPlaceTakesWrites() {
    try {
      UnixPlatform::FileWritingPath place;
      StoredDoor::OpenWriting(StoredRow::SiteNewFileList, state_.newListFile, place, StoredOpen::Truncate);
      return true;
    } catch (const FileIOError& failure) {
      Fail(TransferStatus::LocalFileError, failure.GetMessage().ToStdString());
      return false;
    }
  }

  void LoadStored() {
    far_ = 1;
    try {
      LoadStoredList(state_, arguments_.mastheadFile, trust_, stored_);
      far_ = 2;
      SiteRelevance::UpdateSiteLevelRelevance(site_, stored_);
      const ManyVersion& listVersion = stored_.Header().sourceVersions;
      storedListValid_ = IsEmpty(site_.manyVersion) && IsEmpty(listVersion)
                             ? site_.currentVersion == stored_.Header().version
                             : SameManyVersion(site_.manyVersion, listVersion);
      storedListLoaded_ = true;
    } catch (const DeferredAction&) {
      throw;
    } catch (...) {
      // A site without a usable stored list is gathered from scratch.
      storedListValid_ = false;
      storedListLoaded_ = false;
      stored_.Clear();
    }
  }

  void Gather() {
    LoadStored();

    // The directory request.
    far_ = 3;
    const auto manyText = ManyVersion::Format(site_.manyVersion.Trimmed());
    DirectoryHeaderHandler handler(UText(appName_), nullptr, site_.currentVersion, storedListValid_,
                                   manyText.Text());
    handler.bodyLimit = kMostReceivedFileListBytes;
    // The list holds the agent's main loop: however steadily the relay sends, it waits no longer
    // than the request's time-out for the whole of it.
    handler.timeLimit = kStopRequestTimeLimit;
    std::uint32_t random = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1) random = 0;
    const std::string url = DirectoryRequestUrl(arguments_.requestUrl, arguments_.oldServer, DirectoryRequestTime(),
                                                random, ManyVersionSha1Hex(stored_.Header().sourceVersions));
    far_ = 4;
    Remove(state_.newListFile);
    if (!NewListPlaceTakesWrites()) return;
    {
      HttpClientSession session{UText(url)};
      FetchArguments fetch;
      fetch.responseFile = &state_.newListFile;
      fetch.handler = &handler;
      fetch.settings = arguments_.settings;
      status_ = HttpFetchWithStop(session, fetch, StopCheck);
    }
    if (status_.code == TransferStatus::SocketHung) ControlManager::Instance().RequestStop(kFatalCommunicationError);
    detail_ = std::string(status_.detail.AsUText().View());

    if (!status_.IsSuccess()) {
      const SiteDescriptor& d = site_.Descriptor();
      if (site_.currentVersion == 0 && handler.httpStatus == 404 &&
          (d.IsCustomSite() || d.IsMailboxSite() || d.IsOperatorSite())) {
        LogMessage(UText("Site '" + site_.Name() +
                         "' is not yet available on selected relay.  Awaiting notification of availability."));
        status_ = TransferStatus(TransferStatus::Success, UText(url));
      }
      return;
    }

    // The response.
    far_ = 5;
    const bool mailbox = site_.Descriptor().IsMailboxSite();
    const std::string fullHint = ComposeRelayURL(arguments_.requestUrl, std::string(handler.fullSiteUrl.AsUText().View()));
    const bool archiveHints = !fullHint.empty() || mailbox;
    const std::string dateText(handler.serverDate.AsUText().View());
    std::int64_t serverDate = 0;
    if (!dateText.empty()) {
      try {
        serverDate = ParseTimeWithZone(UText(dateText)).ToMicroseconds();
      } catch (const DeferredAction&) {
        throw;
      } catch (...) {
        Fail(TransferStatus::LocationMissing, "Missing or incorrectly formatted server date.");
        SetGatherState(false);
        return;
      }
    }
    site_.relayServerDate = serverDate;
    site_.hasRelayServerDate = true;
    state_.localAddressURL = ComposeRelayURL(arguments_.requestUrl, std::string(handler.localAddress.AsUText().View()));

    STDFileList fresh;
    STDFileList* list = &fresh;
    bool commitNewList = false;
    if (storedListValid_ && handler.contentLength == 0) {
      // The relay has nothing newer: the stored list stands.
      far_ = 6;
      try {
        Remove(state_.newListFile);
      } catch (const FileIOError&) {
        // Overwritten by the next request.
      }
      SiteStaging::CleanStagingFolder(state_, stored_, arguments_.clientKey);
      list = &stored_;
    } else {
      if (!ReadNewList(fresh)) return;
      // The version check.
      far_ = 28;
      const ManyVersion& newMany = fresh.Header().sourceVersions;
      const bool old = IsEmpty(newMany) ? site_.currentVersion > fresh.Header().version
                                        : ManyVersion::LessOrEqual(newMany.All(), site_.manyVersion.All());
      if (old) {
        status_ = MakeHttpResult16(UText(arguments_.requestUrl));
        SetGatherState(false);
        return;
      }
      commitNewList = true;
    }

    if (!Fetch(*list, handler, archiveHints, fullHint)) return;
    if (!status_.IsSuccess()) return;
    Commit(*list, commitNewList);
  }

  // False when the gather ends.
  bool ReadNewList(STDFileList& fresh) {
    try {
      std::unique_ptr<PKCS7SignaturePolicy> policy = ListPolicy(site_, trust_);
      if (site_.Descriptor().IsCustomSite()) {
        ReadFileListFile(state_.newListFile, fresh, *policy);
        far_ = 25;
      } else {
        if (!ReadSignedFileList(state_.newListFile, fresh, *policy))
          EmitSiteSynchronizationMessage(UText("Gather::SyncSite - using default signature algorithms"),
                                         UText(site_.Name()));
        far_ = 27;
      }
      SiteRelevance::UpdateSiteLevelRelevance(site_, fresh);
      SiteStaging::CleanStagingFolder(state_, fresh, arguments_.clientKey);
      return true;
    } catch (const DeferredAction&) {
      throw;
    } catch (const NoAuthorizedSignature& e) {
      Fail(RevokedCause(e) ? kSignerRevoked : kNotAuthentic, std::string(e.GetMessage().View()));
    } catch (const CertificateRevoked& e) {
      Fail(kSignerRevoked, std::string(e.GetMessage().View()));
    } catch (const UnreadableFileListTime& e) {
      LogMessage(e.GetMessage());
      Fail(TransferStatus::RemoteListingError, arguments_.requestUrl);
    } catch (...) {
      Fail(TransferStatus::RemoteListingError, arguments_.requestUrl);
    }
    SetGatherState(false);
    return false;
  }

  // Brings the list's files into the staging folder and applies them; false when the gather
  // ends without the commit.
  bool Fetch(STDFileList& list, const DirectoryHeaderHandler& handler, bool archiveHints, const std::string& fullHint) {
    std::string diffUrl;
    std::string fullUrl;
    std::uint64_t fullSize = 0;
    const bool mailbox = site_.Descriptor().IsMailboxSite();
    far_ = 36;
    // A successful gather removed the staging folder.
    StoredDoor::MakeFolder(StoredRow::SiteGetFolder, state_.stagingFolder, SiteStaging::kFolderMode);
    far_ = 37;
    if (!mailbox) {
      if (archiveHints) {
        diffUrl = ComposeRelayURL(arguments_.requestUrl, std::string(handler.diffSiteUrl.AsUText().View()));
        fullUrl = fullHint;
        fullSize = handler.fullSiteSize;
      } else {
        const std::string listDiff =
            list.Count() == 0 ? std::string() : std::string(list.Header().DiffUrlFrom(site_.currentVersion).AsUText().View());
        diffUrl = listDiff;
        if (!listDiff.empty() && !state_.localAddressURL.empty())
          diffUrl = OnLocalAddress(state_.localAddressURL, listDiff);
        fullUrl = list.Header().FullSiteUrlText();
        if (!fullUrl.empty() && !state_.localAddressURL.empty())
          fullUrl = OnLocalAddress(state_.localAddressURL, fullUrl);
        fullSize = list.Header().fullSiteSize;
      }
      if (!diffUrl.empty()) {
        far_ = 38;
        status_ = SiteDownloads::DownloadSiteArchive(state_, list, UText(appName_), UText(diffUrl),
                                                     *arguments_.settings, SiteDownloads::ArchiveKind::Difference);
      }
    } else {
      far_ = 34;
    }
    ClientCpuBudget::Check();
    far_ = 39;
    std::vector<FileListEntry> missing;
    std::vector<FileListEntry> changed;
    const std::uint64_t cost =
        SiteStaging::ClassifyFiles(state_, list, storedListLoaded_ ? &stored_ : nullptr, storedListLoaded_, missing,
                                   changed, arguments_.clientKey);
    if (!mailbox && !fullUrl.empty() && 3 * (fullSize / 4096) <= cost) {
      far_ = 41;
      status_ = SiteDownloads::DownloadSiteArchive(state_, list, UText(appName_), UText(fullUrl),
                                                   *arguments_.settings, SiteDownloads::ArchiveKind::FullSite);
    }
    ClientCpuBudget::Check();
    if (!status_.IsStateInRetrySet()) return false;
    far_ = 42;
    bool contentChanged = false;
    // A relay that gave archive hints serves the files on its local address under their
    // high-availability names.
    const auto fetch = [&](std::vector<FileListEntry>& files) {
      return SiteDownloads::GetFilesNotInStaging(state_, files, UText(appName_), *arguments_.settings, archiveHints);
    };
    status_ = SyncSiteByFile(state_, list, contentChanged, arguments_.commitHook, arguments_.notationCallback, fetch,
                             missing, changed);
    return true;
  }

  void Commit(const STDFileList& list, bool commitNewList) {
    far_ = 43;
    ClientCpuBudget::Check();
    const SiteDescriptor& d = site_.Descriptor();
    if (d.IsCustomSite() || d.IsActionSite()) {
      std::unique_ptr<PKCS7SignaturePolicy> policy = ListPolicy(site_, trust_, true);
      UpdateRevocationStore(site_.SiteFolder(), d.IsCustomSite() ? RevocationSiteKind::Custom : RevocationSiteKind::Action,
                            *policy);
    }
    far_ = 44;
    ClientCpuBudget::Check();
    if (!commitNewList) return;
    try {
      StoredDoor::Move(StoredRow::SiteNewFileList, state_.newListFile, StoredRow::SiteFileList, state_.storedListFile);
      // Only a list in place is the site's version: a list left in "FileLNew" is fetched again.
      site_.SetCurrentVersion(list.Header().version, list.Header().sourceVersions);
    } catch (const DeferredAction&) {
      throw;
    } catch (...) {
      // The files are applied; the next gather asks for the list again.
    }
  }

  SiteSyncState& state_;
  Site& site_;
  const SyncSiteArguments& arguments_;
  std::string appName_;
  TransferStatus status_;
  std::string detail_;
  int far_ = 0;
  StoredTrust trust_;
  STDFileList stored_;
  bool storedListValid_ = false;
  bool storedListLoaded_ = false;
};

}  // namespace

TransferStatus SyncSite(SiteSyncState& state, const SyncSiteArguments& arguments) {
  return SiteGather(state, arguments).Run();
}

}  // namespace Gather
