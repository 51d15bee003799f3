// When a report is due, the checks before one is built, and the build steps in their order.
#include "agent/reports/report_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "actions/action_manager_state.h"
#include "actions/action_work_step.h"
#include "actions/measure_logger.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/child_ui_acceleration.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/power_save.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "agent/registration/listener_configuration.h"
#include "agent/registration/registration_hooks.h"
#include "agent/reports/action_analyses.h"
#include "agent/reports/held_results.h"
#include "agent/reports/property_collection.h"
#include "agent/reports/property_evaluation.h"
#include "agent/reports/report_site_scan.h"
#include "crypto/client/client_authentication.h"
#include "crypto/eval_fips_context.h"
#include "crypto/openssl/openssl_error.h"
#include "crypto/signing_digest_settings.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_status.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "sites/content/advice_list.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/message_file.h"
#include "sites/gather/gather_hooks.h"
#include "sites/masthead_encryption_certificate.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"
#include "text/charset/action_masthead_path.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

std::int64_t WallClock() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

ReportManager::Clock clock_ = nullptr;

void Verbose(const char* text) { EmitVerboseMessage(UText(text)); }
void Debug(const char* text) { EmitDebugMessage(UText(text)); }
void LogLine(const std::string& text) { LogMessage(UText(text)); }

ReportEncryption EncryptionMode() { return ReportEncryptionFromText(UText(GetStringClientOption(22))); }

// Both the relay and the registration server are at least 7.1.1.0.
bool ServersTakeEncryptedReports() { return RelaySupportsVersionGate7110(); }

// The caller's flag is set while the report is built, and put back as it was.
class InReportScope {
 public:
  explicit InReportScope(bool* flag) : flag_(flag), was_(flag ? *flag : false) {
    if (flag_) *flag_ = true;
  }
  ~InReportScope() {
    if (flag_ && !was_) *flag_ = false;
  }
  InReportScope(const InReportScope&) = delete;
  InReportScope& operator=(const InReportScope&) = delete;

 private:
  bool* flag_;
  bool was_;
};

// Every cycle's end asks while a report may be due, most of them to find nothing to send.
X509* DefaultRecipient() {
  static MastheadEncryptionCertificateReader reader;
  try {
    return reader.Read(FileLocation(UText(GetActionMastheadPath()))).release();
  } catch (const DebuggableException&) {
    return nullptr;
  }
}

bool DefaultSigner(X509*& certificate, EVP_PKEY*& key) {
  if (!ServerAtLeastVersion8_5_595() || !HasClientAuthenticationMaterial()) return false;
  CertificateBundle bundle = GetClientAuthenticationMaterial();
  if (!bundle.clientCertificate || !bundle.clientKey) return false;
  certificate = X509_dup(bundle.clientCertificate);
  EVP_PKEY_up_ref(bundle.clientKey);
  key = bundle.clientKey;
  return certificate != nullptr;
}

std::vector<std::string> DefaultSigningDigests() { return TheSigningDigestSettings().SignatureDigests().Names(); }

std::string DefaultPostTarget() { return ClientSettings::BuildReportPostUrl().Text(); }

}  // namespace

ReportManager::ReportManager() {
  material_.recipient = DefaultRecipient;
  material_.signer = DefaultSigner;
  material_.signingDigests = DefaultSigningDigests;
  material_.postTarget = DefaultPostTarget;
  material_.propertiesDue = PropertyCollection::TimeToEvaluateProperty;
  TheGatherHooks().updateActionSiteState = PropertyCollection::MigrateVuzazuVedeResults;
  material_.evaluateProperties = PropertyEvaluation::EvaluateProperties;
  material_.commitReportedProperties = PropertyEvaluation::CommitReportedProperties;
  // The period grid starts before the first report time: a base taken later puts the first
  // pass's answers a period back, due again at once.
  PropertyEvaluation::TheSchedule();
}

ReportManager& ReportManager::Instance() {
  static ReportManager manager;
  return manager;
}

void ReportManager::SetClock(Clock clock) { clock_ = clock; }
std::int64_t ReportManager::Now() { return clock_ ? clock_() : WallClock(); }

void ReportManager::Reset() {
  state_ = ReportState();
  retry_.reset();
  retryCheckedAt_ = 0;
  abortLineAt_ = 0;
  sequenceMap_.reset();
  accelerationLimiter_.reset();
}

bool ReportManager::ShouldAbort() {
  return ControlManager::Instance().IsStopping() || UISessionCalls::PendingRestart() != 0;
}

void ReportManager::RequestFullReport() {
  MarkEveryContentFileForReport(true);
  state_.fullReportRequested = true;
  state_.resendProperties = true;
  state_.resendPending = false;
  ClientSettings::SetFullReportNeeded(true);
}

void ReportManager::RequestResendFrom(std::uint32_t sequence) {
  if (state_.fullReportRequested) return;
  MarkEveryContentFileForReport(true);
  state_.resendPending = true;
  state_.resendFromSequence = sequence;
}

RetryBackoff& ReportManager::RetrySchedule() {
  const std::int64_t now = Now();
  const bool hourPassed = now - retryCheckedAt_ > 3600 * kSecond || now < retryCheckedAt_;
  if (!retry_ || hourPassed) {
    const std::uint32_t minimum = ClientSettings::GetReportMinimumInterval();
    const std::uint32_t maximum = ClientSettings::GetRelaySelectResistFailureIntervalSeconds();
    retryCheckedAt_ = now;
    if (!retry_) {
      retry_ = std::make_unique<RetryBackoff>(minimum * kSecond, maximum * kSecond, minimum * kSecond);
    } else if (minimum != retryMinimum_ || maximum != retryMaximum_) {
      retry_->Restart(minimum * kSecond, maximum * kSecond, minimum * kSecond);
    }
    retryMinimum_ = minimum;
    retryMaximum_ = maximum;
  }
  return *retry_;
}

ReportSequenceData& ReportManager::SequenceMap() {
  if (!sequenceMap_)
    sequenceMap_ = std::make_unique<ReportSequenceData>(
        FileLocation(ClientSettings::GetStoragePath(), UText("ReportSequenceData")));
  return *sequenceMap_;
}

void ReportManager::LogStepTime(const char* stage) {
  // The end of every step of a report is a turn of the CPU budget.
  ClientCpuBudget::Check();
  if (!timing_) return;
  const std::int64_t now = WallClock();
  EmitKindMessage(UText("ReportTimer"), UText(std::string(stage) + " " + std::to_string(now - stepStart_) +
                                               " microseconds elapsed"), 0);
  stepStart_ = now;
}

void ReportManager::RunIfDue(MeasureLogger* observer, HttpConnectionSettings& connection, bool* inReport) {
  const std::int64_t now = Now();
  if (!state_.reportNow) {
    if (!state_.reportPending) return;
    const std::int64_t interval = ClientSettings::GetReportMinimumInterval() * kSecond;
    if (!(now < state_.lastDueCheckRun || now - state_.lastDueCheckRun > interval)) return;
  }
  Run(observer, connection, inReport);
  state_.lastDueCheckRun = Now();
}

std::int64_t ReportManager::MicrosecondsToNextPost() {
  constexpr std::int64_t kDay = 86400 * kSecond;
  if (state_.reportNow) return 0;
  if (!state_.reportPending) return kDay;
  const std::int64_t now = Now();
  const std::int64_t interval = ClientSettings::GetReportMinimumInterval() * kSecond;
  // The first moment both interval checks pass, and the retry time after a failed post.
  std::int64_t due = std::max(state_.lastDueCheckRun, state_.lastReportAttempt) + interval + 1;
  if (state_.postFailureSince != ReportState::kNoFailure) due = std::max(due, RetrySchedule().NextAttemptTime());
  // A clock set back makes the checks pass at once.
  if (now < state_.lastDueCheckRun) return 0;
  return std::clamp<std::int64_t>(due - now, 0, kDay);
}

std::uint8_t ReportManager::RunAfterPrepare(MeasureLogger* observer, HttpConnectionSettings& connection,
                                            bool* inReport) {
  RequestFullReport();
  return Run(observer, connection, inReport);
}

std::uint8_t ReportManager::Run(MeasureLogger* observer, HttpConnectionSettings& connection, bool* inReport) {
  Verbose("Entering Reporting Logic.");
  std::uint8_t posted = 0;
  [&] {
    if (IsClientResetPending()) {
      Verbose("Not sending report because client reset is pending.");
      state_.reportNow = false;
      return;
    }
    if (RelaySelectionTriggers::Instance().IsUnregistered()) {
      Verbose("Not sending report because client is not registered.");
      state_.reportNow = false;
      return;
    }
    const std::int64_t now = Now();
    if (!state_.reportNow) {
      const std::int64_t interval = ClientSettings::GetReportMinimumInterval() * kSecond;
      if (std::llabs(now - state_.lastReportAttempt) <= interval) {
        Verbose("Not sending report because client minimum report interval has not yet been reached.");
        return;
      }
    }
    const bool full = ClientSettings::IsFullReportNeeded() || state_.fullReportRequested;
    if (full) Verbose("Full report!");
    BackgroundEvaluation& background = BackgroundEvaluation::Instance();
    if (background.IsMerging() || (full && !background.PassComplete())) {
      Verbose("Not sending report because digest merge in progress or Full Report needed and evaluation is not "
              "completed.");
      return;
    }
    // A file whose items left the list to be read in again: a report now would analyse none of
    // them, and a differential one would go out without their results until something else
    // changed. The walk reads it in at its next visit (or gives up its mark after three).
    if (MessageFiles::AwaitingReadIn()) {
      Verbose("Not sending report because a content file's items are being read in again.");
      return;
    }
    if (state_.postFailureSince != ReportState::kNoFailure && now < RetrySchedule().NextAttemptTime()) {
      Verbose("Not sending report; waiting for retry interval to timeout.");
      return;
    }
    posted = BuildAndPostReport(observer, connection, now, inReport);
  }();
  const bool restartPending = UISessionCalls::PendingRestart() != 0;
  if (!restartPending) abortLineAt_ = 0;
  if (posted != 0 || !restartPending) return posted;
  // The step runs on every pass while an accepted restart waits: the line at most every ten
  // seconds, not thousands of times a wait.
  const std::int64_t now = Now();
  if (abortLineAt_ == 0 || now - abortLineAt_ >= 10 * kSecond || now < abortLineAt_) {
    LogLine("Report aborted with restart command pending");
    abortLineAt_ = now;
  }
  return 0;
}

std::uint8_t ReportManager::BuildAndPostReport(MeasureLogger* observer, HttpConnectionSettings& connection,
                                               std::int64_t now, bool* inReport) {
  if (!accelerationLimiter_) accelerationLimiter_ = std::make_unique<ChildUIAcceleration>("report", 5, 5);
  const ReportEncryption mode = EncryptionMode();
  if (mode == ReportEncryption::Required && !ServersTakeEncryptedReports()) {
    state_.reportNow = false;
    Verbose("Not sending report; encryption required and server is not compatible.");
    return 0;
  }
  ControlManager& control = ControlManager::Instance();
  if (control.IsChildUIAccelerated() && AdviceListHooks::Instance().ActiveActionIndex() == 0xFFFFFFFFu) {
    if (accelerationLimiter_->ShouldSkip()) return 0;
  } else if (!control.IsChildUIAccelerated() && accelerationLimiter_->SkipCount() > 0) {
    accelerationLimiter_->Reset();
    if (DebugMessageLevelAbove9()) Debug("Resuming normal report processing (child UI acceleration ended).");
  }
  const InReportScope scope(inReport);
  if (mode == ReportEncryption::Neither) state_.skipEncryptionOnce = false;
  timing_ = GetDebugMessageLevel() > 1999;
  stepStart_ = WallClock();
  ActionManager::DoWorkIfIdle(nullptr);
  LogStepTime("PrepareForReport");

  OwnedX509 recipient;
  const bool optionalWanted =
      mode == ReportEncryption::Optional && !state_.skipEncryptionOnce && ServersTakeEncryptedReports();
  const bool take = mode == ReportEncryption::Required || optionalWanted;
  if (take) {
    recipient.reset(material_.recipient ? material_.recipient() : nullptr);
    if (recipient) {
      FipsReportStatus::Set(1, 1, "");
      if (!state_.loggedEncrypted) LogLine("Encryption: reports encrypted");
      state_.loggedEncrypted = true;
    } else {
      state_.lastReportAttempt = now;
      FipsReportStatus::Set(0, 1, "Failing to load encryption certificate from masthead.");
      if (mode == ReportEncryption::Required) {
        LogLine("Encryption: encryption required and no certificate; report not sent");
        state_.reportNow = false;
        return 0;
      }
      if (!state_.loggedCleartext) LogLine("Encryption: optional encryption with no certificate; reports in cleartext");
      state_.loggedCleartext = true;
    }
  } else if (!(mode == ReportEncryption::Optional && state_.skipEncryptionOnce)) {
    FipsReportStatus::Set(0, 0, "");
  }
  state_.skipEncryptionOnce = false;
  if (ClientSettings::IsFullReportNeeded()) RequestFullReport();
  LogStepTime("EncryptionSetup");

  std::unique_ptr<ReportFile> report;
  try {
    return Build(observer, connection, now, recipient.get(), report);
  } catch (const OpenSSLError& failure) {
    if (report) report->Discard();
    const std::string text(failure.GetMessage().View());
    LogLine("Openssl error while building report: " + text);
    FipsReportStatus::Set(0, take ? 1 : 0, text);
    if (recipient && mode == ReportEncryption::Optional) {
      state_.skipEncryptionOnce = true;
    } else {
      state_.reportNow = false;
      state_.lastReportAttempt = Now();
    }
  } catch (const FileIOError&) {
    if (report) report->Discard();
    state_.reportNow = false;
    state_.lastReportAttempt = Now();
    LogLine("Error building or posting report: " + DescribeCurrentException());
  } catch (const std::exception&) {
    if (report) report->Discard();
    state_.reportNow = false;
    state_.lastReportAttempt = Now();
    LogLine("Error building or posting report.");
  }
  return 0;
}

std::uint8_t ReportManager::Build(MeasureLogger* observer, HttpConnectionSettings& connection, std::int64_t now,
                                  X509* recipient, std::unique_ptr<ReportFile>& report) {
  LogStepTime("ClearCaches");
  const bool version14 = LastRegistrationServerVersionAtLeast();
  Site* actionSite = ActionSiteOwner::Get();
  const FileLocation epoch =
      actionSite ? FileLocation(actionSite->SiteFolder(), UText("VuzazuVedeEpoch.txt")) : FileLocation();
  SequenceMap();
  const std::uint32_t sequence = ClientSettings::GetReportSequenceNumber();
  if (sequence == 1) RequestFullReport();
  const std::uint32_t rangeStart =
      state_.fullReportRequested ? 0 : state_.resendPending ? state_.resendFromSequence : sequence;

  std::unique_ptr<CarbonCopySink> copy;
  DiscardingSink discard;
  const FileLocation& copies = ClientSettings::GetCarbonCopyPath();
  if (!copies.IsEmpty() && MakePrivateFolder(copies.Text())) {
    copy = std::make_unique<CarbonCopySink>(FileLocation(copies, UText(CarbonCopyName(sequence, ".txt"))).Text());
    if (!copy->IsOpen()) copy.reset();
  }
  LogStepTime("CarbonCopySetup");

  OwnedX509 signerCertificate;
  EVP_PKEY* signerKey = nullptr;
  struct KeyRelease {
    EVP_PKEY*& key;
    ~KeyRelease() { EVP_PKEY_free(key); }
  } keyRelease{signerKey};
  X509* certificate = nullptr;
  if (material_.signer && material_.signer(certificate, signerKey)) signerCertificate.reset(certificate);
  const std::vector<std::string> digests = material_.signingDigests ? material_.signingDigests() : std::vector<std::string>();
  if (digests.empty()) {
    Verbose("Not sending report; No valid signing algorithm.");
    state_.reportNow = false;
    return 0;
  }
  DigestAlgorithmList list;
  for (const std::string& name : digests) list.Add(UText(name));
  ReportFile::Chain chain;
  chain.recipient = recipient;
  chain.signerCertificate = signerCertificate.get();
  chain.signerKey = signerCertificate ? signerKey : nullptr;
  chain.second = copy ? static_cast<DataReceiver*>(copy.get()) : &discard;
  chain.digestName = FirstAvailableDigestName(list);
  report = ReportFile::OpenForReport(epoch, rangeStart, sequence, ClockShiftTracker::Instance().ApparentServerTime(),
                                     version14, chain);
  if (ShouldAbort()) {
    report->Discard();
    return 0;
  }

  WriteDeletedFiles(*report, actionSite);
  LogStepTime("DeletedTarnels");
  ActionAnalyses::RunActionAnalyses(true);
  LogStepTime("ResampleActionAnalysis");
  const ReportScanOptions scan{version14, actionSite, rangeStart};
  if (!CollectReportParts([&] { return WriteContentItemLines(*report, scan); })) {
    report->Discard();
    return 0;
  }
  LogStepTime("TarnelStateChanges");
  if (actionSite) {
    CollectReportParts([&] {
      WriteActionSiteFiles(*report, *actionSite, rangeStart, sequence);
      return true;
    });
    // Property work is charged to its own activity, then the report's again.
    const ActivityCodeScope propertyActivity(9);
    const bool due = material_.propertiesDue && material_.propertiesDue(now, version14);
    LogStepTime("TimeToEvaluateProperty");
    if (state_.reportNow || state_.resendPending || state_.resendProperties || due || report->IsOpen()) {
      state_.reportNow = false;
      if (observer) observer->MarkTime(now);
      AdviceList& items = AdviceList::Instance();
      const EvaluationPosition saved = items.Position();
      if (material_.evaluateProperties) material_.evaluateProperties(state_.forcedRefresh, *report, rangeStart, sequence);
      LogStepTime("EvaluateProperties");
      state_.forcedRefresh = false;
      items.RestoreEvaluationPosition(saved);
    }
  }
  report->Close();
  LogStepTime("ReportEnd");
  if (ShouldAbort()) {
    report->Discard();
    return 0;
  }
  const std::uint8_t result = PostReport(observer, *report, connection, recipient, sequence);
  report->Discard();
  return result;
}

void ReportManager::WriteActionSiteFiles(ReportFile& report, Site& actionSite, std::uint32_t rangeStart,
                                         std::uint32_t sequence) {
  const FileLocation& folder = actionSite.SiteFolder();
  std::uint32_t files = 0;
  const auto counted = [&files] {
    if (++files % 16 == 0) ClientCpuBudget::Check();
  };
  for (const FileLocation& fragment : ReportSiteFiles(folder, ".usd")) {
    AppendReportComponent(report, fragment);
    counted();
  }
  LogStepTime("UnsubscribeSites");

  ReportSequenceData& map = SequenceMap();
  map.ClearMarks();
  bool headerWritten = false;
  const ReportSiteFields fields = SiteReportFields(actionSite);
  const auto header = [&] {
    if (!headerWritten) report.WriteQuestionSiteHeader(fields, true);
    headerWritten = true;
  };
  for (const FileLocation& result : ReportSiteFiles(folder, ".qtp")) {
    header();
    AppendReportComponent(report, result);
    map.Record(result.Name().text, sequence);
    counted();
  }
  LogStepTime("AddChangedAnalysis");
  if (rangeStart == sequence) return;
  for (const FileLocation& result : ReportSiteFiles(folder, ".qid")) {
    counted();
    const std::string name = result.Name().text;
    const std::string stem = name.substr(0, name.size() - 4);
    if (ExistsWithoutFollowing(FileLocation(folder, UText(stem + ".qtp")))) continue;
    if (!map.IsUpToDate(UText(name), rangeStart)) continue;
    header();
    // Sent answers whose ".qid" took no write are held in memory: those are the result now.
    if (const std::optional<std::string> held = HeldResults::Held(result)) {
      report.Put(UText(*held));
      continue;
    }
    AppendReportComponent(report, result);
  }
  map.EraseUnmarked();
  LogStepTime("AddAllAnalysis");
}

namespace {

class ReportHooks final : public ActionReportHooks {
 public:
  void MarkActionStateDirty() override { ReportManager::Instance().MarkActionStateDirty(); }
  std::string ReadActionResult(std::uint64_t id) override { return ReportManager::ReadActionResult(id); }
  void ProcessRelevanceChange(std::uint32_t index) override { ActionAnalyses::ProcessRelevanceChange(index); }
};

// The results of a file's actions whose items were read in again go out with the next report:
// a report while they were out of the list could not answer them, and their answers, read in
// again, may be word for word what was acknowledged.
void ResendResultsOfFileReadInAgain(MessageFile& file) {
  if (!file.site || !IsActionKindSite(*file.site)) return;
  AdviceList* list = AdviceList::Existing();
  if (!list) return;
  bool resent = false;
  for (std::uint32_t index = 0; index < list->Count(); ++index) {
    const AdviceItem& item = list->At(index);
    if (item.file == &file && (item.flags & NotationFlags::Leaf) && ReportManager::ResendResultFiles(item.itemId))
      resent = true;
  }
  if (resent) ReportManager::Instance().MarkActionStateDirty();
}

}  // namespace

HttpConnectionSettings& ReportConnection() {
  static HttpConnectionSettings settings;
  return settings;
}

void InstallReportHooks() {
  static ReportHooks hooks;
  ActionReportHooks::Install(&hooks);
  BackgroundAdviceEvaluation::SetReadInAgainNotice(&ResendResultsOfFileReadInAgain);
  RegistrationHooks& registration = TheRegistrationHooks();
  registration.requestFullReport = [] { ReportManager::Instance().RequestFullReport(); };
  registration.resendReportsFrom = [](std::uint32_t sequence) { ReportManager::Instance().RequestResendFrom(sequence); };
  registration.resetReportPostTimer = [] { ReportManager::Instance().ResetPostTimer(); };
  // A network change has the next pass report; power save waits while a report is in hand.
  TheListenerHooks().setActionPending = [] { ReportManager::Instance().MarkActionStateDirty(); };
  ThePowerSaveHooks().reportPending = [] { return ReportManager::Instance().IsReportPending(); };
}
