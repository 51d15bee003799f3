#include "agent/registration/register_once.h"

#include <exception>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "agent/registration/client_identification.h"
#include "agent/registration/register_header_handler.h"
#include "agent/registration/registration_request.h"
#include "agent/registration/registration_send.h"
#include "agent/registration/relay_chain_log.h"
#include "agent/registration/relay_routes.h"
#include "crypto/client/client_authentication.h"
#include "data/url/url_info.h"
#include "http/client/persistent_connection.h"
#include "platform/files/stored_door.h"
#include "platform/net/ip_address.h"
#include "settings/debug_messages.h"
#include "sites/content/site_status_lines.h"
#include "text/charset/text_file.h"
#include "text/format/format_message.h"
#include "text/strings/log_text.h"

namespace {

bool invalidateComputerIdPending = false;

void LogLine(const std::string& text) { LogMessage(UText(text)); }

bool MastheadLevelIsZero() {
  static const VersionComponents zero{};
  return Version::Equals(ControlManager::Instance().SecondVersion(), zero);
}

bool EqualsIgnoringCase(UText a, const char* b) { return UTextEqualsIgnoringCase(a, UText(b)); }

// The local address of the registration connection: the control manager's record and peer
// sharing's interface selection.
void NoteLocalAddress(const std::string& address) {
  if (!address.empty()) {
    try {
      RelaySelectionTriggers::Instance().SetLocalAddress(UText(address));
    } catch (const std::exception&) {
      // getnameinfo's numeric form is always an address; nothing to record otherwise.
    }
  }
  if (RegistrationInterfaceSelection* selection = TheRegistrationHooks().interfaceSelection)
    selection->OnRegistrationLocalAddress(address);
}

// A refused store ends the attempt only when the option asks for it: otherwise the value (the
// count, the id the relay gave) is kept in memory, so that an agent on a full disk, or whose
// settings file cannot be written, still registers and takes its relay's commands.
template <typename Value>
void StoreOrHold(void (*store)(Value), void (*hold)(Value), Value value) {
  try {
    store(value);
  } catch (const GlobalOptionStoreError&) {
    if (ClientSettings::GetRegisterStopOnFlushError()) throw;
    hold(value);
  }
}

void StoreRegCount(std::uint32_t count) {
  StoreOrHold(&ClientSettings::SetRegCount, &ClientSettings::HoldRegCount, count);
}

void StoreComputerId(std::int64_t id) {
  StoreOrHold(&ClientSettings::SetComputerId, &ClientSettings::HoldComputerId, id);
}

std::string BuildRequestUrl(const std::string& registrationUrl, std::uint64_t computerId, std::uint32_t regCount,
                            std::uint16_t minHops, std::uint16_t maxHops) {
  const RequestTypeChoice choice =
      ChooseRequestType(invalidateComputerIdPending, computerId, UseRegisterMe60(), regCount);
  if (choice.storeRegCountTwo) StoreRegCount(2);
  RegistrationQuery query;
  query.registrationUrl = registrationUrl;
  query.requestType = choice.type;
  query.computerId = computerId;
  query.sequenceNumber = choice.sequenceNumber;
  query.encryptedReports = ClientSettings::GetReportEncryptionMode() < 2;
  query.minHops = minHops;
  query.maxHops = maxHops;
  query.root = RootServerText();
  try {
    const AdapterLists adapters = EvaluateAdapterEntries(ClientSettings::GetCommWakeOnLanForwardingEnable(),
                                                         ClientSettings::GetCommWakeOnLanSubnetCidrOverride());
    query.adapterInfo = adapters.ipv4;
    query.adapterIpv6 = adapters.ipv6;
  } catch (const std::exception& error) {
    // The request goes without adapter entries.
    EmitDebugMessage(UText(std::string("RegisterOnce: adapter information failed: ") + error.what()));
  }
  return BuildRegistrationQuery(query);
}

std::string BuildExtraHeaders(bool sendRelayControlHeader, std::uint64_t computerId) {
  IdentificationInputs inputs;
  inputs.sendRelayControlHeader = sendRelayControlHeader;
  inputs.relayScheme = ClientSettings::GetScheme();
  inputs.relayAddressPort = ClientSettings::GetCurrentRelay();
  inputs.computerId = computerId;
  inputs.mastheadLevelZero = MastheadLevelIsZero();
  inputs.caCertificateFile =
      KeyStorageFiles::In(ClientSettings::GetKeyStoragePath(), KeyStorageFiles::kClientCACertificate);
  CertificateBundle material;
  if (HasClientAuthenticationMaterial()) {
    material = GetClientAuthenticationMaterial();
    inputs.signingKey = material.clientKey;
  }
  inputs.persistentConnection = ClientSettings::GetPersistentConnectionEnabled();
  inputs.persistentSubnetOverride = ClientSettings::GetPersistentConnectionSubnetCidrOverride();
  return BuildIdentificationHeaders(inputs);
}

// The local relay or Pontrel service on this computer is asked to open its own persistent
// connection to its parent.
void OpenParentConnection(std::uint64_t computerId, HttpConnectionSettings& settings) {
  EmitVerboseMessage(UText("RegisterOnce: PersistentConnection_OpenParent enabled"));
  const bool hasService = TheRegistrationHooks().hasPontrelService && TheRegistrationHooks().hasPontrelService();
  if (!hasService) return;
  try {
    std::string url = "https://";
    url += LoopbackAddressText(CachedIPCommunicationsMode(), true);
    const std::string relay = ClientSettings::GetCurrentRelay();
    const auto colon = relay.find(':');
    if (colon != std::string::npos && relay.find(':', colon + 1) == std::string::npos)
      url += ":" + relay.substr(colon + 1);
    url += "/OpenPersistentConnection?computer-id=" + std::to_string(computerId);
    ZOZurevaHeaderHandler handler;
    const HttpResult result = FetchWithMaterial(url, handler, FileLocation(), settings, ClientMaterialWith(1, 1, 1));
    EmitVerboseMessage(
        UText("RegisterOnce: OpenPersistentConnection request sent. Status: " + result.GetText().AsUText().ToStdString()));
  } catch (const std::exception& error) {
    EmitDebugMessage(FormatText("RegisterOnce: OpenPersistentConnection error:  {errorMsg}", UText(error.what())).AsUText());
  }
}

void ApplyReportReconciliation(const ComputerIdFields& fields, RegistrationMeasureLog* measureLog) {
  const ReportReconciliation plan = ReconcileReportSequence(fields, ClientSettings::GetReportSequenceNumber(),
                                                            ClientSettings::GetLastFullReportSequenceNumber());
  if (plan.storeSequence) ClientSettings::SetReportSequenceNumber(plan.sequence);
  if (plan.fullReport) RequestFullReport();
  if (plan.resetMeasureLog && measureLog) measureLog->Reset();
  if (plan.resend && TheRegistrationHooks().resendReportsFrom) TheRegistrationHooks().resendReportsFrom(plan.resendFrom);
  if (plan.trim && measureLog) measureLog->TrimToSize(plan.trimTo);
}

struct AnswerContext {
  const RegistrationAnswer& answer;
  const RegisterHeaderHandler& handler;
  std::uint64_t storedId;
  std::int64_t expectedServerTime;
};

bool ApplySuccess(const AnswerContext& context, const ComputerIdFields& fields, ClockShiftTracker& tracker,
                  RegistrationMeasureLog* measureLog, HttpConnectionSettings& settings) {
  const RegisterHeaderHandler& handler = context.handler;
  if (fields.hasReportSequence) ApplyReportReconciliation(fields, measureLog);
  ClientSettings::SetListenPort(fields.listenPort, handler.Value(RegisterAnswerHeader::WakeOnLanAdapterInfo));
  const ServerIdentity identity = ParseServerIdentity(handler.Value(RegisterAnswerHeader::Server));
  ClientSettings::SetServerId(identity.serverId);
  ClientSettings::SetServerName(UText(identity.serverName));
  tracker.Correct(handler.DateValue(),
                  ChooseServerTimeUse(GetSetSystemTimeFromServer(), context.answer.secure) ==
                      ServerTimeUse::SetSystemClock,
                  context.expectedServerTime);

  const std::uint64_t newId = fields.computerId;
  const bool idChanged = newId != context.storedId;
  if (idChanged) {
    LogLine("Scheduling client reset; Computer id changed to " + std::to_string(newId));
    RequestClientReset();
  }
  const std::string serverVersion = FirstWord(handler.Value(RegisterAnswerHeader::ClientRegisterVersion));
  const std::string relayVersion = FirstWord(handler.Value(RegisterAnswerHeader::LocalRelayVersion));
  ClientSettings::SetLastRegistrationServerVersion(UText(serverVersion));
  ClientSettings::SetLastRelayVersion(UText(relayVersion));

  RelaySelectionTriggers::Instance().RegistrationSucceeded();
  if (TheRegistrationHooks().clearActionStateWords) TheRegistrationHooks().clearActionStateWords();
  std::string registered = "Registered";
  if (!context.answer.url.empty())
    registered += " with url '" + SetURLSchemeSecure(UText(context.answer.url), context.answer.secure) + "'";
  LogLine(registered);
  LogLine("Registration Server version " + EscapeLogText(UText(serverVersion)).AsUText().ToStdString() +
          " , Relay version " + EscapeLogText(UText(relayVersion)).AsUText().ToStdString());
  if (TheRegistrationHooks().noteRelayAuthority)
    TheRegistrationHooks().noteRelayAuthority(URLInfo(UText(context.answer.url)).Authority());

  const bool authenticating = EqualsIgnoringCase(handler.Value(RegisterAnswerHeader::Authenticating), "true");
  ClientSettings::GetSharedValues().automaticKeyExchange = authenticating;
  LogLine(authenticating ? "Relay requires client authentication." : "Relay does not require authentication.");
  if (TheRegistrationHooks().automaticKeyExchange) {
    std::uint64_t exchangeId = newId;
    TheRegistrationHooks().automaticKeyExchange(exchangeId, settings, idChanged);
  } else {
    const bool inUse = authenticating && HasClientAuthenticationMaterial();
    CachedAuthFlag(&inUse);
  }
  if (idChanged) StoreComputerId(static_cast<std::int64_t>(newId));

  if (EqualsIgnoringCase(handler.Value(RegisterAnswerHeader::CommandForceRefresh), "true")) {
    LogLine("RegisterOnce: Server has detected a possible rollback and requests a site gather and report refresh");
    ControlManager::Instance().refreshRequested = true;
    RequestFullReport();
  }
  if (ClientSettings::GetPersistentConnectionEnabled()) {
    const std::int32_t code = PersistentConnectionCode(handler.Value(RegisterAnswerHeader::PersistentConnection));
    if (code == 0) {
      LogLine(PersistentConnectionMessage(code));
      ThePersistentConnection().MarkClosed();
    } else {
      ThePersistentConnection().MarkForReset();
      LogLine(PersistentConnectionMessage(code));
    }
  }
  LogRelayChain(handler.Value(RegisterAnswerHeader::RelayChain), true,
                idChanged && ClientSettings::IsLocalRelayOrRoot());
  if (ClientSettings::GetTVKRelayPersistentConnectionOpenParent()) OpenParentConnection(newId, settings);
  return newId != 0;
}

// A failure outcome: its message and effects, the failed chain line; false.
bool ApplyFailure(AnswerOutcome outcome, const RegistrationAnswer& answer, UText chain, bool& rejectRelay,
                  bool& forwardRegistration, bool& badResponse) {
  const std::string message = AnswerOutcomeMessage(outcome, answer);
  if (!message.empty()) LogLine(message);
  switch (outcome) {
    case AnswerOutcome::InvalidSequenceNumber:
      invalidateComputerIdPending = true;
      break;
    case AnswerOutcome::ForwardRegistration:
      forwardRegistration = true;
      break;
    case AnswerOutcome::SignatureRequired:
      if (!HasClientAuthenticationMaterial()) {
        LogLine("Resetting computer ID");
        ClientSettings::SetComputerId(0);
        RequestClientReset();
      }
      break;
    case AnswerOutcome::SignatureInvalid:
      ClientSettings::SetComputerId(0);
      RequestClientReset();
      break;
    case AnswerOutcome::BadResponse:
      badResponse = true;
      break;
    default:
      if (OutcomeRejectsRelay(outcome)) rejectRelay = true;
      break;
  }
  LogRelayChain(outcome == AnswerOutcome::TransferFailed ? UText("GetURL failed") : chain, false, false);
  return false;
}

}  // namespace

ReportReconciliation ReconcileReportSequence(const ComputerIdFields& fields, std::uint32_t reportSequenceNumber,
                                             std::uint32_t lastFullReportSequenceNumber) {
  ReportReconciliation plan;
  if (!fields.hasReportSequence) return plan;
  plan.trim = true;
  plan.trimTo = fields.acknowledged;
  if (!fields.reportCheck) return plan;
  const std::uint64_t expected = reportSequenceNumber == 0 ? 0 : reportSequenceNumber - 1ULL;
  const std::uint64_t acknowledged = fields.acknowledged;
  if (acknowledged == expected) return plan;
  if (acknowledged > expected) {
    plan.storeSequence = true;
    plan.sequence = static_cast<std::uint32_t>(acknowledged + 1);
    plan.fullReport = true;
    plan.resetMeasureLog = true;
  } else if (acknowledged == 0) {
    plan.fullReport = true;
  } else if (fields.fullReportSequence == 0 || lastFullReportSequenceNumber < fields.fullReportSequence) {
    if (acknowledged + 1 >= expected) {
      plan.storeSequence = true;
      plan.sequence = static_cast<std::uint32_t>(acknowledged + 2);
    }
    plan.resend = true;
    plan.resendFrom = static_cast<std::uint32_t>(acknowledged + 1);
  }
  return plan;
}

bool RegistrationState::InvalidateComputerIdPending() { return invalidateComputerIdPending; }
void RegistrationState::SetInvalidateComputerIdPending(bool pending) { invalidateComputerIdPending = pending; }

std::string FirstWord(UText text) {
  std::string value = text.ToStdString();
  const auto first = value.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const auto end = value.find(' ', first);
  return value.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

void LogResponseText(const std::string& answer) {
  if (answer.empty()) return;
  std::string text = answer;
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  LogLine("Response: " + EscapeLogText(UText(text)).AsUText().ToStdString());
}

bool RegisterOnce(ClockShiftTracker& clockShiftTracker, bool sendRelayControlHeader, const std::string& registrationUrl,
                  bool& rejectRelay, bool& forwardRegistration, bool& badResponse, std::uint16_t minHops,
                  std::uint16_t maxHops, RegistrationMeasureLog* measureLog,
                  HttpConnectionSettings& connectionSettings) {
  rejectRelay = false;
  EmitRelaySelectionMessage(UText("Attempt to register with " + registrationUrl));
  clockShiftTracker.SetShift(clockShiftTracker.ApparentServerTime());
  if (registrationUrl.empty()) {
    LogMissingRegistrationUrl();
    return false;
  }
  const std::uint64_t storedId = static_cast<std::uint64_t>(ClientSettings::GetComputerId());
  const std::uint32_t regCount = ClientSettings::GetRegCount();
  StoreRegCount(regCount + 1);
  ControlManager::Instance().WaitForWork(500, 250, 1);
  if (storedId == 0) invalidateComputerIdPending = false;

  const std::string requestUrl = BuildRequestUrl(registrationUrl, storedId, regCount, minHops, maxHops);
  RegisterHeaderHandler handler(BuildExtraHeaders(sendRelayControlHeader, storedId), NoteLocalAddress);
  if (ControlManager::Instance().IsStopping()) return false;

  ClearTextRetryInputs retry;
  retry.mastheadAllowsClearText = MastheadLevelIsZero();
  retry.forceHttpsOnRelay = ClientSettings::GetCommForceHttpsOnRelay();
  retry.relayDemandsAuthentication = ClientSettings::GetSharedValues().automaticKeyExchange;
  retry.holdsClientMaterial = HasClientAuthenticationMaterial();
  const StoredScratchFile response(StoredRow::RegistrationAnswer);
  const RegistrationTransfer transfer =
      SendRegistrationRequest(requestUrl, handler, retry, response.Location(), connectionSettings);
  if (transfer.rejectRelay) {
    rejectRelay = true;
    return false;
  }
  EmitDebugMessage(UText("RegisterOnce: " + connectionSettings.authenticationSchemeText.AsUText().ToStdString() +
                         " authentication used"));

  RegistrationAnswer answer;
  answer.transferStatus = transfer.result.code;
  answer.statusText = transfer.result.GetText().AsUText().ToStdString();
  answer.statusDetail = transfer.result.MessageView().ToStdString();
  answer.url = transfer.fetchedUrl;
  answer.secure = transfer.secure;
  answer.computerIdHeader = handler.Value(RegisterAnswerHeader::ComputerId).ToStdString();
  answer.statusHeader = handler.Value(RegisterAnswerHeader::ClientRegisterStatus).ToStdString();
  // An unreadable file is an empty body.
  answer.body = ReadFileIfReadable(response.Location()).value_or("");
  const std::int64_t expected = transfer.result.IsSuccess() ? clockShiftTracker.ApparentServerTime() : 0;

  ComputerIdFields fields;
  const AnswerOutcome outcome = ClassifyRegistrationAnswer(answer, fields);
  if (outcome != AnswerOutcome::Registered) {
    LogResponseText(answer.body);
    return ApplyFailure(outcome, answer, handler.Value(RegisterAnswerHeader::RelayChain), rejectRelay,
                        forwardRegistration, badResponse);
  }
  const AnswerContext context{answer, handler, storedId, expected};
  return ApplySuccess(context, fields, clockShiftTracker, measureLog, connectionSettings);
}
