// The steps read top to bottom as the agent comes up; a step that fails leaves through one of
// the stop exits at the top of this file, or through the shutdown sequence at its end.
#include "agent/run_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <optional>

#include "actions/action_list.h"
#include "actions/action_state_records.h"
#include "actions/action_ui_state.h"
#include "actions/action_wait_hooks.h"
#include "actions/content_action_port.h"
#include "actions/measure_logger.h"
#include "agent/client_api_manager.h"
#include "agent/client_certificate_setup.h"
#include "agent/content_item_port.h"
#include "agent/core/action_site_owner.h"
#include "agent/core/client_options.h"
#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/proxy_settings.h"
#include "agent/secure_registration.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/self_imposed_restart.h"
#include "agent/core/server_version_gates.h"
#include "agent/core/service_run_state.h"
#include "agent/core/startup_folders.h"
#include "agent/action_phase.h"
#include "agent/agent_evaluation_context.h"
#include "agent/app_usage_recording.h"
#include "agent/agent_records.h"
#include "agent/archives/archive_manager.h"
#include "agent/client_reset.h"
#include "agent/daemon_start.h"
#include "agent/https_server_worker.h"
#include "agent/peer_sharing_setup.h"
#include "agent/peers/ombrel.h"
#include "agent/registration_measure_log.h"
#include "agent/query_manager_configuration.h"
#include "agent/reports/report_manager.h"
#include "agent/site_gathering.h"
#include "agent/service_loop.h"
#include "agent/service_loop_routines.h"
#include "agent/registration/listener_configuration.h"
#include "agent/registration/registration_hooks.h"
#include "agent/registration/relay_selection.h"
#include "agent/site_initialization.h"
#include "agent/start_up_census.h"
#include "agent/text_conversions.h"
#include "agent/upload_worker.h"
#include "crypto/client/host_identity_list.h"
#include "crypto/client/protected_setting_values.h"
#include "crypto/crypto_module.h"
#include "crypto/openssl/crypto_library_loading.h"
#include "crypto/openssl/crypto_module_state.h"
#include "http/client/download_ca_bundle.h"
#include "http/client/persistent_connection.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/failure_log.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/local_text.h"
#include "platform/threads/main_thread.h"
#include "platform/version_resource.h"
#include "query/relevance_substitution.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/debug_messages.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"
#include "sites/client_cpu_budget.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/site.h"
#include "text/charset/action_masthead_path.h"
#include "text/charset/client_transcode.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/messages/ui_session_calls.h"
#include "uichannel/session/ui_client_files.h"
#include "uichannel/session/ui_session.h"

namespace {

bool sitesInitialized = false;

void CryptoLine(const char* line) { LogCString(line); }

// The platform's own failure lines: into the log on the main thread; from any other thread
// through the UI message queue, whose lines the main thread logs.
void WriteFailureLine(UText line) {
  if (IsMainThread()) {
    LogMessage(line);
    return;
  }
  UIDataHolder message(new UILogData(line, false));
  TheUIMessageQueue().Push(message);
}

// The settings were read before the log was open: what the agent's own file held that it
// could not take is told here, since the next write of the settings leaves it out.
void LogIgnoredSettingsLines() {
  SettingsFileChain& chain = SettingsFile::Chain();
  const std::int32_t ignored = chain.IgnoredLines(1);
  if (ignored == 0) return;
  LogMessage(UText("The settings file " + chain.RowPath(1).DisplayText() + " holds " + std::to_string(ignored) +
                   " lines that are not settings: they are ignored and are not kept when the settings are written."));
}

// Without its settings file and the template it is made from, every write of a setting fails:
// the agent cannot register. Said plainly in the log and to whoever started it.
void ReportMissingSettingsFile() {
  const FileLocation& file = SettingsFile::Chain().RowPath(1);
  if (file.Exists()) return;
  const FileLocation templateFile(file.Text() + ".default");
  const std::string text = "The settings file " + file.DisplayText() +
                           (templateFile.Exists() ? " is missing and could not be made from its template "
                                                  : " is missing, and so is its template ") +
                           templateFile.DisplayText() +
                           ": the agent cannot keep its settings, nor register, until the settings file is in place "
                           "and the agent is started again.";
  LogMessage(UText(text));
  const std::string line = "TVKClient: " + text + "\n";
  WriteAllRetryingEintr(STDERR_FILENO, line.data(), line.size());
}

// The deployment's report and content encodings as the masthead's headers declare them.
void MastheadEncodingNames(const std::string& path, std::string& report, std::string& content) {
  MastheadHeaderSet headers;
  ReadMastheadEncodingHeaders(FileLocation(LocalText::Local8BitToUTF8(UText(path))), headers);
  report = LocalText::UTF8ToLocal8Bit(headers.reportCharset.Text());
  content = LocalText::UTF8ToLocal8Bit(headers.qvfCharset.Text());
}

// The locale the agent's setting named at step 7 (local 8-bit), empty when none.
std::string& ConfiguredCharacterType() {
  static std::string name;
  return name;
}

void InstallTranscodeServices() {
  ClientTranscodeServices services;
  services.assertMainThread = [] { AssertMainThread(); };
  services.settingBool = ClientSettingBool;
  services.settingString = ClientSettingString;
  services.ensureClientSettings = [] { ClientSettingsSection(); };
  services.readMastheadEncodingNames = MastheadEncodingNames;
  services.emitDebugMessage = [](UText text) { EmitDebugMessage(text); };
  // The encodings start the process locale from the environment; the setting's stays.
  services.configuredCharacterType = [] { return ConfiguredCharacterType(); };
  // A conversion failure goes to the log of the connected user-interface client.
  services.logToUserInterface = [](UText text, std::uint32_t value) {
    if (UISession::IsConnected()) UISession::Log(text, value != 0);
  };
  ClientTranscode::InstallServices(std::move(services));
}

// Step 7: only the character-type category follows the agent's locale setting.
void SetCharacterTypeLocale() {
  if (!ClientSettingBool(UText("_TVKClient_ActionManager_LocaleEnable"), true)) return;
  const std::string locale = ClientSettingString(UText("_TVKClient_ActionManager_Locale"), UText(""));
  if (locale.empty()) {
    std::setlocale(LC_CTYPE, "");
  } else {
    const auto local = ToLocalCString(UText(locale));
    if (std::setlocale(LC_CTYPE, local.AsUText().begin)) {
      ConfiguredCharacterType() = local.AsUText().begin;
    } else {
      std::setlocale(LC_CTYPE, "");
      SettingsNotices::SayUnusable(UText("_TVKClient_ActionManager_Locale"), UText(locale),
                                   "a locale this system has", "the environment's character type is used");
    }
  }
}

// Step 20: false when a password was given and registering with it failed.
bool SecureRegistration() {
  try {
    // Through the option table: a password given in the readable file has been moved into the
    // protected one there, and the readable text is left empty.
    const std::string password = ClientSettings::GetSecureRegistration();
    if (password.empty()) return true;
    LogMessage(UText("Beginning Relay Registration."));
    if (!RunSecureRegistration(UText(password))) return false;
    ClientSettings::SetSecureRegistration(UText(""));
    ClientSettingsSection().Flush();
    LogMessage(UText("Relay Registration Completed."));
    return true;
  } catch (...) {
    LogMessage(UText("Error attempting UEM enrollment: " + DescribeCurrentException()));
    return false;
  }
}

// What the run holds until the shutdown sequence destroys it.
struct RunLocals {
  explicit RunLocals(PowerHistory& store) : powerHistory(store) {}
  PowerHistory& powerHistory;
  std::unique_ptr<ClientMeasureLogger> measureLogger;
};

// Steps 1 to 10 of the shutdown sequence; `from` is the first step run (1, 2 or 6).
std::int32_t ShutdownSequence(ControlManager& control, StopText& stopText, RunLocals& locals, int from) {
  if (from <= 1) {
    StopQueryManager();
    DeleteHttpsServerWorker();
    StopUploadManager();
    StopAppUsageRecording();
    locals.measureLogger.reset();
  }
  if (from <= 2) {
    // A stop by signal was requested off the main thread, where the times are not written:
    // they are written here, on every way out of the loop.
    EvaluationManager::Instance().SavePersistedTimes();
    try {
      ClockShiftTracker::Instance().SetShift(ClockShiftTracker::Instance().ApparentServerTime());
      WriteRevocationList();
      EmitDebugMessage(UText("Flushing PowerHistory Events"));
      FlushPowerHistory(locals.powerHistory);
      Uninitialize();
    } catch (...) {
      LogMessage(UText("Unhandled error: " + DescribeCurrentException()));
      control.RequestStop(StopReason::kUnexpectedError);
      EmitUnexpectedError();
    }
  }
  const std::string reason = control.GetStopReasonText();
  Log::Instance().WriteShutdown(UText(reason));
  TellStopReason(control, reason);
  UISession::Close();
  stopText = StopText(UText(reason));
  SettleReplacedFiles();
  // Released only now, after the settings were written: a new agent may start from here on.
  ReleaseSingleInstanceLock();
  Log::Instance().Close();
  return control.GetStopReason();
}

// Leaves before the settings and the log are usable.
std::int32_t EarlyStop(ControlManager& control, std::int32_t reason, StopText& stopText) {
  control.RequestStop(reason);
  stopText = StopText(UText(control.GetStopReasonText()));
  ReleaseSingleInstanceLock();
  Log::Instance().Close();
  return control.GetStopReason();
}

// Leaves once the evaluation context exists.
std::int32_t StartupStop(ControlManager& control, std::int32_t reason, StopText& stopText) {
  control.RequestStop(reason);
  Uninitialize();
  return StopWithReason(control, reason, stopText);
}

// Steps 8 to 45 and the loop; the caller's handlers enclose them.
std::int32_t RunFromEncodings(ControlManager& control, ServiceRunState& state, StopText& stopText,
                              PowerHistory& store, RunLocals& locals) {
  // 8. Encodings, the event message log and the option tables.
  ClientFileRetryLog::InstallLineWriter(WriteFailureLine);
  FailureLog::Install(WriteFailureLine);
  InstallTranscodeServices();
  ClientTranscode::Initialize();
  // Configured once before the option tables are built and again once they exist.
  ConfigureEventMessageLog();
  EnsureClientOptionTables();
  ConfigureEventMessageLog();
  RelevanceSubstitution::InstallVerboseWriter(EmitVerboseMessage);

  // 9. The log's first line, and the computer identity read once. The data and library
  // folders are read once too: the first start records their defaults in the global options,
  // after the log has told what the settings file held that such a write leaves out.
  LogMessage(UText("Starting client version " + std::string(kProductVersion)));
  // What the settings layer had to say of its files before the log was open, then as it comes.
  SettingsNotices::Install(WriteFailureLine);
  // What the checks of the stored things set aside before the log was open, then as it comes;
  // then the rows checked with the log's first lines.
  StoredInventory::InstallLineWriter(WriteFailureLine);
  // A stored thing that carries the agent's identity or state and may not be read stops it here,
  // before anything could take its place for an empty one.
  if (!StoredInventory::PrepareAll(StoredPhase::AtStart))
    return StopWithReason(control, StoredInventory::LastFailure()->stopReason, stopText);
  for (const std::string& line : ClientTranscode::Instance().TakeSetAsideNotices()) LogMessage(UText(line));
  LogIgnoredSettingsLines();
  ReportMissingSettingsFile();
  ClientSettings::GetComputerId();
  ClientSettings::GetStoragePath();
  ClientSettings::GetLibPath();

  // 10. - 11.
  EvaluationManager::Instance().SetEvaluationContext(AgentEvaluationContext::ManagerPort());
  EvaluationManager::Instance().SetPowerHistoryStore(&store);
  EvaluationManager::Instance().SetContentItems(AgentContentItems());
  ClientSettings::SetControlServer(UText(""));
  RegisterTextConversions();
  AutoProxy::Load();

  // 12. The action-site masthead must be there; a dangling link counts as there.
  const std::string& mastheadPath = GetActionMastheadPath();
  const FileLocation masthead(LocalText::Local8BitToUTF8(UText(mastheadPath)));
  FileStatus mastheadStatus;
  FileStatus::LStat(mastheadStatus, masthead);
  if (mastheadStatus.kind == FileStatus::Absent) return StopWithReason(control, 29, stopText, " '" + mastheadPath + "'");

  // 13. - 14. Loaded here, a missing library stops the agent with its reason.
  LoadCryptoLibrary();
  if (!InitializeCryptoModule(masthead, CryptoLine, 65535)) return StopForCryptoStartupFailure(control, stopText);
  InstallProtectedSettingValues();
  RewriteProtectedSettingValues();
  // Last: the rewrite needs the former host names this drops. A damaged shared list stops nothing.
  try {
    PruneOtherHostEntries();
  } catch (...) {
    EmitDebugMessage(UText("PruneOtherHostEntries: " + DescribeCurrentException()));
  }

  // 15. - 16.
  CheckCommonFolderIdentityRecords(AgentEvaluationContext::Take());
  ClientSettings::LoadResourceSettings();
  ProxySettings::Refresh();
  PasswordSettings::Refresh();
  ClientCpuBudget::Check();

  // 17. Sites and settings; a FIPS mode that changed on the way takes a restart.
  const bool fipsBefore = CryptoModuleStatus::FipsModeFlag();
  InstallGatherHooks();
  if (!InitializeSitesAndSettings()) return ShutdownSequence(control, stopText, locals, 2);
  sitesInitialized = true;
  if (ReadConfiguredFipsMode(masthead) != ConfiguredFipsMode::EnabledBySetting &&
      CryptoModuleStatus::FipsModeFlag() != fipsBefore) {
    if (!StartSelfImposedClientRestart()) return StopForCryptoStartupFailure(control, stopText);
    stopText = StopText(UText(control.GetStopReasonText()));
    return control.GetStopReason();
  }

  // 18. The evaluation context and its action-site owner.
  AgentEvaluationContext::Prepare(
      store, GetSettingUInt(ClientSettingsSection(), UText("_TVKClient_ActionManager_CompletionDialogTimeoutSeconds"), 15),
      ClientSettingBool(UText("_TVKClient_ActionManager_SuppressCompletionDialog"), false));
  if (!ActionSiteOwner::Get()) return StartupStop(control, 1, stopText);
  // What follows depends on relays and time, not on the root's files: whoever started the
  // daemon has waited until here and now learns that it runs.
  TellStarter(0);

  // 19. - 22.
  InstallReportHooks();
  InstallActionSignatureCheck(&Site::VerifyActionSignature);
  Reports::RemoveStaleResultFiles();
  if (!SecureRegistration()) return StopForSecureRegistrationFailure(control, stopText);
  // Read where used: the client reset of step 30 makes the sites anew.
  const bool relaySelectionNeeded =
      RelaySelectionTriggers::Instance().LogRelaySelectionState(UText(ActionSiteOwner::Get()->URL()));
  if (!SetUpClientAuthentication(masthead)) return StartupStop(control, 36, stopText);

  // 23. - 25.
  bool ignored = false;
  ClientSettings::ReadBoolSetting(UText("_TVKClient_Inspector_RPMDisable"), ignored, false);
  ClientSettings::ReadBoolSetting(UText("_TVKClient_Inspector_RPMDisableHelper"), ignored, ignored);
  const auto measure = [](const char* extension) {
    return StoredInventory::LocationOf(StoredRow::MeasureLog, std::string(), extension);
  };
  locals.measureLogger = std::make_unique<ClientMeasureLogger>(measure("log"), measure("tmp"), measure("tim"), 300);
  InstallPeerSharingHooks();
  TheOmbrel().Configure();
  // The end of a cycle compares against these: a server or peer group configured from them is
  // paused or refreshed only when a setting really changed.
  ClientSettings::RefreshOmbrelSettings();
  ClientSettings::RefreshHttpServerSettings();
  // The listen port is opened here and parked with the connection until the listener takes it.
  if (ClientSettingBool(UText("_TVKClient_PersistentConnection_Enabled"), false) &&
      !ThePersistentConnection().ReopenCommandListener())
    LogMessage(UText("Creation of persistent listener socket failed."));

  // 26. - 28. The first relay selection and registration.
  EvaluationManager::Instance().SwitchActivity(2);
  InstallRelaySelectionHooks();
  InstallClientCertificateHooks();
  TheRegistrationHooks().clearActionStateWords = [] { ActionList::Instance().ClearStateWordAll(); };
  // Each registration that succeeds hands the listener its configuration.
  InstallRegistrationHooks();
  InstallActionWaitHooks();
  InstallAccelerationEndedHook();
  InstallActionPhaseHooks();
  bool selectionRunning = false;
  {
    const Site& actionSite = *ActionSiteOwner::Get();
    ClientRegistrationMeasureLog registrationLog(*locals.measureLogger);
    if (!BeginRelaySelect(actionSite.URL(), actionSite.SiteFolder(), !relaySelectionNeeded, &registrationLog, false,
                          selectionRunning))
      return StartupStop(control, 2, stopText);
  }
  if (ClientSettingBool(UText("_TVKClient_Ombrel_Enabled"), false)) TheOmbrel().ConfigurePeerGroup();
  if (ClientSettingBool(UText("_TVKClient_PersistentConnection_Enabled"), false))
    ThePersistentConnection().Configure(!RelaySelectionTriggers::Instance().IsUnregistered());

  // 29. Application usage and the download CA folder.
  EvaluationManager::Instance().SwitchActivity(12);
  InitializeAppUsageSummary();
  EnsureTrustedDownloadCertsFolder();
  StartAppUsageRecording(*locals.measureLogger);
  ClientCpuBudget::Check();

  // 30. - 31.
  if ((IsClientResetPending() || IsStartupResetPending()) && !ResetClient(locals.measureLogger.get(), state))
    return StartupStop(control, 3, stopText);
  if (ClientSettings::SiteUrlSetA() != ClientSettings::SiteUrlSetB())
    EvaluationManager::Instance().RestartForChangedServerSets();

  // 32. - 37. The workers, created paused, then configured. The archive area names the
  // upload folder the upload manager keeps its chunk file in.
  ArchiveManager::Instance();
  StartUploadManager();
  StartQueryManager();
  StartHttpsServerWorker();
  if (!RelaySelectionTriggers::Instance().IsUnregistered()) {
    ConfigurePausedUploadManager();
    if (ServersSupportVersion9_3())
      ConfigureQueryManager(ClientSettings::BuildRelayRootUrl().Text(), ClientSettings::BuildReportPostUrl().Text());
    ClientCpuBudget::Check();
    ReconfigureHttpServer(masthead);
    ClientCpuBudget::Check();
    EvaluationManager::Instance().SetProcessingAction();
    ApplyPendingSigningDigests();
  }
  ClientCpuBudget::Check();
  bool normalSpeed = false;
  ClientSettings::ReadBoolSetting(UText("_TVKClient_Resource_StartupNormalSpeed"), normalSpeed, false);
  if (normalSpeed) {
    // Restarts until the first completed cycle keep the normal timing.
    EvaluationManager::Instance().SetNormalSpeed(true);
    EvaluationManager::Instance().RestartFastActionOnly();
  } else {
    EvaluationManager::Instance().RestartNormalLockAll(false);
  }

  // 38. - 41. What the relay gained while the agent was down is fetched in the first pass: all
  // sites while registration is still required, else the commands that waited at the relay.
  if (RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance(); !triggers.IsUnregistered()) {
    RequestGathersAfterRegistration();
    if (triggers.RegistrationFlag())
      control.gatherRequests[GatherRequest::kAllSites].store(true);
    else
      PollForCommandsAtStartUp();
  }
  ClientCpuBudget::Check();
  EvaluationManager::Instance().SwitchActivity(7);
  ResumeActionsAtStartup();
  EvaluationManager::Instance().SwitchActivity(12);
  WriteRevocationList();
  ClientCpuBudget::Check();

  // 42. - 45.
  // The client reset above makes the sites anew: the action site of before may be gone.
  const Site* currentSite = ActionSiteOwner::Get();
  ClientUIFiles::Prepare(currentSite ? currentSite->SiteFolder() : FileLocation(), true, &state);
  ClientCpuBudget::Check();
  StartClientAPI();
  InstallServiceLoopHooks();
  LogMessage(UText("Entering Service Loop."));
  LogSlotCensusIfAsked();
  ClientCpuBudget::Check();
  LogMessage(UText("Starting Service Loop."));
  RunServiceLoop(state, locals.measureLogger.get(), normalSpeed);
  return ShutdownSequence(control, stopText, locals, 1);
}

}  // namespace

bool SitesInitialized() { return sitesInitialized; }

void EnsureTrustedDownloadCertsFolder() {
  const FileLocation folder = TrustedDownloadCertsLocation();
  if (ShowsFolder(folder)) return;
  // 0755 whatever the umask: under umask 0 any user could otherwise add a download CA.
  if (!StoredDoor::MakeFolder(StoredRow::TrustedDownloadCerts, folder, 0755)) return;
  try {
    StoredDoor::SetMode(StoredRow::TrustedDownloadCerts, folder, 0755);
  } catch (const FileIOError&) {
    // The door has said why; the folder keeps the mode it was made with.
  }
}

std::int32_t RunClient(StopText& stopText, PowerHistory& store) {
  // 1. - 3.
  AssertMainThread();
  static char emptyPreload[] = "LD_PRELOAD=";
  ::putenv(emptyPreload);
  ControlManager& control = ControlManager::Instance();
  // The UI message queue is the control manager's mailbox: the main thread takes the relay's
  // commands and the other threads' log lines from it between its work slices.
  InstallUIChannelHooks();
  ServiceRunState state;

  // 4. - 6. Folders and the single-instance lock.
  SetStartupFolders();
  if (!CheckStorageFolderInstalled()) return EarlyStop(control, 20, stopText);
  if (!TakeSingleInstanceLock()) return EarlyStop(control, 26, stopText);
  // The settings file and the folders the log needs: what cannot be used is set aside and made
  // anew; a folder that cannot be made stops the agent with its line on standard error.
  if (!StoredInventory::PrepareAll(StoredPhase::BeforeSettings))
    return EarlyStop(control, StoredInventory::LastFailure()->stopReason, stopText);
  // What a life ended by a kill left beside the settings file is judged before the file is read.
  SettingsFile::Chain().TakeUpLeftoverReplacedFile();

  // 7. The settings and the character-type locale. A stop asked for while the settings were read
  // (a file of very many settings takes a while) ends the start here, before anything is written.
  ClientSettingsSection();
  SettingsFile::EnsureLoaded();
  if (control.IsStopping()) return EarlyStop(control, StopReason::kServiceManagerStop, stopText);
  // A file of lines none of which is a setting is the operator's, in a form the reader does not
  // take: started on it, the agent would register as a new computer, reset and write over it.
  if (const std::string unreadable = SettingsFile::Chain().UnreadableOwnFileNotice(); !unreadable.empty()) {
    StoredInventory::SayStop(unreadable);
    return EarlyStop(control, 20, stopText);
  }
  SetCharacterTypeLocale();

  RunLocals locals(store);
  try {
    return RunFromEncodings(control, state, stopText, store, locals);
  } catch (const CryptoLoadFailure& failure) {
    return StopForMissingCryptoLibrary(control, failure.what(), stopText);
  } catch (...) {
    LogMessage(UText("Unhandled error: " + DescribeCurrentException()));
    control.RequestStop(StopReason::kUnexpectedError);
    EmitUnexpectedError();
    return ShutdownSequence(control, stopText, locals, 6);
  }
}

std::int32_t RunClientTopLevel(StopText& stopText, PowerHistory& store) {
  try {
    return RunClient(stopText, store);
  } catch (...) {
    ControlManager& control = ControlManager::Instance();
    control.RequestStop(StopReason::kTopLevelError);
    stopText = StopText(UText(control.GetStopReasonText()));
    return StopReason::kTopLevelError;
  }
}
