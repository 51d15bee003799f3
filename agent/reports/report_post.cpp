// The post of a finished report to the relay, and the report state it moves on: forward after
// a success, the retry schedule and the failure window after a failure.
#include <unistd.h>

#include <cstring>
#include <limits>
#include <optional>

#include "actions/measure_logger.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/reports/held_results.h"
#include "agent/reports/report_manager.h"
#include "agent/reports/report_site_scan.h"
#include "crypto/client/client_authentication.h"
#include "data/numerals/numerals.h"
#include "http/client/client_request_headers.h"
#include "http/client/request_paths.h"
#include "http/client/request_results.h"
#include "http/client/response_file.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"
#include "sites/site.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int32_t kSocketHung = 27;
constexpr std::int32_t kFatalCommunicationError = 31;
constexpr std::uint64_t kMostAnswerBytes = 64 * 1024;

void LogLine(const std::string& text) { LogMessage(UText(text)); }

// A sent result that cannot become its ".qid": moved aside with one line.
void SetAsideUnplacedResult(const FileLocation& result, const FileLocation& acknowledged, const FileIOError& failure) {
  std::string where;
  try {
    where = "moved aside to " + StoredDoor::MoveAside(StoredRow::ActionResultFile, result).NativePath();
  } catch (const FileIOError& aside) {
    where = std::string("left in place (") + std::strerror(aside.Code()) + ")";
  }
  LogLine(result.NativePath() + " was reported but cannot be put in place as " + acknowledged.NativePath() + " (" +
          std::strerror(failure.Code()) + "): " + where + ".");
}

// The connection's TLS material is the agent's for the post and put back afterwards.
class ClientMaterialScope {
 public:
  explicit ClientMaterialScope(HttpConnectionSettings& connection)
      : connection_(connection), previous_(connection.certificates) {
    connection_.certificates = GetClientAuthenticationMaterial();
  }
  ~ClientMaterialScope() { connection_.certificates = previous_; }
  ClientMaterialScope(const ClientMaterialScope&) = delete;
  ClientMaterialScope& operator=(const ClientMaterialScope&) = delete;

 private:
  HttpConnectionSettings& connection_;
  CertificateBundle previous_;
};

// The ".qtp" results become acknowledged ".qid" ones and the fragments sent go. The relay took
// the report, so nothing here undoes the post or keeps the full report due: what stands at a
// ".qid" of the wrong kind (a folder, a FIFO) goes aside by the rule first; a ".qid" that takes no
// write is told once and its answers are held in memory, so the same answers are no change to
// report again; a result that cannot be put in place for another cause is set aside with its line.
void AcknowledgeActionSiteFiles() {
  Site* actionSite = ActionSiteOwner::Get();
  if (!actionSite) return;
  const FileLocation& folder = actionSite->SiteFolder();
  std::uint32_t files = 0;
  for (const FileLocation& fragment : ReportSiteFiles(folder, ".usd")) {
    StoredDoor::Remove(StoredRow::RemovedSiteFragment, fragment);
    if (++files % 4 == 0) ClientCpuBudget::Check();
  }
  HeldResults::WriteHeld();
  for (const FileLocation& result : ReportSiteFiles(folder, ".qtp")) {
    if (++files % 4 == 0) ClientCpuBudget::Check();
    const std::string name = result.Name().text;
    const FileLocation acknowledged(folder, UText(name.substr(0, name.size() - 4) + ".qid"));
    try {
      StoredDoor::Move(StoredRow::ActionResultFile, result, StoredRow::ActionResultAcknowledged, acknowledged);
      HeldResults::Forget(acknowledged);
    } catch (const FileIOError& failure) {
      const std::optional<std::string> sent =
          StoredDoor::IsUnwritable(failure.Code())
              ? StoredDoor::ReadWhole(StoredRow::ActionResultFile, result, std::numeric_limits<std::size_t>::max())
              : std::nullopt;
      if (sent && StoredDoor::Remove(StoredRow::ActionResultFile, result))
        HeldResults::Hold(acknowledged, *sent);
      else
        SetAsideUnplacedResult(result, acknowledged, failure);
    }
  }
}

}  // namespace

std::uint8_t ReportManager::PostReport(MeasureLogger* observer, ReportFile& report, HttpConnectionSettings& connection,
                                       X509* recipient, std::uint32_t sequence) {
  ClientCpuBudget::Check();
  if (!report.IsOpen()) {
    EmitVerboseMessage(UText("Not sending report because nothing changed on client."));
    state_.reportPending = false;
    LogStepTime("NothingChanged");
    return 0;
  }
  EmitDebugMessage(UText("ReportManager - Attempting to post report"));
  const bool markerExisted = ClientSettings::IsFullReportNeeded();
  ClientSettings::SetFullReportNeeded(true);
  state_.lastReportAttempt = Now();

  const std::string target = material_.postTarget ? material_.postTarget() : std::string();
  bool posted = false;
  [&] {
    if (target.empty()) return;
    std::optional<PostHeaderHandler> handler;
    if (UISessionCalls::PendingRestart() != 0) return;
    ControlManager& control = ControlManager::Instance();
    if (control.IsStopping()) {
      LogLine("Aborting report prior to post (shutdown in progress).");
      return;
    }
    // Noted before the relay can take it, so that no later report gets its number.
    if (!ClientSettings::ReserveReportSequenceNumber(sequence)) return;
    std::int32_t code = 0;
    std::uint32_t httpStatus = 0;
    {
      const ClientMaterialScope material(connection);
      // The answer goes however the post ends.
      const ResponseFile response(StoredRow::ReportResponse,
                                  FileLocation(report.Location().Parent(), UText("__report_response")));
      // A report file the agent may no longer open (its mode changed since it was written) goes
      // again, from its copy; nothing of it reached the relay.
      do {
        handler.emplace(UText("Vantor TVKClient"), UText("x-vantor-zozureva-status:"),
                        UText("application/x-vantor-zozureva-report"));
        // The relay's answer is a status header and a few words: no more of it lands on disk.
        handler->bodyLimit = kMostAnswerBytes;
        code = HttpPostFile(UText(target), connection, report.Body(), response.Target(), *handler, httpStatus, {},
                            [&control](int) -> std::uint8_t { return control.IsStopping() ? 1 : 0; });
      } while (code != 0 && !control.IsStopping() && handler->CapturedValue(0).IsEmpty() && report.HoldBodyInMemory());
    }
    EmitDebugMessage(UText("DoUploadFile: " + std::string(connection.authenticationSchemeText.AsUText().View()) +
                           " authentication used."));
    if (code == kSocketHung) control.RequestStop(kFatalCommunicationError);
    const UText status = handler->CapturedValue(0);
    std::uint32_t value = 0;
    // A server error page is no acceptance, whatever headers it carries.
    const bool answered = code == 0 && httpStatus / 100 == 2;
    if (answered && ParseDecimal32Strict(status, value) == NumeralResult::Success && value == 1) {
      posted = true;
      return;
    }
    if (control.IsStopping()) LogLine("Report failure after post (shutdown in progress).");
    // A server that answered is reported with its status, not as a transport failure.
    const AutoUString<UTF8> failure = code == 0 && httpStatus / 100 != 2
                                          ? FetchRequestResult(code, httpStatus, UText(target)).message
                                          : TransferErrorText(code);
    LogLine("Error posting report to: '" + target + "' (" + std::string(failure.AsUText().View()) + ")");
    if (!status.IsEmpty()) EmitPostReportErrorMessage(status);
  }();
  if (!posted) {
    HandleFailure(markerExisted);
    return 0;
  }

  LogLine(std::string(recipient ? "Encrypted " : "") + (state_.fullReportRequested ? "Full " : "") +
      "Report posted successfully");
  LogStepTime("UploadReport");
  const std::int64_t now = Now();
  state_.lastReportAttempt = now;
  EvaluationManager::Instance().RaiseLatestTime(now);
  state_.reportPending = false;
  ResetPostTimer();
  RetrySchedule().RecordAttempt(now);
  const FileLocation& encryptedCopies = ClientSettings::GetEncryptedCarbonCopyPath();
  if (recipient && !encryptedCopies.IsEmpty() && MakePrivateFolder(encryptedCopies.Text()))
    CopyFileExclusively(report.Body().NativePath(),
                        FileLocation(encryptedCopies, UText(CarbonCopyName(sequence, ".enc"))).NativePath());

  if (state_.fullReportRequested) ClientSettings::SetLastFullReportSequenceNumber(sequence);
  state_.resendProperties = false;
  state_.fullReportRequested = false;
  state_.resendPending = false;
  ClientSettings::SetReportSequenceNumber(sequence + 1);
  if (observer) observer->Begin(now, static_cast<std::int64_t>(sequence) + 1);
  EmitDebugMessage(UText("ReportManager - report sent successfully."));
  ClientCpuBudget::Check();

  ClearReportedState(sequence);
  AcknowledgeActionSiteFiles();
  SequenceMap().Save();
  if (material_.commitReportedProperties) material_.commitReportedProperties();
  for (Site* site = SiteList::Head(); site; site = site->Next())
    if (site->IsChanged()) site->SaveLogged();
  ClientSettings::SetFullReportNeeded(false);
  LogStepTime("AdvanceState");
  return 1;
}

void ReportManager::HandleFailure(bool markerExisted) {
  const std::int64_t now = Now();
  state_.lastReportAttempt = now;
  RetrySchedule().ScheduleNext(now);
  ClientSettings::SetFullReportNeeded(markerExisted);
  const std::int64_t window = ClientSettings::GetRelaySelectResistFailureIntervalSeconds() * kSecond;
  if (state_.postFailureSince == ReportState::kNoFailure) {
    EmitDebugMessage(UText("ReportManager - Post Report First Failure."));
    state_.postFailureSince = now;
  } else if (state_.postFailureSince > now || now - state_.postFailureSince > window) {
    EmitDebugMessage(UText("ReportManager - Post Report Failure limit exceeded. Triggering registration."));
    state_.postFailureSince = ReportState::kNoFailure;
    RelaySelectionTriggers::Instance().SetRegistrationReason(TriggerReason::kReportFailureLimit);
  } else {
    EmitDebugMessage(UText("ReportManager - Post Report Failure.  Waiting for limit to be exceeded."));
  }
  LogStepTime("SetupRetry");
}
