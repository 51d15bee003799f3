// The start-up steps in the order the agent's own start-up relies on: the locations before the
// settings that name them, the encodings before any text is converted.
#include "tools/evalq/tool_startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>
#include <sys/wait.h>

#include "crypto/x509_store.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_status.h"
#include "platform/failure_log.h"
#include "platform/files/action_paths.h"
#include "platform/files/client_file_retry_log.h"
#include "platform/files/storage_locations.h"
#include "platform/local_text.h"
#include "platform/slot_census.h"
#include "platform/system_paths.h"
#include "query/eval_context.h"
#include "query/executable_location.h"
#include "settings/settings_file.h"
#include "settings/setting_text_protection.h"
#include "settings/settings_roots.h"
#include "text/charset/charset_names.h"
#include "sites/site_loading.h"
#include "text/charset/client_transcode.h"
#include "tools/evalq/evalq_main.h"
#include "tools/evalq/tool_settings.h"

namespace {

void ReapChildren(int) {
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
}

void InstallChildReaper() {
  struct sigaction action = {};
  action.sa_handler = ReapChildren;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGCHLD, &action, nullptr);
}

// The masthead's location and its status, looked up once for the steps that read it. Whether
// the file exists decides only what evalq says.
FileLocation FindMastheadLocation(FileStatus& status, bool announceEvery) {
  if (const char* value = std::getenv("TVKClientActionMastheadPath")) {
    if (announceEvery) std::fprintf(stderr, "TVKClientActionMastheadPath set, using %s\n", value);
    FileLocation location(LocalText::Local8BitToUTF8(UText(value)));
    FileStatus::LStat(status, location);
    return location;
  }
  FileLocation location(SystemPaths::Map("/etc/opt/TVKClient/vuzazuvede.kvmh"));
  FileStatus::LStat(status, location);
  if (!announceEvery) {
    std::fprintf(stderr, "TVKClientActionMastheadPath not set, using %s\n", location.NativePath().c_str());
  } else if (status.kind == FileStatus::Absent) {
    std::fputs("TVKClientActionMastheadPath not set and no masthead found\n", stderr);
  } else {
    std::fprintf(stderr, "Default masthead location, using %s\n", location.NativePath().c_str());
  }
  return location;
}

}  // namespace

void RecordToolProcess(const char* programName) {
  ResolveExecutableLocation(programName);
  InstallChildReaper();
}

std::unique_ptr<MastheadStartUpRead> PrepareToolProcess(const ToolStartOptions& options) {
  umask(002);
  ToolSettings::EnsureLoaded();

  const FileLocation& storage = GetStoragePathSetting();
  if (storage.Text().empty() && storage.NativePath().empty()) {
    std::fputs("Error: Can't find data location.\n", stderr);
    return nullptr;
  }
  StorageLocations::SetStorageLocation(storage);

  FileStatus mastheadStatus;
  const FileLocation mastheadLocation = FindMastheadLocation(mastheadStatus, options.announceEveryMasthead);
  InitializeProcessLocale();
  auto masthead = std::make_unique<MastheadStartUpRead>(mastheadLocation, mastheadStatus);
  {
    // The encodings are one step: the settings files are looked at once for all three names.
    SettingsReadScope read;
    const bool overrideToUTF8 =
        options.allowUTF8Override && ClientSettingBool("_TVKClient_ClientEncoding_OverrideToUTF8", false);
    SetProcessEncodings(LoadEncodingSettings(*masthead), overrideToUTF8);
  }
  StorageLocations::SetLibLocation(GetLibPathSetting());
  return masthead;
}

int RunReportingFailure(const std::function<int()>& run) {
  try {
    return run();
  } catch (const DebuggableException& failure) {
    std::fprintf(stderr, "Error: %s\n", failure.GetMessage().ToStdString().c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "Error: %s\n", failure.what());
  } catch (...) {
    std::fputs("Error: unknown failure\n", stderr);
  }
  return -1;
}

void TakeQueryToolSlotCensus(EvalContext& context, SlotCensus& census) {
  census.Add("FailureLog.writer", FailureLog::Installed());
  census.Add("ClientFileRetryLog.lineWriter", ClientFileRetryLog::InstalledLineWriter() != nullptr);
  census.Add("SettingTextProtection.installed", SettingTextProtection::Installed() != nullptr);
  census.Add("SiteLoader.guardContext", SiteLoader::GuardContext() != nullptr);
  census.Add("IssuerMatching.checkIssued", IssuerMatching::CheckIssued() != nullptr);
  census.Add("IssuerMatching.compare", IssuerMatching::Compare() != nullptr);
  CensusOfEvalContextFacets(context, census);
}

const std::vector<std::string>& QueryToolLeftOutSlots() {
  static const std::vector<std::string> slots = {
      // A tool's own failures go to its standard error, the terminal of whoever runs it.
      "FailureLog.writer",
      "ClientFileRetryLog.lineWriter",
      // The tools read the stored site list; they load no site, so no masthead is guarded.
      "SiteLoader.guardContext",
      // Group membership is the content list's, which only the agent keeps.
      "InspectorSiteContext.SiteGroupMembership",
      // No content item of the tools has a message to read (the query child's are the agent's
      // notations, without their messages).
      "InspectorTarnelContext.MeasureHeaders",
      "InspectorTarnelContext.ReadHeaders",
      "InspectorTarnelContext.NextHeader",
      // Pending items, the item count and the analysis whose properties are evaluated are the
      // agent's evaluation state.
      "InspectorTarnelContext.SitesFlag",
      "InspectorTarnelContext.ItemCount",
      "InspectorTarnelContext.CurrentAnalysis",
  };
  return slots;
}

void WriteSlotCensusIfRequested(EvalContext& context) {
  const char* path = std::getenv("EVALQSlotCensusFilePath");
  if (!path || !*path) return;
  SlotCensus census;
  TakeQueryToolSlotCensus(context, census);
  std::FILE* out = ActionPaths::OpenOutputStream(FileLocation::FromNativePath(path), true);
  if (!out) return;
  for (const SlotCensus::Slot& slot : census.Slots())
    std::fprintf(out, "%s %s\n", slot.name.c_str(), slot.filled ? "filled" : "empty");
  std::fclose(out);
}
