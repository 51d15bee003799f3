#include "agent/stop_routines.h"

#include <unistd.h>

#include <string>

#include "actions/action_lifecycle.h"
#include "actions/downloads/download_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/startup_folders.h"
#include "agent/agent_evaluation_context.h"
#include "crypto/openssl/openssl_error.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "settings/debug_messages.h"
#include "settings/settings_file.h"
#include "settings/settings_roots.h"
#include "sites/content/background_evaluation.h"
#include "sites/content/advice_list.h"
#include "sites/site_data_list.h"

namespace {

void Announce(const char* step) { EmitDebugMessage(UText(step)); }

}  // namespace

void Uninitialize() {
  Announce("StopActiveAction");
  ActionManager::StopActiveAction(true);
  // A download job still running when the process exits would use what exit destroys.
  Announce("Waiting for download jobs");
  if (!ClientDownloadManager::Instance().WaitForJobsToEnd(std::chrono::seconds(10)))
    Announce("A download job is still running");
  Announce("SaveChangedSites");
  RelaySelectionTriggers::SaveChangedSites();
  Announce("AdvicePool::DestroyAll");
  // The controller goes with the sites it walks, before the content services it installed.
  BackgroundEvaluation::Shutdown();
  Announce("AdviceList::ReleaseAll");
  AdviceList::DestroyInstance();
  Announce("SiteMapHolder::ReleaseAll");
  SiteDataList::FreeAll();
  // Nothing evaluates any more: the evaluation context goes before the lock does.
  AgentEvaluationContext::Destroy();
  Announce("Releasing Single Instance lock.");
  ReleaseSingleInstanceLock();
  Announce("Uninitialize() complete");
}

void TellStopReason(ControlManager& control, const std::string& text) {
  if (control.GetStopReason() == 0) return;
  const std::string line = "TVKClient stopped: " + text + "\n";
  WriteAllRetryingEintr(STDERR_FILENO, line.data(), line.size());
}

std::int32_t StopWithReason(ControlManager& control, std::int32_t reason, StopText& stopText,
                            const std::string& suffix) {
  control.RequestStop(reason);
  const std::string text = control.GetStopReasonText() + suffix;
  Log::Instance().WriteShutdown(UText(text));
  TellStopReason(control, text);
  stopText = StopText(UText(text));
  SettleReplacedFiles();
  ReleaseSingleInstanceLock();
  Log::Instance().Close();
  return control.GetStopReason();
}

std::int32_t StopForMissingCryptoLibrary(ControlManager& control, const std::string& detail, StopText& stopText) {
  return StopWithReason(control, 33, stopText, ": " + detail);
}

std::int32_t StopForCryptoStartupFailure(ControlManager& control, StopText& stopText) {
  return StopWithReason(control, 28, stopText);
}

std::int32_t StopForSecureRegistrationFailure(ControlManager& control, StopText& stopText) {
  control.RequestStop(34);
  Uninitialize();
  return StopWithReason(control, 34, stopText);
}

void CountFailure(UText name, UText text) {
  bool exists = false;
  const std::uint32_t count = GlobalOptionsSection().GetUInt32(name, exists);
  GlobalOptionsSection().SetUInt32(name, exists ? count + 1 : 1);
  LogMessage(UText(name.ToStdString() + ":" + text.ToStdString()));
}

RevocationFailure CountRevocationFailure(const char* step) {
  const std::string prefix = std::string("Revocation_") + step + "_";
  try {
    throw;
  } catch (const FileIOError& failure) {
    CountFailure(UText(prefix + "FileIOError"), failure.GetMessage());
    return RevocationFailure::FileIO;
  } catch (const OpenSSLError& failure) {
    CountFailure(UText(prefix + "OpenSSLError"), failure.GetMessage());
    return RevocationFailure::OpenSSL;
  } catch (const DebuggableException& failure) {
    CountFailure(UText(prefix + "OtherError"), failure.GetMessage());
    return RevocationFailure::Other;
  } catch (...) {
    CountFailure(UText(prefix + "UnknownError"), UText(""));
    return RevocationFailure::Unknown;
  }
}

void ThrowCLIError(UText text, std::int32_t exitCode) { throw CLIError(text, exitCode); }
