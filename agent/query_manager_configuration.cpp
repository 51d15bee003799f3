#include "agent/query_manager_configuration.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "agent/core/client_state.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/power_save.h"
#include "agent/core/relay_urls.h"
#include "agent/core/server_version_gates.h"
#include "agent/agent_evaluation_context.h"
#include "agent/registration/relay_routes.h"
#include "agent/service_loop_routines.h"
#include "crypto/client/client_authentication.h"
#include "crypto/signing_digest_settings.h"
#include "platform/files/storage_locations.h"
#include "settings/client_folders.h"
#include "settings/client_settings.h"
#include "settings/decoded_names.h"
#include "settings/settings_roots.h"
#include "settings/subsection_store.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/advice_list.h"
#include "sites/masthead_encryption_certificate.h"
#include "text/charset/client_transcode.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

std::shared_ptr<X509> SharedCopy(X509* certificate) {
  if (!certificate || X509_up_ref(certificate) != 1) return nullptr;
  return std::shared_ptr<X509>(certificate, X509_free);
}

std::shared_ptr<EVP_PKEY> SharedCopy(EVP_PKEY* key) {
  if (!key || EVP_PKEY_up_ref(key) != 1) return nullptr;
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

ReportEncryption EncryptionOf(std::uint32_t mode) {
  switch (mode) {
    case 0: return ReportEncryption::Required;
    case 1: return ReportEncryption::Optional;
    default: return ReportEncryption::Neither;
  }
}

}  // namespace

std::vector<std::string> AllowedQueryOperators() {
  std::vector<std::string> operators;
  for (auto entry = ClientSettingsStore().IterateSubsection(UText("Administrators")); !entry.AtEnd(); entry.Next()) {
    UnixSetting& setting = entry.Current();
    // Case and blanks count: "Allow" or "allow " allow nothing.
    if (setting.Exists() && !setting.IsDeleted() && setting.Value().View() == "allow")
      operators.push_back(DecodedStoredName(UText(setting.Name())));
  }
  return operators;
}

FastEvaluationManager::Configuration BuildQueryManagerConfiguration(const std::string& relayUrl,
                                                                    const std::string& reportPostUrl) {
  FastEvaluationManager::Configuration configuration;
  // The masthead's verified signers say whose questions are trusted; its encryption certificate
  // is what answers are encrypted for. An unreadable masthead leaves both empty.
  auto signers = std::make_shared<PKCS7MessageSet>();
  try {
    OwnedX509 certificate = ReadMastheadEncryptionCertificateWithMessageSet(GetActionMastheadLocation(), *signers);
    configuration.mastheadSigner = std::shared_ptr<X509>(certificate.release(), X509_free);
  } catch (...) {
    configuration.mastheadSigner.reset();
  }
  configuration.questionTrust = std::move(signers);

  ClientSettings::RefreshQuerySettings();
  const ClientSettings::QuerySettings& options = ClientSettings::GetQuerySettings();
  configuration.computerId = static_cast<std::uint64_t>(ClientSettings::GetComputerId());
  configuration.relayUrl = relayUrl;
  configuration.reportPostUrl = reportPostUrl;
  configuration.carbonCopyFolder = ClientSettings::GetRemoteQueryCarbonCopyPath();
  configuration.reportEncryption = EncryptionOf(options.reportEncryptionMode);
  configuration.storageFolder = StorageLocations::RequireStorageLocation();
  configuration.serverTimeAtConfig = ClockShiftTracker::Instance().ApparentServerTime();
  configuration.connection = MakeClientRelayConnectionSettings();
  configuration.encodeHighBytes = ClientTranscode::IsOverrideToUTF8();
  const CertificateBundle material = GetClientAuthenticationMaterial();
  configuration.signerCertificate = SharedCopy(material.clientCertificate);
  configuration.signerKey = SharedCopy(material.clientKey);
  configuration.allowedOperators = AllowedQueryOperators();
  configuration.limits.sleepTime = options.sleepTime;
  configuration.limits.workTime = options.workTime;
  configuration.limits.interruptSeconds = options.interruptSeconds;
  configuration.limits.masterOperatorMaxQueryTime = options.moMaxQueryTime;
  configuration.limits.otherOperatorMaxQueryTime = options.nmoMaxQueryTime;
  configuration.signingDigests = TheSigningDigestSettings().SignatureDigests().Names();
  configuration.uploadStopTest = QueryReportUploadStopTest;
  return configuration;
}

void StartQueryManager() {
  // Set before the worker exists: the upload of a query's report asks it from there.
  TheControlHooks().fastEvaluationInterrupted = [] {
    return FastEvaluationManager::Exists() && FastEvaluationManager::Instance().IsInterrupted();
  };
  // A query in hand keeps the agent from dozing, which would pause the worker under it.
  TheControlHooks().waitingFastQueries = [] {
    return FastEvaluationManager::Exists() ? FastEvaluationManager::Instance().WaitingQueries() : 0u;
  };
  FastEvaluationManager::Start(TheUIMessageQueue(), ClientSettingString("_TVKClient_Inspector_Blacklist", ""), true);
  // Paused for a power-save doze and resumed after it; one paused for another reason stays so.
  ThePowerSaveHooks().pauseFastQueries = [](bool pause) {
    static bool pausedForDoze = false;
    if (!FastEvaluationManager::Exists()) return;
    FastEvaluationManager& manager = FastEvaluationManager::Instance();
    if (pause) {
      pausedForDoze = !manager.IsPaused();
      if (pausedForDoze) manager.RequestPause(30);
    } else if (pausedForDoze) {
      pausedForDoze = false;
      manager.RequestResume(30);
    }
  };
}

void ConfigureQueryManager(const std::string& relayUrl, const std::string& reportPostUrl) {
  if (!FastEvaluationManager::Exists()) return;
  FastEvaluationManager& manager = FastEvaluationManager::Instance();
  FastEvaluationManager::Configuration configuration = BuildQueryManagerConfiguration(relayUrl, reportPostUrl);
  const std::uint32_t idleTimeout = ClientSettings::GetQuerySettings().idleTimeout;
  manager.Configure(std::move(configuration));
  manager.CheckChildWorker(idleTimeout * 1000);
  manager.RequestResume(30);
}

void ReconfigureQueryManagerWhenPaused() {
  if (!FastEvaluationManager::Exists() || !FastEvaluationManager::Instance().IsPaused()) return;
  if (!ServersSupportVersion9_3()) return;
  // Configured afresh even when the URLs are the ones it has: it was paused because its
  // settings, the masthead or the relay changed, and resuming is the configuration's last step.
  ConfigureQueryManager(ClientSettings::BuildRelayRootUrl().Text(), ClientSettings::BuildReportPostUrl().Text());
}

void PauseQueryManager(unsigned waits) {
  if (FastEvaluationManager::Exists() && !FastEvaluationManager::Instance().IsPaused())
    FastEvaluationManager::Instance().RequestPause(waits);
}

void RunFastQueries() {
  if (!FastEvaluationManager::Exists()) return;
  FastEvaluationManager::ClientQueryEnvironment environment;
  environment.context = AgentEvaluationContext::Inspector();
  environment.timer = &EvaluationManager::Instance().WorkSliceTimer();
  environment.yield = [] { ClientCpuBudget::Check(); };
  environment.refreshAppUsage = [] { AppUsageRefreshIfEnabled(false); };
  environment.encodeHighBytes = [] { return ClientTranscode::IsOverrideToUTF8(); };
  // The background evaluation of content goes on from where it stood before the query.
  AdviceList& list = AdviceList::Instance();
  EvaluationPosition saved;
  environment.savePosition = [&list, &saved] {
    const EvaluationPosition& now = list.Position();
    list.SaveEvaluationPosition(saved, now.siteData, now.index, now.flag);
  };
  environment.restorePosition = [&list, &saved] { list.RestoreEvaluationPosition(saved); };
  FastEvaluationManager::Instance().RunQuery(std::int64_t{ClientSettings::GetWorkMilliseconds()} * 1000, environment);
}

bool FastQueriesWaiting() {
  return FastEvaluationManager::Exists() && FastEvaluationManager::Instance().HasClientContextWork();
}

void StopQueryManager() {
  FastEvaluationManager::Shutdown();
}
