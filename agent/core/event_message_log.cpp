// The event message log's state, its line writer and the fixed emitters.
#include "agent/core/event_message_log.h"

#include "agent/core/log_secrets.h"
#include "data/numerals/numerals.h"
#include "platform/local_text.h"
#include "platform/threads/main_thread.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/rotating_file.h"
#include "text/format/format_message.h"
#include "text/strings/log_text.h"

namespace {

namespace Option {
constexpr std::uint32_t DetailLevel = 6;  // _TVKClient_EMsg_Detail
constexpr std::uint32_t SizeLimit = 7;    // _TVKClient_EMsg_MaxSize
constexpr std::uint32_t File = 1;         // _TVKClient_EMsg_File (a path option)
}  // namespace Option

struct EventLogState {
  std::uint32_t detailLevel = 0;
  std::uint32_t sizeLimit = 52428800;
  FileLocation file;
};

EventLogState& State() {
  static EventLogState state;
  return state;
}

bool Passes(std::uint32_t level) {
  const std::uint32_t detail = State().detailLevel;
  return detail != 0 && level <= detail;
}

// The lower layers' debug messages. A thread other than the main one has no business writing
// here; its message is dropped rather than ending the process.
void WriteDebugMessage(UText text) {
  if (IsMainThread()) EmitKindMessage(UText("DebugMessage"), text, 10);
}

// Every debug message of the agent comes here once this library is part of the program.
const bool debugMessagesInstalled = (DebugMessages::Install(&WriteDebugMessage), true);


std::string PathText(const FileLocation& location) { return location.NativePath(); }

void EmitWithFallback(UText kind, UText text, UText fallback, std::uint32_t level) {
  EmitKindMessage(kind, text.IsEmpty() ? fallback : text, level);
}

}  // namespace

void ConfigureEventMessageLog() {
  AssertMainThread();
  EventLogState& state = State();
  state.detailLevel = GetUIntClientOption(Option::DetailLevel);
  if (state.detailLevel == 0) return;
  state.sizeLimit = GetUIntClientOption(Option::SizeLimit);
  FileLocation file = GetLocationClientOption(Option::File);
  if (!(file == state.file)) state.file = std::move(file);
}

std::uint32_t GetDebugMessageLevel() { return State().detailLevel; }
bool IsVerbose() { return State().detailLevel > 3; }
bool DebugMessageLevelAbove9() { return State().detailLevel > 9; }

std::string EventMessageLogPathText() {
  const EventLogState& state = State();
  if (state.detailLevel == 0) return {};
  if (state.file.IsBinary()) return LocalText::Local8BitToUTF8(UText(state.file.Binary()));
  return state.file.Text();
}

void EmzoZurevaMessage(UText text, std::uint32_t level) {
  const EventLogState& state = State();
  if (!Passes(level) || state.file.IsEmpty() || state.sizeLimit == 0) return;
  AssertMainThread();
  try {
    const auto timestamp = FormatIntoShortText(NowWithLocalZone());
    // Masked, then cut at the log's bound, as the client log's lines are.
    std::string masked = LogSecrets::Any() ? LogSecrets::Masked(text) : std::string();
    UText shown = LogSecrets::Any() ? UText(masked) : text;
    if (IsOverlongLogLine(shown)) {
      masked = CutLogLine(shown);
      shown = UText(masked);
    }
    const auto line = FormatText("{timestamp} {str} {_lf}", timestamp.Text(), shown);
    AppendToRotatingFile(state.file, state.sizeLimit, line.AsUText());
  } catch (...) {
    // A diagnostic that cannot be written is lost; it never fails its caller.
  }
}

void EmitKindMessage(UText kind, UText text, std::uint32_t level) {
  if (!Passes(level)) return;
  try {
    EmzoZurevaMessage(FormatText("{s1} {s2}", kind, text).AsUText(), level);
  } catch (...) {
  }
}

void EmitKindMessage3(UText kind, UText text1, UText text2, std::uint32_t level) {
  if (!Passes(level)) return;
  try {
    EmzoZurevaMessage(FormatText("{s1} {s2} {s3}", kind, text1, text2).AsUText(), level);
  } catch (...) {
  }
}

void EmitRunning() { EmzoZurevaMessage(UText("Running"), 3); }
void EmitFailedToLoadVuzazuVede() { EmzoZurevaMessage(UText("FailedToLoadVuzazuVede"), 1); }
void EmitPausing() { EmzoZurevaMessage(UText("Pausing"), 3); }
void EmitResuming() { EmzoZurevaMessage(UText("Resuming"), 3); }
void EmitUnexpectedEvaluationException() { EmzoZurevaMessage(UText("UnexpectedEvaluationException"), 1); }
void EmitMastheadLoadFailure() { EmzoZurevaMessage(UText("MastheadLoadFailure"), 2); }
void EmitMastheadIncompatible() { EmzoZurevaMessage(UText("MastheadIncompatible"), 2); }
void EmitMastheadInvalidSignatureStatus() { EmzoZurevaMessage(UText("MastheadInvalidSignature"), 2); }
void EmitMastheadInvalidSignature(UText text) { EmitKindMessage(UText("MastheadInvalidSignature"), text, 2); }
void EmitMastheadNotRelevant() { EmzoZurevaMessage(UText("MastheadNotRelevant"), 2); }
void EmitMastheadNotRelevantText(UText text) { EmitKindMessage(UText("MastheadNotRelevant"), text, 2); }
void EmitDiskFullError() { EmzoZurevaMessage(UText("DiskFullError"), 1); }
void EmitFilePermissionError() { EmzoZurevaMessage(UText("FilePermissionError"), 1); }
void EmitFormatError() { EmzoZurevaMessage(UText("FormatError"), 2); }
void EmitFileIOError() { EmzoZurevaMessage(UText("FileIOError"), 2); }
void EmitUnexpectedError() { EmzoZurevaMessage(UText("UnexpectedError"), 1); }
void LogMissingRegistrationUrl() { EmzoZurevaMessage(UText("MissingRegistrationUrl"), 1); }
void EmitReplaceMastheadFailed() { EmzoZurevaMessage(UText("ReplaceMastheadFailed"), 2); }
void LogRegistrationFailed() { EmzoZurevaMessage(UText("RegistrationFailed"), 5); }
void EmitFailedToLoadSite(UText text) { EmitKindMessage(UText("FailedToLoadSite"), text, 2); }
void LogGatheringFromSite(UText text) { EmitKindMessage(UText("GatheringFromSite"), text, 9); }
void EmitRelaySelectionMessage(UText text) { EmitKindMessage(UText("Relay Selection: "), text, 4); }
void EmitRelaySelection3(UText first, UText second) {
  EmitKindMessage3(UText("Relay Selection: "), first, second, 4);
}
void EmitRelayAuthentication(UText text) { EmitKindMessage(UText("Relay Authentication: "), text, 4); }
void EmitDebugMessage3(UText first, UText second) { EmitKindMessage3(UText("DebugMessage"), first, second, 10); }

void EmitDebugMessagePath(UText text, const FileLocation& location) {
  if (!Passes(10)) return;
  EmitKindMessage3(UText("DebugMessage"), text, UText(PathText(location)), 10);
}

void EmitDebugMessageFormatted(UText text, const FileLocation& location) {
  if (!Passes(10)) return;
  EmitKindMessage3(UText("DebugMessage"), text, UText(location.DisplayText()), 10);
}

void EmitPostReportErrorMessage(UText text) { EmitKindMessage(UText("PostReportError"), text, 5); }
void EmitActionErrorMessage(UText text) { EmitKindMessage(UText("ActionError"), text, 2); }
void EmitVerboseMessage(UText text) { EmitKindMessage(UText("VerboseMessage"), text, 1000); }
void EmitSiteSynchronizationMessage(UText first, UText second) {
  EmitKindMessage3(UText("SiteSynchronization:"), first, second, 3);
}
void EmitDownloadSuccessMessage(UText first, UText second) {
  EmitKindMessage3(UText("Download success:"), first, second, 3);
}
void EmitDownloadErrorMessage(UText first, UText second) {
  EmitKindMessage3(UText("Download error:"), first, second, 3);
}
void LogNetworkConnectionEvent() {
  EmzoZurevaMessage(UText("Client detected possible network connection event."), 100);
}

void LogPathDebug(UText prefix, const FileLocation& location) {
  if (!Passes(9)) return;
  EmzoZurevaMessage(UText(prefix.ToStdString() + PathText(location)), 9);
}

void EmitActionDebugMessage(std::int64_t actionId, UText text) {
  if (!Passes(10)) return;
  try {
    const std::string id = std::to_string(actionId);
    EmzoZurevaMessage(FormatText("ActionDebugMessage: (action:{id}) {m}", UText(id), text).AsUText(), 10);
  } catch (...) {
  }
}

void LogDownloadDebug(std::int64_t actionId, UText text) {
  if (!Passes(500)) return;
  try {
    const std::string id = std::to_string(actionId);
    EmzoZurevaMessage(FormatText("Download debug (action {id}) {m}", UText(id), text).AsUText(), 500);
  } catch (...) {
  }
}

void LogDownloadDebugOrPlain(std::int64_t actionId, UText text) {
  if (actionId != 0)
    LogDownloadDebug(actionId, text);
  else
    EmitDebugMessage(text);
}

void LogNewCommandArrived(std::int64_t code, std::int64_t first, std::int64_t second) {
  if (!Passes(10)) return;
  try {
    const std::string c = std::to_string(code), a1 = std::to_string(first), a2 = std::to_string(second);
    EmzoZurevaMessage(FormatText("NewCommandArrived {c} {a1} {a2}", UText(c), UText(a1), UText(a2)).AsUText(), 10);
  } catch (...) {
  }
}

void LogNewVuzazuVedeVersion(UText versionText) {
  if (!Passes(10)) return;
  try {
    std::uint64_t value = 0;
    bool fits = !versionText.IsEmpty();
    for (const char c : versionText.View()) {
      if (c < '0' || c > '9' || value > UINT32_MAX) {
        fits = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (fits && value <= UINT32_MAX) {
      const std::string v = std::to_string(static_cast<std::int64_t>(value));
      EmzoZurevaMessage(FormatText("New action site version {v}", UText(v)).AsUText(), 10);
    } else {
      EmzoZurevaMessage(FormatText("New action site many version {v}", versionText).AsUText(), 10);
    }
  } catch (...) {
  }
}

void LogSidelinedFile(const FileLocation& file) {
  if (!Passes(5)) return;
  EmzoZurevaMessage(UText("SideLined file: " + PathText(file)), 5);
}

void LogUnsidelinedFile(const FileLocation& file) {
  if (!Passes(5)) return;
  EmzoZurevaMessage(UText("UnSideLined file: " + PathText(file)), 5);
}

void EmitKindIfVerbose2000(UText kind, UText text) {
  if (kind.IsEmpty() || text.IsEmpty()) return;
  EmitKindMessage(kind, text, 2000);
}

void LogEvaluationCompleteForSite(UText siteName) {
  if (siteName.IsEmpty()) return;
  EmitKindMessage(UText("Evaluation complete for site:"), siteName, 2000);
}

void LogEvaluationResumeAtSiteLoopStart() {
  EmzoZurevaMessage(
      UText("Evaluation resuming, Saved site not found or changed, resuming at start of site loop"), 20);
}

void LogEvaluationResumeAtFileLoopStart() {
  EmzoZurevaMessage(
      UText("Evaluation resuming, Saved file not found or changed, resuming at start of file loop"), 20);
}

void LogEvaluationResumeStateReset() { EmzoZurevaMessage(UText("Evaluation resume state reset"), 20); }

void LogEvaluationStopPoint(UText site, UText file, std::uint64_t offset, bool actionSiteResumePoint) {
  if (!Passes(20)) return;
  try {
    std::string text = "Evaluation stopped, saving site and file: ";
    text += site.IsEmpty() ? "<no site>" : site.ToStdString();
    text += ", ";
    text += file.IsEmpty() ? "<no file>" : file.ToStdString();
    text += ", offset = " + std::to_string(offset);
    if (actionSiteResumePoint) text += " (Action site resume point)";
    EmzoZurevaMessage(UText(text), 20);
  } catch (...) {
  }
}

void LogEvaluationResumeSkipSite(UText site) {
  EmitWithFallback(UText("Evaluation resuming, skipping site:"), site, UText("<no site>"), 20);
}
void LogEvaluationResumeSkip(UText file) {
  EmitWithFallback(UText("Evaluation resuming, skipping file:"), file, UText("<no file>"), 20);
}
void LogEvaluationResumingAtSite(UText site) {
  EmitWithFallback(UText("Evaluation resuming at site:"), site, UText("<no site>"), 20);
}
void LogEvaluationResumingAtFile(UText file) {
  EmitWithFallback(UText("Evaluation resuming at file:"), file, UText("<no file>"), 20);
}
void LogEvaluationResumePostponed(UText site) {
  EmitWithFallback(UText("Evaluation resume postponed, site not marked for evaluation:"), site, UText("<no site>"), 20);
}

void LogEvaluationResumingAt(std::uint64_t position) {
  if (!Passes(20)) return;
  try {
    EmitKindMessage(UText("Evaluation resuming at"), FormatDecimal64(position, 1).Text(), 20);
  } catch (...) {
  }
}
