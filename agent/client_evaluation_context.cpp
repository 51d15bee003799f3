// The agent's evaluation context for the action commands: the forwarding operations and the
// site, parameter, restart and gather-schedule commands. The setting and administrator
// commands are in client_setting_commands.cpp.
#include "agent/client_evaluation_context.h"

#include <memory>
#include <optional>

#include "actions/action_commands.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "actions/content_action_evaluation.h"
#include "actions/custom_site_check.h"
#include "actions/custom_site_url.h"
#include "actions/setting_notices.h"
#include "actions/script/action_parameter_table.h"
#include "actions/script/setting_command_mask.h"
#include "agent/archives/archive_manager.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/action_status_lines.h"
#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/self_imposed_restart.h"
#include "agent/registration/certificate_enrolment.h"
#include "agent/registration/relay_queries.h"
#include "agent/registration/relay_selection.h"
#include "agent/reports/report_manager.h"
#include "agent/service_loop_routines.h"
#include "agent/site_gathering.h"
#include "agent/site_installation.h"
#include "crypto/client/client_authentication.h"
#include "data/numerals/numerals.h"
#include "data/system/user_lookup.h"
#include "data/url/url_info.h"
#include "http/client/download_ca_bundle.h"
#include "inspectors/agent/console_user.h"
#include "inspectors/general/process_record.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/slot_census.h"
#include "settings/client_folders.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "query/relevance_substitution.h"
#include "sites/content/advice_list.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/content/notation_record.h"
#include "sites/content/report_property_list.h"
#include "sites/content/site_status_lines.h"
#include "sites/site.h"
#include "text/charset/client_transcode.h"
#include "text/strings/log_text.h"
#include "text/strings/text_range_utilities.h"
#include "uichannel/transport/x_session.h"
#include "uichannel/transport/x_session_for_root.h"
#include "xml/content/pending_restart_list.h"

namespace {

bool IsListed(const Site* wanted) {
  for (Site* site = SiteList::Head(); site; site = site->Next())
    if (site == wanted) return true;
  return false;
}

bool IsScheme(const URLInfo& url, const char* scheme) {
  return url.HasScheme() && UTextEqualsIgnoringCase(url.Scheme(), UText(scheme));
}

// The port the request goes to: the URL's own, else its scheme's; 0 for a scheme without one.
std::uint32_t PortOf(const URLInfo& url) {
  if (url.HasPort()) return url.Port();
  if (IsScheme(url, "http")) return 80;
  if (IsScheme(url, "https")) return 443;
  return 0;
}

// Whether the URL names the relay the agent is served by: its host and port, whatever the
// scheme, since a relay's one port takes both.
bool OnTheRelay(UText url) {
  try {
    const URLInfo target(url);
    const ParsedURL root = ClientSettings::BuildRelayRootUrl();
    const URLInfo& relay = root.Info();
    if (!target.HasAuthority() || !relay.HasAuthority()) return false;
    const std::string host = target.ConnectHost();
    if (host.empty() || !UTextEqualsIgnoringCase(UText(host), UText(relay.ConnectHost()))) return false;
    const std::uint32_t port = PortOf(target);
    return port != 0 && port == PortOf(relay);
  } catch (const std::exception&) {
    return false;
  }
}

// The copy of the console user's authority file that programs run as root are handed.
constexpr char kRootXAuthorityName[] = "ConsoleSession.Xauthority";

}  // namespace

namespace {

// The action lines name their command by its keyword in the command table.
class CommandTableLookups : public ActionLogLookups {
 public:
  std::optional<std::string> CommandKeyword(std::int32_t id) const override {
    for (const ActionCommandRow& row : ActionCommands::Table())
      if (static_cast<std::int32_t>(row.id) == id) return row.keyword.ToStdString();
    return std::nullopt;
  }
  // The action part names the action, and the leader of its group when it has one.
  std::optional<ActionLineIdentity> ActionAt(std::int32_t index) const override {
    AdviceList* list = AdviceList::Existing();
    if (!list || index < 0 || static_cast<std::uint32_t>(index) >= list->Count()) return std::nullopt;
    const std::uint32_t at = static_cast<std::uint32_t>(index);
    ActionLineIdentity identity;
    identity.actionId = static_cast<std::int64_t>(list->At(at).itemId);
    if (list->IsGroupMember(at)) {
      try {
        identity.groupLeaderId = static_cast<std::int64_t>(list->At(list->GroupLeader(at)).itemId);
      } catch (const NoGroupLeader&) {
      }
    }
    return identity;
  }
};

// The self-imposed restart runs the internal "client restart" action in this context.
void* MakeRestartAction() {
  ClientEvaluationContext* context = ClientEvaluationContext::Instance();
  return context ? ActiveAction::MakeClientRestartAction(*context).release() : nullptr;
}

void InstallRestartActionHooks() {
  RestartActionHooks& hooks = TheRestartActionHooks();
  hooks.make = MakeRestartAction;
  hooks.step = [](void* action, std::int64_t) { static_cast<ActiveAction*>(action)->Step(); };
  hooks.destroy = [](void* action) { delete static_cast<ActiveAction*>(action); };
}

}  // namespace

void InstallActionLogLookups() {
  static const CommandTableLookups lookups;
  ActionLogLookups::Install(&lookups);
}

SettingSideEffectHooks& SettingSideEffectHooks::Instance() {
  static SettingSideEffectHooks hooks;
  return hooks;
}

ClientEvaluationContext::ClientEvaluationContext(EvaluationContext& agent, BaseLog& log) : agent_(agent), log_(log) {}

namespace {
ClientEvaluationContext* installed = nullptr;
}  // namespace

ClientEvaluationContext& ClientEvaluationContext::Install(EvaluationContext& agent) {
  if (!installed) {
    InstallActionLogLookups();
    installed = new ClientEvaluationContext(agent, Log::Instance());
    TheClientEvaluationContext().SetSlot(installed);
    InstallActionCommandContext(installed);
    InstallRestartActionHooks();
    // The report's properties are evaluated for the site the context works for.
    ReportPropertyList::InstallContextSite([]() -> Site* { return installed ? installed->CurrentSite() : nullptr; });
  }
  return *installed;
}

ClientEvaluationContext* ClientEvaluationContext::Instance() { return installed; }

void ClientEvaluationContext::Uninstall() {
  if (!installed) return;
  if (TheClientEvaluationContext().Slot() == installed) TheClientEvaluationContext().SetSlot(nullptr);
  if (InstalledActionCommandContext() == installed) InstallActionCommandContext(nullptr);
  if (TheRestartActionHooks().make == MakeRestartAction) TheRestartActionHooks() = RestartActionHooks();
  delete installed;
  installed = nullptr;
}

bool ClientEvaluationContext::GetActionParameterTable(ActionParameterTable** out) const {
  if (!out) return false;
  *out = parameters_;
  return parameters_ != nullptr;
}

// The custom-site commands' own test.
bool ClientEvaluationContext::IsValidSiteTag(UText tag) { return ::IsValidSiteTag(tag); }

namespace {
// An expression may ask for the running programs: the usage summary is scanned again first.
void MarkUsageSummary() { AppUsageMarkDirty(nullptr); }

// A substitution is traced for the content item being evaluated (an action's, as a rule).
class SubstitutionTrace {
 public:
  explicit SubstitutionTrace(const AdviceItem* item) {
    const UText name("Relevance Substitution");
    if (item) {
      item_ = TracedItemOf(*item);
      trace_.emplace(name, item_);
    } else {
      trace_.emplace(name, UText());
    }
  }

 private:
  TracedItem item_;
  std::optional<EvaluationTrace> trace_;
};

// The item the list is evaluating, else the running action's: a script's commands run outside
// any evaluation of the list.
std::shared_ptr<void> TraceSubstitution() {
  const AdviceList* list = AdviceList::Existing();
  if (!list) return std::make_shared<SubstitutionTrace>(nullptr);
  std::uint32_t index = list->Position().index;
  if (index >= list->Count()) index = AdviceListHooks::Instance().ActiveActionIndex();
  return std::make_shared<SubstitutionTrace>(index < list->Count() ? &list->At(index) : nullptr);
}
}  // namespace

bool ClientEvaluationContext::SubstituteRelevance(UText source, AutoUString<UTF8>& out) {
  out.Reset();
  return RelevanceSubstitution::SubstituteStrings(source, out, Inspector(), TraceSubstitution, MarkUsageSummary);
}

bool ClientEvaluationContext::SubstituteCommandLine(UText source, AutoUString<UTF8>& out, AnswerByteMarks& marks) {
  out.Reset();
  marks.clear();
  return RelevanceSubstitution::SubstituteStrings(source, out, Inspector(), TraceSubstitution, MarkUsageSummary,
                                                  &marks);
}

namespace {

// A command's text as its lines show it. A `setting` command's text reaches them substituted or
// not (a failed substitution, an unexpected failure): a secret setting's value is masked in
// every one.
class ShownCommand {
 public:
  ShownCommand(UText text, const ActionLogTag& tag) : text_(text) {
    if (tag.commandId != ActionCommandId::Setting) return;
    masked_ = SettingCommandMask::MaskedArguments(text);
    text_ = UText(masked_);
  }
  UText Text() const { return text_; }

 private:
  UText text_;
  std::string masked_;
};

}  // namespace

// The action lines of the client log.
void ClientEvaluationContext::LogCommandMessage(UText message, UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandStatus(message, shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId),
                        tag.commandOnly);
}
void ClientEvaluationContext::LogCommandStarted(UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandStarted(shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId), tag.commandOnly);
}
void ClientEvaluationContext::LogCommandSucceeded(UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandSucceeded(shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId), tag.commandOnly);
}
void ClientEvaluationContext::LogCommandSucceededWithInfo(UText info, UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandSucceededWith(info, shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId),
                               tag.commandOnly);
}
void ClientEvaluationContext::LogCommandPaused(UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandPaused(shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId), tag.commandOnly);
}
void ClientEvaluationContext::LogCommandNotPaused(UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandNotPaused(shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId), tag.commandOnly);
}
void ClientEvaluationContext::LogCommandFailed(UText message, UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogCommandFailed(message, shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId),
                        tag.commandOnly);
}
void ClientEvaluationContext::LogSubstitutionFailed(UText text, const ActionLogTag& tag) {
  const ShownCommand shown(text, tag);
  log_.LogRelevanceSubstitutionFailed(shown.Text(), tag.actionIndex, static_cast<std::int32_t>(tag.commandId),
                                      tag.commandOnly);
}

void ClientEvaluationContext::EmitActionError(UText text) { EmitActionErrorMessage(text); }

void ClientEvaluationContext::ConfigureDownloadConnection(UText url, HttpConnectionSettings& settings,
                                                          HeaderHandler& request, DownloadTrustSettings& outsideTrust) {
  // The proxy values of the relay questions as they stand now. The masthead's TLS floor holds
  // for every connection the agent opens.
  ConfigureRelayQuerySettings();
  const HttpConnectionSettings& agent = RelayQuerySettings();
  settings.Configure(agent.proxyUser.AsUText(), agent.proxyPassword.AsUText(), agent.proxyText3.AsUText(),
                     agent.serverUser.AsUText(), agent.serverPassword.AsUText(), agent.proxyHost.AsUText(),
                     agent.proxyPort, agent.authMode, agent.tlsVersionStep, agent.ipPreference);
  request.downloadBytesPerSecond = ClientSettings::GetDownloadLimitBytesPerSecond();
  request.throttleGroup = UText(ClientSettings::GetThrottleGroup());
  request.dynamicThrottle = ClientSettings::GetDownloadDynamicThrottleEnabled();
  request.dynamicMaxBytesPerSecond = ClientSettings::GetDownloadDynamicThrottleMaxBytesPerSecond();
  request.dynamicMinBytesPerSecond = ClientSettings::GetDownloadDynamicThrottleMinBytesPerSecond();
  request.dynamicPercentage = ClientSettings::GetDownloadDynamicThrottlePercentage();
  if (OnTheRelay(url)) {
    // The relay is trusted as for the other relay requests; clear text stays clear text.
    if (IsScheme(URLInfo(url), "https")) settings.certificates = GetClientAuthenticationMaterial();
    return;
  }
  // Any other server is outside the deployment: its certificate is checked against the download
  // certificates unless untrusted sites are allowed, and it never sees the client's material.
  request.verifyDownloadServer = true;
  outsideTrust = DownloadTrustFromSettings();
}

void ClientEvaluationContext::EmitDownloadMessage(bool success, UText status, UText url) {
  if (success)
    EmitDownloadSuccessMessage(status, url);
  else
    EmitDownloadErrorMessage(status, url);
}

XSessionEnvironment ClientEvaluationContext::FindUserXSessionEnvironment(const struct passwd* user) {
  const ConsoleLogin console = ReadConsoleUserCache();
  if (console.pid < 1) return {};
  if (!user) return ConsoleXSessionForRoot(console);
  XSessionValues session;
  try {
    FindXSessionEnvironmentForProcess(console.pid, XSessionAccountOf(*user), session,
                                      ProcessInspectors::InspectedProcessFacts());
  } catch (const DebuggableException&) {
    // The program still starts, with whatever was found.
  }
  return XSessionEnvironment{std::move(session.xauthority), std::move(session.xauthLocalHostname),
                             std::move(session.display)};
}

// A program run as the agent's own user gets the console user's session only as far as it
// checks out: the values come from that user's processes, and a root program would otherwise
// read or replace whatever file they name and send its cookie wherever the display points.
XSessionEnvironment ClientEvaluationContext::ConsoleXSessionForRoot(const ConsoleLogin& console) {
  const std::string refused = "X session of console user '" +
                              EscapeLogText(UText(console.user)).AsUText().ToStdString() +
                              "' not handed to a program run as root: ";
  PasswdEntryCopy account;
  if (console.user.empty() || FindUserByName(UText(console.user), account) != 0 || !account) {
    log_.WriteMessage(UText(refused + "the user has no account entry"));
    return {};
  }
  const FileLocation copy(StorageLocations::GlobalFolder(), UText(kRootXAuthorityName));
  RootXSession session;
  try {
    session = XSessionForRootProgram(console.pid, *account, copy, ProcessInspectors::InspectedProcessFacts());
  } catch (const DebuggableException& failure) {
    session.refusal =
        "its session could not be read (" + EscapeLogText(UText(failure.what())).AsUText().ToStdString() + ")";
  }
  if (!session.handed) {
    log_.WriteMessage(UText(refused + session.refusal));
    return {};
  }
  return XSessionEnvironment{std::move(session.values.xauthority), std::move(session.values.xauthLocalHostname),
                             std::move(session.values.display)};
}

std::string ClientEvaluationContext::ContentEncodingName() { return ClientTranscode::Instance().QvfEncodingName(); }
void ClientEvaluationContext::SaveChangedSites() { RelaySelectionTriggers::SaveChangedSites(); }

bool ClientEvaluationContext::ReportFailure(UText message, UText text, const ActionLogTag& tag) {
  failure_.text = message.ToStdString();
  failure_.failed = true;
  failure_.substitutionFailed = false;
  LogCommandFailed(message, text, tag);
  return false;
}

bool ClientEvaluationContext::ReportRelevanceFailure(UText text, const ActionLogTag& tag) {
  failure_.text = "Invalid Relevance Clause";
  failure_.failed = true;
  failure_.substitutionFailed = true;
  LogSubstitutionFailed(text, tag);
  return false;
}

bool ClientEvaluationContext::Succeed(UText text, const ActionLogTag& tag) {
  LogCommandSucceeded(text, tag);
  return true;
}

void ClientEvaluationContext::SetGatherManualOnly(bool manualOnly) { ClientSettings::SetGatherManualOnly(manualOnly); }
void ClientEvaluationContext::SetControlFlag(std::uint8_t flag) { ControlManager::Instance().commandFlags[0] = flag; }
void ClientEvaluationContext::RequestRelaySelect() {
  ControlManager::Instance().SetInitialWakeReason(4);
  RelaySelectionTriggers::Instance().RequestRelaySelectCommand();
}

bool ClientEvaluationContext::Subscribe(UText text, const ActionLogTag& tag) {
  // Only the master action site subscribes; elsewhere the executor fails the action quietly.
  if (!currentSite_ || !currentSite_->IsMasterActionSite()) return false;
  AutoUString<UTF8> substituted;
  if (!SubstituteRelevance(text, substituted)) return ReportRelevanceFailure(text, tag);
  std::string path;
  for (char c : substituted.AsUText().View()) {
    if (c == '\0') break;
    if (c != '"') path.push_back(c);
  }
  try {
    const FileLocation masthead{UText(path)};
    FileStatus status;
    Site* site = FileStatus::LStat(status, masthead) == 0 && status.kind != FileStatus::Absent
                     ? ReplaceSiteMasthead(masthead, false)
                     : nullptr;
    if (!site) return ReportFailure(UText("Masthead not found"), substituted.AsUText(), tag);
    site->StampSchedule();
    site->AddRequestFlags(1);
    ControlManager::Instance().commandFlags[1] = 1;
    Succeed(substituted.AsUText(), tag);
    if (auto restart = SettingSideEffectHooks::Instance().requestEvaluationRestart) restart();
    return true;
  } catch (...) {
    return ReportFailure(UText("Failed reading masthead"), substituted.AsUText(), tag);
  }
}

bool ClientEvaluationContext::Unsubscribe(UText text, const ActionLogTag& tag) {
  if (currentSite_ && currentSite_->Descriptor().IsActionSite())
    return ReportFailure(UText("Cannot unsubscribe from action site"), text, tag);
  if (!currentSite_ || !IsListed(currentSite_)) return ReportFailure(UText("Site not found"), text, tag);
  BackgroundEvaluation& background = BackgroundEvaluation::Instance();
  // The walk is suspended while the site goes, and resumed on every way out.
  BackgroundEvaluationSuspension suspended(background);
  Reports::RemoveSite(ReportManager::Instance(), currentSite_);
  SiteStatusLines::LogUnsubscribed(*currentSite_);
  BackgroundEvaluation::DeleteSite(currentSite_);
  currentSite_ = nullptr;
  background.managerBytes[0] = 1;
  if (auto restart = SettingSideEffectHooks::Instance().requestEvaluationRestart) restart();
  return true;
}

bool ClientEvaluationContext::AddParameter(UText text, const ActionLogTag& tag) {
  AutoUString<UTF8> substituted;
  if (!SubstituteRelevance(text, substituted)) return ReportRelevanceFailure(text, tag);
  if (!parameters_) return ReportFailure(UText(), substituted.AsUText(), tag);
  switch (parameters_->Add(substituted.AsUText(), false)) {
    case ActionParameterAddResult::Added:
      return Succeed(substituted.AsUText(), tag);
    case ActionParameterAddResult::NotAParameterLine:
      return ReportFailure(UText("parameter add syntax"), substituted.AsUText(), tag);
    case ActionParameterAddResult::NameExists:
      return ReportFailure(UText("parameter add exists"), substituted.AsUText(), tag);
    default:
      return ReportFailure(UText("parameter add transcode failure"), substituted.AsUText(), tag);
  }
}

bool ClientEvaluationContext::NotifyClient(UText text, const ActionLogTag& tag) {
  AutoUString<UTF8> substituted;
  if (!SubstituteRelevance(text, substituted)) return ReportRelevanceFailure(text, tag);
  const UText trimmed = TrimWhitespace(substituted.AsUText());
  if (UTextEqualsIgnoringCase(trimmed, UText("ForceRefresh"))) {
    // An agent in listener mode is not registered: there is no server to refresh from.
    if (RelaySelectionTriggers::Instance().IsUnregistered())
      return ReportFailure(UText("Not registered."), trimmed, tag);
    Site* actionSite = ActionSiteOwner::Get();
    if (!actionSite) return ReportFailure(UText("No action site."), trimmed, tag);
    // The loop takes this slot before its other command sources; a later notice replaces it.
    SetPendingCommand(CommandCode::kForceRefresh, actionSite->currentVersion, 0);
    return Succeed(trimmed, tag);
  }
  if (trimmed.View().starts_with("ScannerCommand=")) return true;
  return ReportFailure(UText("Invalid notify client command."), trimmed, tag);
}

bool ClientEvaluationContext::RequireRestart(UText text, ActionTokenCursor& words, const ActionLogTag& tag) {
  AutoUString<UTF8> substituted;
  if (!SubstituteRelevance(text, substituted)) return ReportRelevanceFailure(text, tag);
  const UText identifier = ActionTokenCursor::First(words, substituted.AsUText(), false);
  try {
    AdviceList& list = AdviceList::Instance();
    if (tag.actionIndex < 0 || static_cast<std::uint32_t>(tag.actionIndex) >= list.Count()) throw InvalidNotation();
    // The bit of the action's state word, which its state records and reports read.
    NotationHandle notation(list.At(static_cast<std::uint32_t>(tag.actionIndex)));
    if ((notation.Get().actionState & ActionNotation::StateBits::PendingRestart) == 0)
      notation.GetForChange().actionState |= ActionNotation::StateBits::PendingRestart;
    if (PendingRestartList* restarts = PendingRestartList::Instance()) {
      // Loading first: a list left by an earlier boot is dropped before the new boot is stamped.
      if (identifier.IsEmpty())
        restarts->SetPending();
      else
        restarts->Save(identifier);
    }
    return Succeed(substituted.AsUText(), tag);
  } catch (...) {
    return ReportFailure(UText("Error reading notation."), substituted.AsUText(), tag);
  }
}

bool ClientEvaluationContext::ForceSiteEvaluation() {
  if (!currentSite_ || !IsListed(currentSite_)) return false;
  MessageFiles::ForceEvaluation(*currentSite_);
  return true;
}

bool ClientEvaluationContext::RenewClientCertificate(std::string& error) {
  std::int64_t computerId = ClientSettings::GetComputerId();
  HttpConnectionSettings settings = MakeClientHttpConnectionSettingsFor(RelaySelector::Instance());
  return RequestClientCertificate(computerId, GetActionMastheadLocation(), ClientSettings::GetKeyStoragePath(),
                                  settings, true, ClientSettings::BuildRelayDownloadUrl().Text(), error, false);
}

void ClientEvaluationContext::UpdateOperatorSites() { UpdateOperatorSitesForCurrentSite(); }
// The next report sends every property again.
void ClientEvaluationContext::SetSettingsChanged() { ReportManager::Instance().MarkSettingsChanged(); }

void ClientEvaluationContext::CheckCustomSites() { CustomSites::CheckSubscriptions(); }

ActionLockController ClientEvaluationContext::LockController() {
  return static_cast<ActionLockController>(ClientSettings::GetActionLockController());
}

void ClientEvaluationContext::SetGatherSchedule(GatherMode mode, UText text, const ActionLogTag& tag) {
  if (currentSite_) currentSite_->SetScheduleOption(static_cast<std::uint32_t>(mode));
  LogCommandSucceeded(text, tag);
}

bool ClientEvaluationContext::SetGatherIntervalSeconds(UText text, const ActionLogTag& tag) {
  std::int64_t seconds = 0;
  // A positive number past 32 bits is refused; a negative one keeps its lower 32 bits, so -1
  // is the longest interval.
  if (!currentSite_ || ParseSignedDecimal(text, seconds) != NumeralResult::Success || seconds > 0xFFFFFFFFll)
    return ReportFailure(UText("Invalid numerical parameter"), text, tag);
  currentSite_->SetScheduleOption(1);
  currentSite_->SetUserRepeat(static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) & 0xFFFFFFFFu));
  return Succeed(text, tag);
}

bool ClientEvaluationContext::SetClock(UText text, const ActionLogTag& tag) {
  if (!RequestClockSynchronisation()) return ReportFailure(UText("SyncToServerTime failed"), text, tag);
  return Succeed(text, tag);
}

bool ClientEvaluationContext::ArchiveNow(UText text, const ActionLogTag& tag) {
  const std::string failure = ArchiveManager::ArchiveNow(static_cast<std::uint64_t>(ClientSettings::GetComputerId()));
  if (!failure.empty()) return ReportFailure(UText(failure), text, tag);
  return Succeed(text, tag);
}

// Each member of the table, by name, and whether it is filled.
void CensusOfSettingSideEffectHooks(SlotCensus& census) {
  static_assert(HoldsOnly<SettingSideEffectHooks, void*>(2), "a new member of SettingSideEffectHooks belongs in its census");
  const SettingSideEffectHooks& hooks = SettingSideEffectHooks::Instance();
  census.Member("SettingSideEffectHooks", "appUsage", hooks.appUsage);
  census.Member("SettingSideEffectHooks", "requestEvaluationRestart", hooks.requestEvaluationRestart);
}
