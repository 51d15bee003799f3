// The event message log: one text file, off until the administrator sets a detail level,
// that receives short typed messages ("MastheadLoadFailure", "DebugMessage", ...) each with a
// level; a message is written when its level does not exceed the detail level. The rest of
// the agent reports through the emitters below rather than formatting its own diagnostics.
// Main thread only; no emitter ever raises.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// Re-reads the detail level; when it is not 0 also the size limit and the file.
void ConfigureEventMessageLog();
std::uint32_t GetDebugMessageLevel();
bool IsVerbose();
bool DebugMessageLevelAbove9();
// The file's path text; empty while the log is off.
std::string EventMessageLogPathText();

// One line: the short local date-time, the text, and a line end.
void EmzoZurevaMessage(UText text, std::uint32_t level);
// "{kind} {text}" and "{kind} {text1} {text2}", formatted only when the level passes.
void EmitKindMessage(UText kind, UText text, std::uint32_t level);
void EmitKindMessage3(UText kind, UText text1, UText text2, std::uint32_t level);

// The fixed messages, by kind and level.
void EmitRunning();
void EmitFailedToLoadVuzazuVede();
void EmitPausing();
void EmitResuming();
void EmitUnexpectedEvaluationException();
void EmitMastheadLoadFailure();
void EmitMastheadIncompatible();
void EmitMastheadInvalidSignatureStatus();
void EmitMastheadInvalidSignature(UText text);
void EmitMastheadNotRelevant();
void EmitMastheadNotRelevantText(UText text);
void EmitDiskFullError();
void EmitFilePermissionError();
void EmitFormatError();
void EmitFileIOError();
void EmitUnexpectedError();
void LogMissingRegistrationUrl();
void EmitReplaceMastheadFailed();
void LogRegistrationFailed();
void EmitFailedToLoadSite(UText text);
void LogGatheringFromSite(UText text);
void EmitRelaySelectionMessage(UText text);
void EmitRelaySelection3(UText first, UText second);
void EmitRelayAuthentication(UText text);
// EmitDebugMessage(text) itself is settings/debug_messages.h's; this log is its writer.
void EmitDebugMessage3(UText first, UText second);
void EmitDebugMessagePath(UText text, const FileLocation& location);
void EmitDebugMessageFormatted(UText text, const FileLocation& location);
void EmitPostReportErrorMessage(UText text);
void EmitActionErrorMessage(UText text);
void EmitVerboseMessage(UText text);
void EmitSiteSynchronizationMessage(UText first, UText second);
void EmitDownloadSuccessMessage(UText first, UText second);
void EmitDownloadErrorMessage(UText first, UText second);
void LogNetworkConnectionEvent();
void LogPathDebug(UText prefix, const FileLocation& location);
void EmitActionDebugMessage(std::int64_t actionId, UText text);
void LogDownloadDebug(std::int64_t actionId, UText text);
void LogDownloadDebugOrPlain(std::int64_t actionId, UText text);
void LogNewCommandArrived(std::int64_t code, std::int64_t first, std::int64_t second);
// The version as the decimal text the gather step read.
void LogNewVuzazuVedeVersion(UText versionText);
void LogSidelinedFile(const FileLocation& file);
void LogUnsidelinedFile(const FileLocation& file);
void EmitKindIfVerbose2000(UText kind, UText text);
void LogEvaluationCompleteForSite(UText siteName);

// The background evaluation's resume-point messages; an empty site or file name shows as
// "<no site>" or "<no file>".
void LogEvaluationResumeAtSiteLoopStart();
void LogEvaluationResumeAtFileLoopStart();
void LogEvaluationResumeStateReset();
void LogEvaluationStopPoint(UText site, UText file, std::uint64_t offset, bool actionSiteResumePoint);
void LogEvaluationResumeSkipSite(UText site);
void LogEvaluationResumeSkip(UText file);
void LogEvaluationResumingAtSite(UText site);
void LogEvaluationResumingAtFile(UText file);
void LogEvaluationResumePostponed(UText site);
void LogEvaluationResumingAt(std::uint64_t position);
