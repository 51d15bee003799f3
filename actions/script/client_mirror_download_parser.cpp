#include "actions/script/client_mirror_download_parser.h"

#include "actions/downloads/hash_verify_acceleration.h"
#include "actions/script/action_parameter_table.h"
#include "actions/script/present_downloads.h"
#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "query/relevance_substitution.h"
#include "settings/client_option_table.h"
#include "text/strings/text_range_utilities.h"

ClientMirrorDownloadActionParser::ClientMirrorDownloadActionParser(ActionCommandTable table,
                                                                   ActionParameterTable& parameters,
                                                                   InspectorContext& context,
                                                                   const FileLocation& downloadFolder,
                                                                   Interruptor& interruptor,
                                                                   ClientCollectionHooks hooks)
    : MirrorDownloadActionParser(table),
      parameters_(parameters),
      context_(context),
      downloadFolder_(downloadFolder),
      namedFolder_(downloadFolder, UText("named")),
      interruptor_(interruptor),
      hooks_(std::move(hooks)) {}

AutoUString<UTF8> ClientMirrorDownloadActionParser::Substitute(UText text, AnswerByteMarks* marks) {
  AutoUString<UTF8> result;
  if (!RelevanceSubstitution::SubstituteStrings(text, result, context_, {}, {}, marks))
    throw SubstitutionError(LineNumber());
  return result;
}

bool ClientMirrorDownloadActionParser::EvaluateCondition(UText condition) {
  EmitVerboseMessage(UText("ClientMirrorDownloadActionParser::EvaluateCondition()"));
  const AutoUString<UTF8> value = Substitute(condition);
  const UText word = TrimWhitespace(value.AsUText());
  if (UTextEqualsIgnoringCase(word, "true")) return true;
  if (UTextEqualsIgnoringCase(word, "false")) return false;
  throw IfResultIsNotBoolean(LineNumber());
}

void ClientMirrorDownloadActionParser::EvaluateRelevanceAsString(UText input, AutoUString<UTF8>& output) {
  EmitVerboseMessage(UText("ClientMirrorDownloadActionParser::EvaluateRelevanceAsString()"));
  const AutoUString<UTF8> value = Substitute(input);
  output = TrimWhitespace(value.AsUText());
}

bool ClientMirrorDownloadActionParser::CollectPrefetchItems(DownloadList& list, std::uint32_t accelerationMode) {
  if (!hooks_.modes || accelerationMode == 0)
    return PlacePresentDownloads(list, downloadFolder_, namedFolder_, interruptor_);
  HashVerifyAcceleration acceleration(*hooks_.modes, static_cast<std::int32_t>(accelerationMode));
  return PlacePresentDownloads(list, downloadFolder_, namedFolder_, interruptor_, &acceleration);
}

ClientCollectionHooks ClientCollectionHooksFromOptions() {
  constexpr std::uint32_t kPlugInTimeoutSecondsOption = 78;
  constexpr std::uint32_t kPlugInInterruptedRetryOption = 3;
  ClientCollectionHooks hooks;
  hooks.log = [](const std::string& line) { LogMessage(UText(line)); };
  hooks.plugInTimeoutSeconds = GetUIntClientOption(kPlugInTimeoutSecondsOption);
  hooks.plugInInterruptedRetry = GetBoolClientOption(kPlugInInterruptedRetryOption);
  return hooks;
}

void ClientMirrorDownloadActionParser::ProcessParameterCommand() {
  EmitVerboseMessage(UText("ClientMirrorDownloadActionParser::ProcessParameterCommand()"));
  const AutoUString<UTF8> line = Substitute(ArgumentText());
  switch (parameters_.Add(line.AsUText(), false)) {
    case ActionParameterAddResult::NotAParameterLine: throw ParameterCommandSyntax(LineNumber());
    case ActionParameterAddResult::NameExists: throw ParameterExists(LineNumber());
    case ActionParameterAddResult::TranscodingFailed: throw ParameterTranscode(LineNumber());
    default: return;
  }
}

void ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn(std::uint64_t actionId, UText downloadFolderName,
                                                                    DownloadList& list) {
  hooks_.prepareDownloads(downloadFolderName, actionId, list);
  EmitVerboseMessage(UText("ClientMirrorDownloadActionParser::ProcessExecutePrefetchPlugIn()"));
  AnswerByteMarks marks;
  AutoUString<UTF8> command;
  if (!RelevanceSubstitution::SubstituteStrings(ArgumentText(), command, context_, {}, {}, &marks))
    throw ExecutePrefetchPlugInRelevanceFailed(LineNumber());
  PrefetchPlugInRequest request;
  request.line = LineNumber();
  request.written = ArgumentText();
  request.substituted = command.AsUText();
  request.marks = &marks;
  request.actionId = actionId;
  request.timeoutSeconds = hooks_.plugInTimeoutSeconds;
  request.interruptedRetry = hooks_.plugInInterruptedRetry;
  ExecutePrefetchPlugIn(request, hooks_.log);
}
